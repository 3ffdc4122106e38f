#include "kelu/indexer/index_readers.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>

#include "kelu/indexer/error_report.hpp"
#include "kelu/indexer/index_files.hpp"
#include "kelu/indexer/providers.hpp"
#include "kelu/indexer/scan.hpp"
#include "kelu/platform/mapped_file.hpp"
#include "kelu/platform/system_error.hpp"
#include "kelu/text.hpp"
#include "table_parts.hpp"

namespace kelu::indexer {
namespace {

// At most this much room is made ahead of reading from the size a file claims.
constexpr std::uint64_t most_reserved = std::uint64_t{1} << 26;

// The longest tracks.tsv line a build writes. Its media path is a canonical
// root, which the system resolved and so is shorter than PATH_MAX (4096
// bytes), and below it at most one name per level the walk may enter and the
// file's own, each after a slash and at most NAME_MAX (255) bytes long. As
// text a byte takes at most 3 bytes (U+FFFD for one that is not UTF-8; an
// escaped TAB, LF, CR or backslash takes 2). The CD+G partner's path is no
// longer: the same folder, and "cdg" is no longer than any media extension.
// Artist and title are parts of the file's stem, which is UTF-8 (else both
// are empty), at most 2 bytes each escaped; then a provider code of at most 3
// letters, an ordinal of at most 10 digits, 5 TABs and the LF. That is about
// 125,000 bytes: a line of more than 1 MiB is damage (a tail the system left
// without its bytes, read as zeros), not an index.
constexpr std::uint64_t longest_path_text = 3 * ((4096 - 1) + (ScanLimits{}.depth + 1) * (1 + 255));
constexpr std::uint64_t longest_written_track_line = 10 + 2 * longest_path_text + 2 * 255 + 3 + 6;
static_assert(longest_written_track_line * 8 < longest_tracks_line);
static_assert(read_piece_size <= longest_tracks_line);

// A build's postings line is a key id of at most 20 digits, then a TAB and
// the ordinal for each track of the key's list, which names a track at most
// once; the LF ends it. One key may list every track of the index (a
// provider's name, a word pair that every file name holds). A media root
// gives at most 500,000 tracks (the song limit), whose ordinals in an index
// of several roots may take 10 digits, so a build writes lines of one root's
// tracks of at most 20 + 11 * 500,000 = 5,500,020 bytes, whatever its
// tracks.tsv holds: the postings of an index whose tracks.tsv is another,
// smaller build's (one stopped between its renames) are told apart by their
// counts, not refused. A build of several roots may give more tracks, up to
// the index limit.
constexpr std::uint64_t longest_key_id = 20;
constexpr std::uint64_t longest_postings_line_of_one_root =
    longest_key_id + (1 + 10) * ScanLimits{}.songs;
static_assert(longest_postings_line_of_one_root == 5500020);
static_assert(read_piece_size <= longest_postings_line_of_one_root);

// The shortest tracks.tsv row a build writes: an ordinal of one digit, five
// TABs, a media path of at least 6 bytes (a canonical root begins with a
// slash, and below it a kept file's name has a stem and an extension of at
// least 3 letters after a dot: "/a.mp3") and the LF.
constexpr std::uint64_t shortest_track_line = 1 + 5 + 6 + 1;

std::uint64_t decimal_digits(std::uint64_t value) {
    std::uint64_t digits = 1;
    for (; value >= 10; value /= 10) ++digits;
    return digits;
}

// The longest line a build writes for a key that lists each of `tracks`
// tracks: every ordinal below the count, so of no more digits than the last.
std::uint64_t longest_list_line(std::uint64_t tracks) {
    tracks = std::min(tracks, ScanLimits{}.tracks);
    if (tracks == 0) return longest_key_id;
    return longest_key_id + (1 + decimal_digits(tracks - 1)) * tracks;
}

std::vector<std::string_view> split_tabs(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

}  // namespace

std::uint64_t longest_postings_line(std::optional<std::uint64_t> counted,
                                    std::uint64_t tracks_bytes) {
    const std::uint64_t header = tracks_tsv_header.size();
    const std::uint64_t rows =
        tracks_bytes > header ? (tracks_bytes - header) / shortest_track_line : 0;
    std::uint64_t allowed = longest_list_line(rows);
    if (counted) allowed = std::min(allowed, longest_list_line(*counted));
    return std::max(longest_postings_line_of_one_root, allowed);
}

std::optional<std::uint32_t> parse_index_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

Result<std::optional<Track>> parse_track_line(std::string_view line) {
    const std::vector<std::string_view> fields = split_tabs(line);
    if (fields.size() != 5 && fields.size() != 6) return std::optional<Track>();
    Track track;
    KELU_TRY_ASSIGN(track.ordinal, ordinal_field(fields[0]));
    track.media_rel = tsv_unescape(fields[1]);
    track.cdg_rel = tsv_unescape(fields[2]);
    track.artist = tsv_unescape(fields[3]);
    track.title = tsv_unescape(fields[4]);
    if (fields.size() == 6) {
        track.provider = normalize_provider_code(tsv_unescape(fields[5])).value_or("");
    } else {
        // Older tables have no provider column; the code is still in the file name.
        const std::string_view stem = file_stem(last_component(track.media_rel));
        track.provider = split_provider_suffix(stem).code.value_or("");
    }
    return std::optional<Track>(std::move(track));
}

Result<std::vector<std::uint32_t>> parse_postings_line(std::string_view line,
                                                       std::uint64_t key_id) {
    KELU_TRY(postings_key_id(line, key_id));
    std::vector<std::uint32_t> ordinals;
    KELU_TRY(append_postings_line(line, ordinals));
    return ordinals;
}

void Postings::reserve(std::size_t lists, std::size_t ordinals) {
    offsets_.reserve(lists + 1);
    ordinals_.reserve(ordinals);
}

Status Postings::append(std::span<const std::uint32_t> ordinals) {
    ordinals_.insert(ordinals_.end(), ordinals.begin(), ordinals.end());
    return close_list();
}

Status Postings::close_list() {
    if (ordinals_.size() > UINT32_MAX) return fail("postings hold more than 4294967295 ordinals");
    const std::uint32_t start = offsets_.back();
    for (std::size_t i = start; i < ordinals_.size(); ++i) most_ = std::max(most_, ordinals_[i]);
    offsets_.push_back(static_cast<std::uint32_t>(ordinals_.size()));
    return {};
}

Result<std::vector<Track>> load_tracks(const std::string& path) {
    std::vector<Track> tracks;
    const auto add_row = [&](std::uint64_t number, std::string_view line, std::uint64_t) -> Status {
        if (number == 1) return {};  // the header
        KELU_TRY_ASSIGN(std::optional<Track> track, parse_track_line(line));
        if (track) tracks.push_back(std::move(*track));
        return {};
    };
    KELU_TRY(for_each_line(path, longest_tracks_line, add_row));
    return tracks;
}

namespace {

// The rows of one stretch of tracks.tsv. Only what can fail a row is looked
// at: its field count and its ordinal.
struct RowsPart {
    std::vector<TrackRows::Row> rows;

    Status visit(std::uint64_t number, std::string_view line, std::uint64_t start) {
        if (number == 1) return {};  // the header
        const auto tabs = std::count(line.begin(), line.end(), '\t');
        if (tabs != 4 && tabs != 5) return {};
        KELU_TRY(ordinal_field(line.substr(0, line.find('\t'))));
        rows.push_back({start, line.size()});
        return {};
    }

    // Rows that end in LF alone and whose ordinal is 1 to 9 digits, their text
    // checked here (at once when it is ASCII); the rest take the full rule
    // above, which also names a row that is not UTF-8.
    Result<std::size_t> plain(std::string_view text, std::uint64_t at, std::uint64_t& number) {
        std::size_t taken = 0;
        while (number != 1 && taken != text.size()) {
            const std::size_t lf = text.find('\n', taken);
            if (lf == std::string_view::npos) break;
            const std::string_view line = text.substr(taken, lf - taken);
            const LineShape shape = line_shape(line);
            if (line.ends_with('\r') || (!shape.ascii && find_utf8_error(line))) break;
            if (shape.tabs == 4 || shape.tabs == 5) {
                const std::size_t digits = line.find('\t');
                if (digits == 0 || digits > 9 ||
                    !std::all_of(line.begin(), line.begin() + digits, is_digit))
                    break;
                rows.push_back({at + taken, line.size()});
            }
            ++number;
            taken = lf + 1;
        }
        return taken;
    }

    template <class Earlier>
    bool follows(const Earlier&) const {
        return true;
    }
};

}  // namespace

Result<TrackRows> load_track_rows(const std::string& path, const TableReading& reading) {
    KELU_TRY_ASSIGN(ReadOnlyFile file, ReadOnlyFile::open(path));
    return load_track_rows(std::move(file), reading);
}

Result<TrackRows> load_track_rows(ReadOnlyFile file, const TableReading& reading) {
    // Room for rows of typical length, within a bound (see most_reserved).
    const std::size_t count = table_part_count(file.size(), reading);
    const std::uint64_t room = std::min(file.size(), most_reserved) / count / 128;
    KELU_TRY_ASSIGN(auto parts, for_each_line_in_parts<RowsPart>(
                                    file, reading, longest_tracks_line, [&](const auto&) {
                                        RowsPart part;
                                        part.rows.reserve(static_cast<std::size_t>(room));
                                        return part;
                                    }));
    TrackRows rows;
    for (auto& part : parts) {
        rows.size_ += part.part.rows.size();
        rows.stretches_.push_back(std::move(part.part.rows));
    }
    rows.file_ = std::make_shared<const ReadOnlyFile>(std::move(file));
    return rows;
}

Result<Track> TrackRows::track(std::size_t position) const {
    std::size_t stretch = 0;
    while (position >= stretches_[stretch].size()) position -= stretches_[stretch++].size();
    const Row& row = stretches_[stretch][position];
    std::string line(static_cast<std::size_t>(row.length), '\0');
    KELU_TRY_ASSIGN(const std::size_t count, file_->read_at(row.start, line));
    if (count != line.size()) return std::unexpected(system_error("read", file_->path(), EIO));
    KELU_TRY_ASSIGN(std::optional<Track> track, parse_track_line(line));
    if (!track) return std::unexpected(system_error("read", file_->path(), EIO));
    return std::move(*track);
}

Result<Postings> load_postings(const std::string& path, std::uint64_t longest_line) {
    KELU_TRY_ASSIGN(const ReadOnlyFile file, ReadOnlyFile::open(path));
    Postings postings;
    // Room for lines of typical length, within a bound (see most_reserved).
    const std::uint64_t claimed = std::min(file.size(), most_reserved);
    postings.reserve(static_cast<std::size_t>(claimed / 16), static_cast<std::size_t>(claimed / 8));
    const auto add_list = [&](std::uint64_t, std::string_view line, std::uint64_t) -> Status {
        KELU_TRY(postings_key_id(line, postings.size()));
        KELU_TRY(append_postings_line(line, postings.ordinals_));
        return postings.close_list();
    };
    // A list that would pass the limit is left to the full rule, which refuses it.
    struct Lists {
        Postings& postings;
        std::size_t listed = 0;
        void start_line(std::size_t) {}
        std::optional<std::uint64_t> next_key_id() const { return postings.size(); }
        void add(std::uint32_t ordinal) { postings.ordinals_.push_back(ordinal); }
        bool end_line() {
            if (postings.ordinals_.size() > UINT32_MAX) return false;
            (void)postings.close_list();
            listed = postings.ordinals_.size();
            return true;
        }
        void drop_line() { postings.ordinals_.resize(listed); }
    };
    Lists lists{postings};
    const auto add_plain_lists = [&](std::string_view text, std::uint64_t,
                                     std::uint64_t& number) -> Result<std::size_t> {
        lists.listed = postings.ordinals_.size();
        return scan_plain_postings_lines(text, number, lists);
    };
    KELU_TRY(for_each_line(file, longest_line, add_list, add_plain_lists));
    return postings;
}

Result<FstMap> map_key_map(const std::string& path) {
    KELU_TRY_ASSIGN(const ReadOnlyFile file, ReadOnlyFile::open(path));
    // Mapped, not copied: the search reads few of the nodes, and the checksum
    // reads each byte once. A file cut short by someone else meanwhile ends
    // the run with its own error report.
    const std::string shrunk = error_report(
        Error{"read " + quote_diagnostic(lossy_utf8(path)) + ": the file shrank while it was read",
              ErrorKind::Described});
    KELU_TRY_ASSIGN(MappedFile mapped, MappedFile::map(file, shrunk));
    auto owner = std::make_shared<const MappedFile>(std::move(mapped));
    const std::string_view bytes = owner->bytes();
    return load_fst(bytes, std::move(owner));
}

Status check_key_map_checksum(const FstMap& map, const std::string& path) {
    if (fst_checksum_matches(map)) return {};
    return fail("read " + quote_diagnostic(lossy_utf8(path)) + ": key map checksum mismatch",
                ErrorKind::Described);
}

Result<FstMap> load_key_map(const std::string& path) {
    KELU_TRY_ASSIGN(FstMap map, map_key_map(path));
    KELU_TRY(check_key_map_checksum(map, path));
    return map;
}

}  // namespace kelu::indexer

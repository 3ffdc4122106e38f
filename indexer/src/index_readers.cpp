#include "kelu/indexer/index_readers.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>

#include "kelu/indexer/index_files.hpp"
#include "kelu/indexer/providers.hpp"
#include "kelu/platform/system_error.hpp"
#include "kelu/text.hpp"

namespace kelu::indexer {
namespace {

// The tables are read in pieces of this size; only the lines found are kept.
constexpr std::size_t read_piece_size = 1 << 18;
// At most this much room is made ahead of reading from the size a file claims.
constexpr std::uint64_t most_reserved = std::uint64_t{1} << 26;

std::vector<std::string_view> split_tabs(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

Result<std::uint32_t> ordinal_field(std::string_view text) {
    if (const auto number = parse_index_number(text)) return *number;
    return fail("invalid number " + quote_diagnostic(lossy_utf8(text)));
}

// Eight bytes at a time: most lines are ASCII and need no closer look.
bool is_ascii(std::string_view text) {
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        high |= word;
    }
    for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
    return (high & 0x8080808080808080u) == 0;
}

Status checked_line(const std::string& path, std::uint64_t number, std::string_view line,
                    const auto& visit, std::uint64_t start) {
    Status status;
    if (!is_ascii(line)) {
        if (const auto bad = find_utf8_error(line)) status = fail(utf8_error_text(*bad));
    }
    if (status) status = visit(number, line, start);
    if (status) return {};
    return fail("read " + quote_diagnostic(lossy_utf8(path)) + ": line " + std::to_string(number) +
                    ": " + status.error().message,
                ErrorKind::Described);
}

// Calls visit(line number, line, offset of the line in the file) for every line
// of the file, in one pass over its bytes read piece by piece: memory grows with
// what is read, never with the size the file claims. A line ends at LF (a CR
// just before it is dropped); a last line without LF counts too. A line that
// is not UTF-8, or an error of visit, names the file and the line number
// (counted from 1).
template <class Visit>
Status for_each_line(const ReadOnlyFile& file, Visit visit) {
    const auto piece = std::make_unique_for_overwrite<char[]>(read_piece_size);
    std::string carried;  // the start of a line that runs on into the next piece
    std::uint64_t number = 1;
    std::uint64_t offset = 0;      // of the piece in the file
    std::uint64_t line_start = 0;  // of the line being read
    auto finish_line = [&](std::string_view line) -> Status {
        if (line.ends_with('\r')) line.remove_suffix(1);
        KELU_TRY(checked_line(file.path(), number, line, visit, line_start));
        ++number;
        return {};
    };
    for (;;) {
        KELU_TRY_ASSIGN(const std::size_t count,
                        file.read_at(offset, std::span(piece.get(), read_piece_size)));
        if (count == 0) break;
        std::string_view rest(piece.get(), count);
        while (!rest.empty()) {
            const std::size_t lf = rest.find('\n');
            if (lf == std::string_view::npos) {
                carried.append(rest);
                break;
            }
            const std::uint64_t next_start = offset + (rest.data() - piece.get()) + lf + 1;
            if (carried.empty()) {
                KELU_TRY(finish_line(rest.substr(0, lf)));
            } else {
                carried.append(rest.substr(0, lf));
                KELU_TRY(finish_line(carried));
                carried.clear();
            }
            line_start = next_start;
            rest.remove_prefix(lf + 1);
        }
        offset += count;
    }
    if (!carried.empty()) return finish_line(carried);
    return {};
}

template <class Visit>
Status for_each_line(const std::string& path, Visit visit) {
    KELU_TRY_ASSIGN(const ReadOnlyFile file, ReadOnlyFile::open(path));
    return for_each_line(file, visit);
}

// The next ordinal of a postings line at text[pos] (just after a TAB); pos moves
// to the TAB after it or to the end.
Result<std::uint32_t> next_ordinal(std::string_view line, std::size_t& pos) {
    const std::size_t begin = pos;
    std::uint64_t value = 0;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9' && pos - begin < 9) {
        value = value * 10 + static_cast<unsigned>(line[pos] - '0');
        ++pos;
    }
    if (pos > begin && (pos == line.size() || line[pos] == '\t'))
        return static_cast<std::uint32_t>(value);
    // Anything but a short plain number takes the full rule.
    const std::size_t tab = line.find('\t', begin);
    pos = tab == std::string_view::npos ? line.size() : tab;
    return ordinal_field(line.substr(begin, pos - begin));
}

// The ordinals of a postings line appended to out, without a list per line.
Status append_postings_line(std::string_view line, std::vector<std::uint32_t>& out) {
    std::size_t pos = line.find('\t');
    while (pos != std::string_view::npos && pos < line.size()) {
        ++pos;  // past the TAB
        KELU_TRY_ASSIGN(const std::uint32_t ordinal, next_ordinal(line, pos));
        out.push_back(ordinal);
        if (pos == line.size()) break;
    }
    return {};
}

}  // namespace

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

Result<std::vector<std::uint32_t>> parse_postings_line(std::string_view line) {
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
    KELU_TRY(for_each_line(path, add_row));
    return tracks;
}

Result<TrackRows> load_track_rows(const std::string& path) {
    KELU_TRY_ASSIGN(ReadOnlyFile file, ReadOnlyFile::open(path));
    TrackRows rows;
    rows.rows_.reserve(static_cast<std::size_t>(std::min(file.size(), most_reserved) / 128));
    // Only what can fail a row is looked at: its field count and its ordinal.
    const auto add_row = [&](std::uint64_t number, std::string_view line,
                             std::uint64_t start) -> Status {
        if (number == 1) return {};  // the header
        const auto tabs = std::count(line.begin(), line.end(), '\t');
        if (tabs != 4 && tabs != 5) return {};
        KELU_TRY(ordinal_field(line.substr(0, line.find('\t'))));
        rows.rows_.push_back({start, line.size()});
        return {};
    };
    KELU_TRY(for_each_line(file, add_row));
    rows.file_ = std::make_shared<const ReadOnlyFile>(std::move(file));
    return rows;
}

Result<Track> TrackRows::track(std::size_t position) const {
    const Row& row = rows_[position];
    std::string line(static_cast<std::size_t>(row.length), '\0');
    KELU_TRY_ASSIGN(const std::size_t count, file_->read_at(row.start, line));
    if (count != line.size()) return std::unexpected(system_error("read", file_->path(), EIO));
    KELU_TRY_ASSIGN(std::optional<Track> track, parse_track_line(line));
    if (!track) return std::unexpected(system_error("read", file_->path(), EIO));
    return std::move(*track);
}

Result<Postings> load_postings(const std::string& path) {
    KELU_TRY_ASSIGN(const ReadOnlyFile file, ReadOnlyFile::open(path));
    Postings postings;
    // Room for lines of typical length, within a bound (see most_reserved).
    const std::uint64_t claimed = std::min(file.size(), most_reserved);
    postings.reserve(static_cast<std::size_t>(claimed / 16), static_cast<std::size_t>(claimed / 8));
    const auto add_list = [&](std::uint64_t, std::string_view line, std::uint64_t) -> Status {
        KELU_TRY(append_postings_line(line, postings.ordinals_));
        return postings.close_list();
    };
    KELU_TRY(for_each_line(file, add_list));
    return postings;
}

Result<FstMap> load_key_map(const std::string& path) {
    KELU_TRY_ASSIGN(const ReadOnlyFile file, ReadOnlyFile::open(path));
    std::string bytes;
    // Room for what the file claims, up to a bound: a sparse file can claim more
    // than memory holds, and room not written to costs none.
    bytes.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(file.size() + 1, most_reserved)));
    for (;;) {
        const std::size_t used = bytes.size();
        if (used != 0 && used == bytes.capacity()) {
            // The room is full: a small piece looks for more before more is made.
            std::array<char, 4096> more;
            KELU_TRY_ASSIGN(const std::size_t count, file.read_at(used, more));
            if (count == 0) break;
            bytes.append(more.data(), count);
            continue;
        }
        // The first piece alone tells whether the file is a key map at all.
        const std::size_t room = used == 0 ? read_piece_size : bytes.capacity() - used;
        Status read;
        bytes.resize_and_overwrite(used + room, [&](char* data, std::size_t) -> std::size_t {
            const auto count = file.read_at(used, std::span(data + used, room));
            if (!count) read = std::unexpected(count.error());
            return used + count.value_or(0);
        });
        KELU_TRY(read);
        if (bytes.size() == used) break;
        // A file that is no key map at all is told by its first bytes, whatever
        // size it claims.
        if (used == 0 && bytes.size() >= fst_min_file_size && !is_fst_version(bytes))
            return load_fst(std::move(bytes));
    }
    KELU_TRY_ASSIGN(FstMap map, load_fst(std::move(bytes)));
    if (!fst_checksum_matches(map))
        return fail("read " + quote_diagnostic(lossy_utf8(path)) + ": key map checksum mismatch",
                    ErrorKind::Described);
    return map;
}

}  // namespace kelu::indexer

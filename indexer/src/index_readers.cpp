#include "kelu/indexer/index_readers.hpp"

#include <charconv>
#include <limits>

#include "kelu/indexer/index_files.hpp"
#include "kelu/platform/files.hpp"
#include "kelu/indexer/providers.hpp"
#include "kelu/text.hpp"

namespace kelu::indexer {
namespace {

constexpr std::size_t line_buffer_size = 8192;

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

// Calls reserve(file size) once, then visit(line number, line) for every line
// of the file; a line that is not UTF-8 or an error of visit names the file and
// the line number (counted from 1).
template <class Reserve, class Visit>
Status for_each_line(const std::string& path, Reserve reserve, Visit visit) {
    KELU_TRY_ASSIGN(BufferedFileReader reader, BufferedFileReader::open(path, line_buffer_size));
    reserve(reader.size_at_open());
    std::string line;
    for (std::uint64_t number = 1;; ++number) {
        KELU_TRY_ASSIGN(const bool more, reader.read_line(line));
        if (!more) return {};
        Status status;
        if (const auto bad = find_utf8_error(line)) {
            status = fail(utf8_error_text(*bad));
        } else {
            status = visit(number, std::string_view(line));
        }
        if (!status) {
            return fail("read " + quote_diagnostic(lossy_utf8(path)) + ": line " +
                            std::to_string(number) + ": " + status.error().message,
                        ErrorKind::Described);
        }
    }
}

// The ordinals of a postings line appended to out, without a list per line.
Status append_postings_line(std::string_view line, std::vector<std::uint32_t>& out) {
    std::size_t tab = line.find('\t');
    while (tab != std::string_view::npos) {
        line.remove_prefix(tab + 1);
        tab = line.find('\t');
        KELU_TRY_ASSIGN(const std::uint32_t ordinal, ordinal_field(line.substr(0, tab)));
        out.push_back(ordinal);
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

void Postings::append(std::span<const std::uint32_t> ordinals) {
    ordinals_.insert(ordinals_.end(), ordinals.begin(), ordinals.end());
    offsets_.push_back(ordinals_.size());
}

Result<std::vector<Track>> load_tracks(const std::string& path) {
    std::vector<Track> tracks;
    // Room for rows of typical length, so that a large table is not moved while
    // it grows; untouched capacity costs no memory.
    const auto reserve = [&](std::uint64_t bytes) { tracks.reserve(bytes / 128); };
    const auto add_row = [&](std::uint64_t number, std::string_view line) -> Status {
        if (number == 1) return {};  // the header
        KELU_TRY_ASSIGN(std::optional<Track> track, parse_track_line(line));
        if (track) tracks.push_back(std::move(*track));
        return {};
    };
    KELU_TRY(for_each_line(path, reserve, add_row));
    return tracks;
}

Result<Postings> load_postings(const std::string& path) {
    Postings postings;
    std::vector<std::uint32_t> ordinals;
    const auto reserve = [&](std::uint64_t bytes) { postings.reserve(bytes / 16, bytes / 4); };
    const auto add_list = [&](std::uint64_t, std::string_view line) -> Status {
        ordinals.clear();
        KELU_TRY(append_postings_line(line, ordinals));
        postings.append(ordinals);
        return {};
    };
    KELU_TRY(for_each_line(path, reserve, add_list));
    return postings;
}

Result<FstMap> load_key_map(const std::string& path) {
    KELU_TRY_ASSIGN(std::string bytes, read_file(path, std::numeric_limits<std::size_t>::max()));
    return load_fst(std::move(bytes));
}

}  // namespace kelu::indexer

#include "kelu/indexer/tag_provider.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kelu/id3/tag.hpp"
#include "kelu/id3/text.hpp"
#include "kelu/indexer/providers.hpp"
#include "kelu/indexer/track.hpp"
#include "kelu/json.hpp"
#include "kelu/media/adapter.hpp"
#include "kelu/text.hpp"
#include "provider_report.hpp"

namespace kelu::indexer {
namespace {

constexpr std::string_view provider_name = "KARAOKE_PROVIDER";
// An MP4 freeform item under the standard freeform namespace.
constexpr std::string_view mp4_freeform_provider_name = "----:com.apple.iTunes:KARAOKE_PROVIDER";

TagProviderResult not_found() {
    return {};
}
TagProviderResult unusable() {
    return {TagProviderResult::Kind::FoundUnusable, {}};
}
TagProviderResult found(std::string code) {
    return {TagProviderResult::Kind::Found, std::move(code)};
}

// Fills the whole destination from the offset; false on a read error or an
// early end of the file.
bool read_exact_at(const ReadOnlyFile& file, std::uint64_t offset, std::span<char> destination) {
    const auto count = file.read_at(offset, destination);
    return count && *count == destination.size();
}

bool is_ascii_case_insensitive_provider_name(std::string_view key) {
    if (key.size() != provider_name.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        char c = key[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != provider_name[i]) return false;
    }
    return true;
}

bool is_provider_key(const std::optional<std::string>& style, std::string_view key) {
    if (style == "id3" || style == "caf") return key == provider_name;
    if (style == "mp4") return key == provider_name || key == mp4_freeform_provider_name;
    return is_ascii_case_insensitive_provider_name(key);
}

// Files of these kinds that hold no leading ID3v2 tag are read by the media
// adapter; the extension is the one the scan takes, ASCII letters lowered.
bool goes_to_media_adapter(std::string_view path) {
    const auto extension = file_extension(last_component(path));
    if (!extension) return false;
    static constexpr std::array<std::string_view, 5> kinds = {"m4a", "mp4", "wav", "ogg", "flac"};
    return std::ranges::any_of(
        kinds, [&](std::string_view kind) { return equal_ignoring_ascii_case(*extension, kind); });
}

TagProviderResult provider_from_id3_tag(const ReadOnlyFile& file, std::string_view header) {
    const auto length = id3::read_id3v2_header(header);
    if (!length || *length < id3::tag_header_size || *length > file.size()) return not_found();
    std::string bytes(static_cast<std::size_t>(*length), '\0');
    bytes.replace(0, header.size(), header);
    if (!read_exact_at(file, header.size(), std::span(bytes).subspan(header.size()))) {
        return not_found();
    }
    const auto tag = id3::parse_id3v2_tag(bytes);
    if (!tag || !has_provider_frame(tag->frames)) return not_found();
    auto code = provider_code_from_frames(tag->frames);
    return code ? found(std::move(*code)) : unusable();
}

// Hands the open file, from its start, to the media adapter for inspection
// and returns its report; the slot stays empty when no answer arrives. The
// adapter is asked for the members the reader looks at, no more: its answer
// fails wherever the whole report would, and leaves the pictures unencoded.
AdapterReportSlot inspect_with_media_adapter(FileStreamContext& stream) {
    AdapterReportSlot slot;
    stream.position = 0;
    media::run_media_adapter_for_custom_items(file_stream_callback, &stream, capture_adapter_report,
                                              &slot);
    return slot;
}

// Reads of fewer bytes than this (the headers of blocks, boxes and pages)
// are served from bytes read ahead, at least this many at a time and at most
// read_ahead_bytes; larger reads go to the file directly, so that no byte is
// read twice over.
constexpr std::size_t least_read_ahead = 512;
constexpr std::size_t read_ahead_bytes = 32768;

// The read-ahead storage a thread lends to the stream of each file it reads,
// so that its pages are made once per thread, not once per file.
std::vector<char>& thread_read_ahead() {
    thread_local std::vector<char> storage;
    return storage;
}

// The bytes at `at` placed in `destination`: those the bytes read ahead
// hold, then, for the rest, a large read straight from the file or a read
// ahead from where the rest begins. Each byte of the file is read once for a
// run of reads that goes forward.
Result<std::size_t> read_through_ahead(FileStreamContext& stream, std::uint64_t at,
                                       std::span<char> destination) {
    std::size_t placed = 0;
    if (at >= stream.ahead_start && at - stream.ahead_start < stream.ahead_size) {
        const auto from = static_cast<std::size_t>(at - stream.ahead_start);
        placed = std::min(destination.size(), stream.ahead_size - from);
        std::memcpy(destination.data(), stream.ahead.data() + from, placed);
        if (placed == destination.size()) return placed;
        at += placed;
        destination = destination.subspan(placed);
    }
    if (destination.empty()) return placed;
    if (destination.size() >= least_read_ahead) {
        KELU_TRY_ASSIGN(const std::size_t read, stream.file.read_at(at, destination));
        return placed + read;
    }
    if (stream.ahead.size() < read_ahead_bytes) stream.ahead.resize(read_ahead_bytes);
    // Reads that go on where the last read ahead ended take twice as much
    // each time; one elsewhere (the next header of a chain of boxes or pages)
    // takes the least again.
    const bool onward = at == stream.ahead_start + stream.ahead_size && stream.ahead_size > 0;
    const std::size_t want =
        onward ? std::min(read_ahead_bytes, 2 * stream.ahead_size) : least_read_ahead;
    stream.ahead_size = 0;
    KELU_TRY_ASSIGN(stream.ahead_size,
                    stream.file.read_at(at, std::span(stream.ahead).first(want)));
    stream.ahead_start = at;
    const std::size_t count = std::min(destination.size(), stream.ahead_size);
    std::memcpy(destination.data(), stream.ahead.data(), count);
    return placed + count;
}

std::int64_t read_at_position(FileStreamContext& stream, std::uint8_t* buffer, std::int64_t count) {
    if (count < 0 || (buffer == nullptr && count > 0)) return -1;
    // char may alias the caller's bytes.
    const std::span destination(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(count));
    const auto placed =
        read_through_ahead(stream, static_cast<std::uint64_t>(stream.position), destination);
    if (!placed) return -1;
    // Within the file, so the position stays a valid file offset.
    stream.position += static_cast<std::int64_t>(*placed);
    return static_cast<std::int64_t>(*placed);
}

std::int64_t seek(FileStreamContext& stream, std::int64_t offset, std::int64_t whence) {
    std::int64_t base = 0;
    if (whence == 1) {
        base = static_cast<std::int64_t>(stream.file.size());
    } else if (whence == 2) {
        base = stream.position;
    } else if (whence != 0) {
        return -1;
    }
    // The base is never negative, so only a sum past the largest position overflows.
    if (offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) return -1;
    const std::int64_t position = base + offset;
    if (position < 0) return -1;
    stream.position = position;
    return position;
}

}  // namespace

TagProviderResult read_tag_provider(const std::string& path) {
    // The open does not wait, so that a FIFO named like a media file cannot
    // stall the scan; only regular files are read at all.
    auto file = ReadOnlyFile::open(path);
    if (!file) return not_found();
    return read_tag_provider(std::move(*file));
}

TagProviderResult read_tag_provider(ReadOnlyFile file) {
    // A file too short for the header has no tag; nothing needs to be read.
    if (file.size() < id3::tag_header_size) return not_found();
    std::array<char, id3::tag_header_size> header{};
    if (!read_exact_at(file, 0, header)) return not_found();
    const std::string_view head(header.data(), header.size());
    if (head.starts_with("ID3")) return provider_from_id3_tag(file, head);
    if (!goes_to_media_adapter(file.path())) return not_found();
    FileStreamContext stream(std::move(file), std::move(thread_read_ahead()));
    const AdapterReportSlot report = inspect_with_media_adapter(stream);
    thread_read_ahead() = std::move(stream.ahead);
    return provider_from_media_report(report);
}

std::int64_t file_stream_callback(void* context, std::int32_t op, std::int64_t offset,
                                  std::uint8_t* buffer, std::int64_t length_or_whence) {
    if (context == nullptr) return -1;
    auto& stream = *static_cast<FileStreamContext*>(context);
    if (!stream.file.valid()) return -1;
    try {
        switch (op) {
            case 0:
                return read_at_position(stream, buffer, length_or_whence);
            case 2:
                return seek(stream, offset, length_or_whence);
            case 3:
                return static_cast<std::int64_t>(stream.file.size());
            default:
                return -1;  // the stream is read-only
        }
    } catch (...) {
        return -1;  // nothing may escape a callback that the adapter calls
    }
}

static_assert(std::is_same_v<decltype(&file_stream_callback), media_io::CallerStreamCallback>);
static_assert(std::is_same_v<decltype(&capture_adapter_report), media_io::MediaResultCallback>);

void capture_adapter_report(const char* text, std::uint64_t length, std::uint64_t, std::uint64_t,
                            void* slot) {
    if (slot == nullptr) return;
    auto& report = *static_cast<AdapterReportSlot*>(slot);
    report.reset();
    if (text == nullptr) return;
    try {
        auto members =
            read_provider_members(std::string_view(text, static_cast<std::size_t>(length)));
        if (members) report = std::move(*members);
    } catch (...) {
        // Nothing may escape a callback that the adapter calls; the slot stays empty.
    }
}

bool has_provider_frame(std::span<const id3::Id3Frame> frames) {
    for (const id3::Id3Frame& frame : frames) {
        if (frame.id != "TXXX") continue;
        const auto text = id3::decode_user_text_frame(frame);
        if (text && text->description == provider_name) return true;
    }
    return false;
}

std::optional<std::string> provider_code_from_frames(std::span<const id3::Id3Frame> frames) {
    std::optional<std::string> code;
    for (const id3::Id3Frame& frame : frames) {
        if (frame.id != "TXXX") continue;
        const auto text = id3::decode_user_text_frame(frame);
        if (!text || text->description != provider_name) continue;
        if (frame.flagged() || code) return std::nullopt;
        // Several values arrive joined by NUL, which no code holds.
        code = normalize_provider_code(text->value);
        if (!code) return std::nullopt;
    }
    return code;
}

TagProviderResult provider_from_media_report(const AdapterReportSlot& report) {
    if (!report || !report->is_object()) return not_found();
    const auto ok = report->find("ok");
    if (ok == report->end() || !ok->is_boolean() || !ok->get<bool>()) return not_found();
    std::optional<std::string> style;
    if (const auto s = report->find("customNameStyle"); s != report->end() && s->is_string()) {
        style = s->get<std::string>();
    }
    const auto custom = report->find("custom");
    if (custom == report->end() || !custom->is_array()) return not_found();

    bool matched = false;
    std::optional<std::string> code;
    for (const JsonValue& item : *custom) {
        std::string_view key;
        if (item.is_object()) {
            if (const auto k = item.find("key"); k != item.end() && k->is_string()) {
                key = k->get_ref<const std::string&>();
            }
        }
        if (!is_provider_key(style, key)) continue;
        if (matched) return unusable();
        matched = true;
        const auto values = item.find("values");
        if (values == item.end() || !values->is_array()) return not_found();
        if (values->size() != 1) return unusable();
        const JsonValue& value = values->front();
        if (value.is_string()) code = normalize_provider_code(value.get_ref<const std::string&>());
    }
    if (!matched) return not_found();
    return code ? found(std::move(*code)) : unusable();
}

}  // namespace kelu::indexer

/*
 * Parses an ID3v2 tag of version 3 or 4 into its list of raw frames and a few decoded fields such
 * as title and artist. The header gives the tag's extent, and the parser then steps from frame to
 * frame until it meets padding or the end. Parsing is strict: unsupported flags, bad sizes or
 * stray bytes fail the whole tag instead of being skipped.
 */
#include "kelu/id3/tag.hpp"

#include <array>
#include <optional>

#include "kelu/bytes.hpp"
#include "kelu/id3/text.hpp"
#include "kelu/text.hpp"

namespace kelu::id3 {
namespace {

bool is_frame_id_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

struct PrimaryFrame {
    std::string_view id;
    const char* key;
};

// TYER is the year frame of version 3 and TDRC takes its place in version 4, so both fill one
// field. When several frames fill the same field, the last one in the tag wins.
constexpr std::array<PrimaryFrame, 8> primary_frames = {{
    {"TIT2", "title"},
    {"TPE1", "artist"},
    {"TALB", "album"},
    {"TDRC", "year"},
    {"TYER", "year"},
    {"TRCK", "track"},
    {"TCON", "genre"},
    {"COMM", "comment"},
}};

const char* primary_key(std::string_view id) {
    for (const auto& frame : primary_frames) {
        if (frame.id == id) return frame.key;
    }
    return nullptr;
}

// The value a primary frame gives its field, or none for a comment that has a
// descriptor (such comments are not the tag's comment).
Result<std::optional<std::string>> primary_value(const Id3Frame& frame) {
    if (frame.flagged()) {
        return fail("Flagged editable ID3 frames are unsupported; original file was preserved");
    }
    const std::string_view body = frame.body();
    // Reading the first byte relies on parse_id3v2_tag, which refuses frames with an empty body.
    const auto encoding = static_cast<Id3TextEncoding>(body[0]);
    if (frame.id != "COMM") return decode_trimmed_id3_text(body.substr(1), encoding);
    KELU_TRY_ASSIGN(const CommentParts parts, split_comment_frame(body));
    KELU_TRY_ASSIGN(const std::string descriptor, decode_descriptor(parts.descriptor, encoding));
    if (!trim_unicode_whitespace(descriptor).empty()) return std::optional<std::string>();
    return decode_trimmed_id3_text(parts.text, encoding);
}

}  // namespace

Result<std::uint32_t> read_syncsafe_int(std::string_view bytes) {
    if (bytes.size() != 4) return fail("Invalid ID3 syncsafe size");
    std::uint32_t value = 0;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80) return fail("Invalid ID3 syncsafe size");
        // Each byte adds 7 bits, so the result stays below 2^28. The bytes 00 00 01 7F give 128 +
        // 127 = 255.
        value = value << 7 | b;
    }
    return value;
}

// Returns 0 if there is no tag, and otherwise the tag's length with its header. That length may
// exceed the bytes at hand, so parse_id3v2_tag compares the two itself.
Result<std::uint64_t> read_id3v2_header(std::string_view bytes) {
    if (bytes.size() < 3 || bytes.substr(0, 3) != "ID3") return 0;
    if (bytes.size() < tag_header_size) return fail("Truncated ID3 header");
    if ((bytes[3] != 3 && bytes[3] != 4) || bytes[4] != 0) return fail("Unsupported ID3 version");
    if (bytes[5] != 0) {
        return fail("ID3 header flags are unsupported; original file was preserved");
    }
    KELU_TRY_ASSIGN(const std::uint32_t size, read_syncsafe_int(bytes.substr(6, 4)));
    if (size > max_tag_size) return fail("ID3 tag exceeds the 16 MiB limit");
    return std::uint64_t{size} + tag_header_size;
}

Result<Id3v2Tag> parse_id3v2_tag(std::string_view bytes) {
    KELU_TRY_ASSIGN(const std::uint64_t end, read_id3v2_header(bytes));
    Id3v2Tag tag;
    if (end == 0) return tag;
    tag.version = static_cast<std::uint8_t>(bytes[3]);
    tag.size = end;
    if (bytes.size() < end) return fail("Truncated ID3 tag");

    std::uint64_t i = tag_header_size;
    while (i < end) {
        // A zero byte where a frame ID would begin starts the padding, which must be zero up to
        // the tag's end.
        if (bytes[i] == '\0') {
            const std::string_view padding = bytes.substr(i, end - i);
            if (padding.find_first_not_of('\0') != std::string_view::npos) {
                return fail("Nonzero ID3 padding");
            }
            break;
        }
        if (end - i < frame_header_size) return fail("Truncated ID3 frame header");
        const std::string_view header_bytes = bytes.substr(i, frame_header_size);
        const std::string_view id = header_bytes.substr(0, 4);
        for (char c : id) {
            if (!is_frame_id_byte(c)) return fail("Invalid ID3 frame identifier");
        }
        std::uint64_t size = 0;
        if (tag.version == 4) {
            KELU_TRY_ASSIGN(size, read_syncsafe_int(header_bytes.substr(4, 4)));
        } else {
            size = read_be32(header_bytes, 4);
        }
        // The header check above keeps this subtraction from wrapping.
        if (size < 1 || size > end - i - frame_header_size) {
            return fail("Invalid or truncated ID3 frame");
        }
        Id3Frame frame{std::string(id), std::string(bytes.substr(i, frame_header_size + size)),
                       static_cast<std::uint8_t>(header_bytes[8]),
                       static_cast<std::uint8_t>(header_bytes[9])};
        // A flagged frame fails the tag just when its ID is in `primary_frames`; others are kept
        // as they are.
        if (const char* key = primary_key(frame.id)) {
            KELU_TRY_ASSIGN(std::optional<std::string> value, primary_value(frame));
            if (value) tag.fields[key] = std::move(*value);
        }
        // Tested before the push, so exactly max_frames frames are still accepted.
        if (tag.frames.size() == max_frames) return fail("Too many ID3 frames");
        tag.frames.push_back(std::move(frame));
        i += frame_header_size + size;
    }
    return tag;
}

}  // namespace kelu::id3

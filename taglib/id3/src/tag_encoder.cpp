/*
 * Builds ID3v2 frames from their bodies and puts a tag header in front of a finished frame area,
 * all as byte strings. The frame functions share one encoder. Frames and tag must be given the
 * same major version, because it decides how frame sizes are stored.
 */
#include "kelu/id3/tag_encoder.hpp"

#include "kelu/bytes.hpp"
#include "kelu/id3/tag.hpp"

namespace kelu::id3 {

// Each byte carries seven bits, top bit clear: 300 is 2 * 128 + 44 and becomes 00 00 02 2C. Bits
// from 28 upward are dropped silently.
std::array<char, 4> write_syncsafe_int(std::uint64_t value) noexcept {
    return {static_cast<char>((value >> 21) & 0x7F), static_cast<char>((value >> 14) & 0x7F),
            static_cast<char>((value >> 7) & 0x7F), static_cast<char>(value & 0x7F)};
}

std::string encode_frame_with_flags(std::string_view id, std::string_view body, std::uint16_t flags,
                                    std::uint8_t major_version) {
    std::string out;
    out.reserve(frame_header_size + body.size());
    out.append(id);
    // The size counts the body only. From 128 up the two forms differ, so the wrong one would
    // misplace the next frame.
    if (major_version == 4) {
        const auto size = write_syncsafe_int(body.size());
        out.append(size.data(), size.size());
    } else {
        append_be32(out, static_cast<std::uint32_t>(body.size()));
    }
    out.push_back(static_cast<char>(flags >> 8));
    out.push_back(static_cast<char>(flags & 0xFF));
    out.append(body);
    return out;
}

Id3Frame make_id3_frame(std::string_view id, std::string_view body, std::uint16_t flags,
                        std::uint8_t major_version) {
    return Id3Frame{std::string(id), encode_frame_with_flags(id, body, flags, major_version),
                    static_cast<std::uint8_t>(flags >> 8), static_cast<std::uint8_t>(flags & 0xFF)};
}

void append_id3_frame(std::string& output, std::string_view id, std::string_view payload,
                      std::uint8_t major_version) {
    output += encode_frame_with_flags(id, payload, 0, major_version);
}

Result<std::string> encode_id3v2_tag(std::uint8_t major_version, std::string_view frame_area) {
    // Checked before the size is encoded, because the syncsafe form cannot report a value that is
    // too large.
    if (frame_area.size() > max_tag_size) return fail("Rewritten tag exceeds 16 MiB");
    std::string out;
    out.reserve(tag_header_size + frame_area.size());
    out += "ID3";
    out.push_back(static_cast<char>(major_version));
    out.push_back('\0');  // revision
    out.push_back('\0');  // flags
    const auto size = write_syncsafe_int(frame_area.size());
    out.append(size.data(), size.size());
    out += frame_area;
    return out;
}

}  // namespace kelu::id3

// Small ID3 tags and pictures built in the tests, and JSON helpers to compare
// what the views give with what a test expects.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelu/bytes.hpp"
#include "kelu/id3/frame.hpp"
#include "kelu/id3/tag.hpp"
#include "kelu/json.hpp"

namespace kelu::id3::test {

using namespace std::literals;

inline std::string frame(std::string_view id, std::string_view body, int version = 4,
                         std::uint16_t flags = 0) {
    return encode_frame_with_flags(id, body, flags, static_cast<std::uint8_t>(version));
}

inline std::string tag_bytes(int version, const std::vector<std::string>& frames) {
    std::string area;
    for (const auto& f : frames) area += f;
    std::string out = "ID3";
    out.push_back(static_cast<char>(version));
    out.append(2, '\0');
    const auto size = write_syncsafe_int(area.size());
    out.append(size.data(), size.size());
    return out + area;
}

// The parsed tag of the frames; a frame list the parser refuses fails the test.
inline Id3v2Tag tag_of(int version, const std::vector<std::string>& frames) {
    auto tag = parse_id3v2_tag(tag_bytes(version, frames));
    EXPECT_TRUE(tag) << tag.error().message;
    return tag ? std::move(*tag) : Id3v2Tag{};
}

inline JsonValue json(std::string_view text) {
    auto value = read_json(text);
    EXPECT_TRUE(value) << value.error().message << " in " << text;
    return value ? std::move(*value) : JsonValue();
}

inline std::string be32(std::uint32_t value) {
    std::string out;
    append_be32(out, value);
    return out;
}

inline std::string be16(std::uint16_t value) {
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

// Frame bodies of the chapter and lyrics frames.
inline std::string chap(std::string_view id, std::uint32_t start, std::uint32_t end,
                        std::string_view subframes = "", std::uint32_t start_offset = 0xFFFFFFFF,
                        std::uint32_t end_offset = 0xFFFFFFFF) {
    return std::string(id) + '\0' + be32(start) + be32(end) + be32(start_offset) +
           be32(end_offset) + std::string(subframes);
}

inline std::string ctoc(std::string_view id, int flags, const std::vector<std::string>& children,
                        std::string_view subframes = "") {
    std::string body = std::string(id) + '\0';
    body.push_back(static_cast<char>(flags));
    body.push_back(static_cast<char>(children.size()));
    for (const auto& child : children) body += child + '\0';
    return body + std::string(subframes);
}

inline std::string uslt(std::string_view language, std::string_view descriptor,
                        std::string_view text) {
    return "\x03"s + std::string(language) + std::string(descriptor) + '\0' + std::string(text);
}

// A SYLT body: encoding, language, format, content type, descriptor, cues.
inline std::string sylt(std::string_view language, int format, int content_type,
                        std::string_view descriptor,
                        const std::vector<std::pair<std::string, std::uint32_t>>& cues,
                        char encoding = '\x03') {
    std::string body(1, encoding);
    body += language;
    body.push_back(static_cast<char>(format));
    body.push_back(static_cast<char>(content_type));
    body += descriptor;
    body.push_back('\0');
    for (const auto& [text, time] : cues) body += text + '\0' + be32(time);
    return body;
}

// The PNG signature and an IHDR chunk: all the picture check reads.
inline std::string png(std::uint32_t width, std::uint32_t height) {
    return "\x89PNG\r\n\x1A\n"s + be32(13) + "IHDR" + be32(width) + be32(height) +
           "\x08\x02\0\0\0"s;
}

// Start of image, a 16-byte APP0 segment, then a baseline frame header.
inline std::string jpeg(std::uint16_t width, std::uint16_t height) {
    return "\xFF\xD8\xFF\xE0\0\x10"s + "JFIF\0\x01\x01\0\0\x01\0\x01\0\0"s + "\xFF\xC0\0\x11\x08"s +
           be16(height) + be16(width) + "\x03\x01\x22\0\x02\x11\x01\x03\x11\x01"s;
}

}  // namespace kelu::id3::test

// ID3v1 tails built byte by byte in the tests, and a JSON helper.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelu/json.hpp"

namespace kelu::tagtool::test {

using namespace std::literals;

inline constexpr std::size_t title_at = 3;
inline constexpr std::size_t artist_at = 33;
inline constexpr std::size_t album_at = 63;
inline constexpr std::size_t year_at = 93;
inline constexpr std::size_t comment_at = 97;
inline constexpr std::size_t marker_at = 125;
inline constexpr std::size_t track_at = 126;

// 128 bytes: "TAG", zero bytes and the genre byte last, with each piece's
// bytes written over them at its offset.
inline std::string tail(unsigned genre,
                        const std::vector<std::pair<std::size_t, std::string>>& pieces = {}) {
    std::string bytes = "TAG" + std::string(124, '\0');
    bytes.push_back(static_cast<char>(genre));
    for (const auto& [offset, piece] : pieces) bytes.replace(offset, piece.size(), piece);
    return bytes;
}

inline std::string byte(unsigned value) {
    return std::string(1, static_cast<char>(value));
}

inline JsonValue json(std::string_view text) {
    auto value = read_json(text);
    EXPECT_TRUE(value) << value.error().message << " in " << text;
    return value ? std::move(*value) : JsonValue();
}

}  // namespace kelu::tagtool::test

// Small tests and integer readers on byte sequences that the tag readers and
// editors share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelu {

// True when any byte of the text is 0x00.
inline bool contains_nul(std::string_view text) noexcept {
    return text.find('\0') != std::string_view::npos;
}

// Big-endian unsigned integers at `pos`; the caller has checked that the
// bytes are there.
inline std::uint16_t read_be16(std::string_view bytes, std::size_t pos) noexcept {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[pos]) << 8 |
                                      static_cast<unsigned char>(bytes[pos + 1]));
}

inline std::uint32_t read_be32(std::string_view bytes, std::size_t pos) noexcept {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 4; ++k)
        value = value << 8 | static_cast<unsigned char>(bytes[pos + k]);
    return value;
}

inline void append_be32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

inline void append_be64(std::string& out, std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

inline void append_le64(std::string& out, std::uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<char>(value >> shift));
}

// Overwrites four bytes at `pos` with a big-endian value; the caller has
// checked that the bytes are there.
inline void write_be32(std::string& bytes, std::size_t pos, std::uint32_t value) noexcept {
    for (std::size_t k = 0; k < 4; ++k) {
        bytes[pos + k] = static_cast<char>(value >> (24 - 8 * k));
    }
}

}  // namespace kelu

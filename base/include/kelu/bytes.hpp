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

// The byte at pos, which the caller has checked is there, as a number.
inline std::uint8_t byte_at(std::string_view bytes, std::size_t pos) noexcept {
    return static_cast<std::uint8_t>(bytes[pos]);
}

// Big-endian unsigned integers of 1 to 8 bytes, read or written over bytes
// the caller has checked are there.
inline std::uint64_t read_be(std::string_view bytes, std::size_t pos, std::size_t width) noexcept {
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < width; ++k)
        value = value << 8 | static_cast<unsigned char>(bytes[pos + k]);
    return value;
}

inline void write_be(std::string& bytes, std::size_t pos, std::uint64_t value,
                     std::size_t width) noexcept {
    for (std::size_t k = 0; k < width; ++k)
        bytes[pos + width - 1 - k] = static_cast<char>(value >> (8 * k));
}

inline std::uint16_t read_be16(std::string_view bytes, std::size_t pos) noexcept {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[pos]) << 8 |
                                      static_cast<unsigned char>(bytes[pos + 1]));
}

inline std::uint32_t read_be32(std::string_view bytes, std::size_t pos) noexcept {
    return static_cast<std::uint32_t>(read_be(bytes, pos, 4));
}

inline void append_be32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

inline void append_be64(std::string& out, std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

inline void write_be32(std::string& bytes, std::size_t pos, std::uint32_t value) noexcept {
    write_be(bytes, pos, value, 4);
}

// Little-endian unsigned integers of 1 to 8 bytes, read, appended or written
// over bytes the caller has checked are there.
inline std::uint64_t read_le(std::string_view bytes, std::size_t pos, std::size_t width) noexcept {
    std::uint64_t value = 0;
    for (std::size_t k = width; k > 0; --k)
        value = value << 8 | static_cast<unsigned char>(bytes[pos + k - 1]);
    return value;
}

inline std::uint32_t read_le32(std::string_view bytes, std::size_t pos) noexcept {
    return static_cast<std::uint32_t>(read_le(bytes, pos, 4));
}

inline void append_le(std::string& out, std::uint64_t value, std::size_t width) {
    for (std::size_t k = 0; k < width; ++k) out.push_back(static_cast<char>(value >> (8 * k)));
}

inline void append_le16(std::string& out, std::uint16_t value) {
    append_le(out, value, 2);
}
inline void append_le32(std::string& out, std::uint32_t value) {
    append_le(out, value, 4);
}
inline void append_le64(std::string& out, std::uint64_t value) {
    append_le(out, value, 8);
}

inline void write_le(std::string& bytes, std::size_t pos, std::uint64_t value,
                     std::size_t width) noexcept {
    for (std::size_t k = 0; k < width; ++k) bytes[pos + k] = static_cast<char>(value >> (8 * k));
}

}  // namespace kelu

/*
 * Reads integers, GUIDs and runs of bytes from a byte view, front to back, and turns GUID bytes
 * into text. The typed reads go through next(), which moves the position only when the whole
 * request fits. Once ok() is false they yield zero or default values, so a caller can read several
 * fields in a row and look at status() once before using them.
 */
#include "kelu/byte_reader.hpp"

namespace kelu {

Guid guid_from_bytes(std::string_view sixteen_bytes) {
    Guid guid;
    // Longer input is cut at the array's size, and shorter input fills only the leading bytes.
    for (std::size_t i = 0; i < guid.bytes.size() && i < sixteen_bytes.size(); ++i) {
        guid.bytes[i] = static_cast<std::uint8_t>(sixteen_bytes[i]);
    }
    return guid;
}

// Bytes 00 01 02 up to 0F give 03020100-0504-0706-0809-0A0B0C0D0E0F.
std::string guid_text(const Guid& guid) {
    // The first three fields are stored little-endian, the last two as bytes.
    static constexpr std::array<int, 16> order{3, 2, 1,  0,  5,  4,  7,  6,
                                               8, 9, 10, 11, 12, 13, 14, 15};
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        const std::uint8_t byte = guid.bytes[static_cast<std::size_t>(order[i])];
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

std::optional<std::string_view> ByteReader::next(std::size_t count, std::string_view message) {
    if (!ok()) return std::nullopt;
    // Comparing with what is left, rather than adding count to position_, keeps a huge count from
    // wrapping round and passing the check. This relies on position_ never exceeding the size.
    if (count > bytes_.size() - position_) {
        fail(message.empty() ? std::string_view(default_message_) : message);
        return std::nullopt;
    }
    const std::string_view taken = bytes_.substr(position_, count);
    position_ += count;
    return taken;
}

// Shifts bytes in from the most significant down: the bytes 12 34 give 0x1234 as big-endian and
// 0x3412 as little-endian. The width must not exceed 8, or the leading bytes are shifted out. A
// failed read gives 0, which only the stored error tells from a real zero.
std::uint64_t ByteReader::unsigned_value(std::size_t width, bool big_endian,
                                         std::string_view message) {
    const auto taken = next(width, message);
    if (!taken) return 0;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const std::size_t at = big_endian ? i : width - 1 - i;
        value = value << 8 | static_cast<unsigned char>((*taken)[at]);
    }
    return value;
}

std::uint8_t ByteReader::u8(std::string_view message) {
    return static_cast<std::uint8_t>(unsigned_value(1, true, message));
}
std::uint16_t ByteReader::u16be(std::string_view message) {
    return static_cast<std::uint16_t>(unsigned_value(2, true, message));
}
std::uint16_t ByteReader::u16le(std::string_view message) {
    return static_cast<std::uint16_t>(unsigned_value(2, false, message));
}
std::uint32_t ByteReader::u24be(std::string_view message) {
    return static_cast<std::uint32_t>(unsigned_value(3, true, message));
}
std::uint32_t ByteReader::u24le(std::string_view message) {
    return static_cast<std::uint32_t>(unsigned_value(3, false, message));
}
std::uint32_t ByteReader::u32be(std::string_view message) {
    return static_cast<std::uint32_t>(unsigned_value(4, true, message));
}
std::uint32_t ByteReader::u32le(std::string_view message) {
    return static_cast<std::uint32_t>(unsigned_value(4, false, message));
}
std::uint64_t ByteReader::u64be(std::string_view message) {
    return unsigned_value(8, true, message);
}
std::uint64_t ByteReader::u64le(std::string_view message) {
    return unsigned_value(8, false, message);
}

Guid ByteReader::guid(std::string_view message) {
    const auto taken = next(16, message);
    return taken ? guid_from_bytes(*taken) : Guid{};
}

std::string_view ByteReader::take(std::size_t count, std::string_view message) {
    return next(count, message).value_or(std::string_view());
}

void ByteReader::skip(std::size_t count, std::string_view message) {
    (void)next(count, message);
}

std::string_view ByteReader::rest() {
    if (!ok()) return {};
    // At the very end this is an empty view, not an error.
    const std::string_view remainder = bytes_.substr(position_);
    position_ = bytes_.size();
    return remainder;
}

void ByteReader::fail(std::string_view message) {
    if (!error_) error_ = std::string(message);
}

Status ByteReader::status() const {
    // The qualifier is needed because the member fail() hides the namespace's function.
    if (error_) return kelu::fail(*error_);
    return {};
}

}  // namespace kelu

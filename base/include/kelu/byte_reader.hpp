// A checked reader over a byte sequence, for the container parsers: every read
// is bounds-checked, and the first failure is kept (sticky) while later reads
// give zero values and empty views, so that a parser can read a whole record
// and test once at the end.
//
// Contract:
// - A read that needs more bytes than remain takes nothing, leaves the
//   position where it was, and records its message as the error unless an
//   error is already recorded; after the first error every read fails the same
//   way (giving 0, an empty view or a zero GUID) and the position no longer
//   moves.
// - The message is the one given to the read, or the reader's default when the
//   read names none.
// - Nothing is copied: views point into the bytes the reader was given, which
//   must outlive them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kelu/result.hpp"

namespace kelu {

// A 16-byte identifier in its stored byte order.
struct Guid {
    std::array<std::uint8_t, 16> bytes{};
    bool operator==(const Guid&) const = default;
};

// The GUID of 16 stored bytes; the caller passes exactly 16.
Guid guid_from_bytes(std::string_view sixteen_bytes);

// The usual text of a GUID stored with its first three groups little-endian
// (as ASF stores them): "75B22630-668E-11CF-A6D9-00AA0062CE6C", upper case.
std::string guid_text(const Guid& guid);

class ByteReader {
public:
    explicit ByteReader(std::string_view bytes, std::string default_message = "Truncated data")
        : bytes_(bytes), default_message_(std::move(default_message)) {}
    ByteReader(const char* text, std::string default_message = "Truncated data")
        : ByteReader(std::string_view(text), std::move(default_message)) {}
    // A reader never owns its bytes; a temporary would be gone before the first read.
    ByteReader(std::string&&, std::string = {}) = delete;

    std::uint8_t u8(std::string_view message = {});
    std::uint16_t u16be(std::string_view message = {});
    std::uint16_t u16le(std::string_view message = {});
    std::uint32_t u24be(std::string_view message = {});
    std::uint32_t u24le(std::string_view message = {});
    std::uint32_t u32be(std::string_view message = {});
    std::uint32_t u32le(std::string_view message = {});
    std::uint64_t u64be(std::string_view message = {});
    std::uint64_t u64le(std::string_view message = {});
    Guid guid(std::string_view message = {});

    // The next `count` bytes, or an empty view on failure.
    std::string_view take(std::size_t count, std::string_view message = {});
    void skip(std::size_t count, std::string_view message = {});
    // Everything that remains (never fails; empty after an error).
    std::string_view rest();

    // Records `message` as the error unless one is recorded already; for the
    // checks a parser makes on the values it read.
    void fail(std::string_view message);

    bool ok() const { return !error_.has_value(); }
    const std::optional<std::string>& error() const { return error_; }
    // Success, or the first error as a fixed message.
    Status status() const;

    std::size_t position() const { return position_; }
    std::size_t remaining() const { return ok() ? bytes_.size() - position_ : 0; }
    std::size_t size() const { return bytes_.size(); }

private:
    // The next `count` bytes, advancing past them; nullopt (and the error) when
    // they are not all there.
    std::optional<std::string_view> next(std::size_t count, std::string_view message);
    std::uint64_t unsigned_value(std::size_t width, bool big_endian, std::string_view message);

    std::string_view bytes_;
    std::size_t position_ = 0;
    std::string default_message_;
    std::optional<std::string> error_;
};

}  // namespace kelu

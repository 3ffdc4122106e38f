// The ASF object GUIDs the reader and the writer know, written in their usual
// text form and stored as the file stores them: the first three groups
// little-endian, the last two as they read.
#pragma once

#include <cstddef>
#include <string_view>

#include "kelu/byte_reader.hpp"

namespace kelu::containers {

namespace asf_guid_detail {

consteval std::uint8_t hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    throw "GUID text must be upper-case hexadecimal";
}

consteval std::uint8_t hex_byte(std::string_view text, std::size_t at) {
    return static_cast<std::uint8_t>(hex_digit(text[at]) << 4 | hex_digit(text[at + 1]));
}

}  // namespace asf_guid_detail

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" as its 16 stored bytes.
consteval Guid asf_guid(std::string_view text) {
    using asf_guid_detail::hex_byte;
    if (text.size() != 36) throw "GUID text must have 36 characters";
    // Text positions of the stored bytes 0..15.
    constexpr std::size_t at[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
    Guid guid;
    for (std::size_t i = 0; i < 16; ++i) guid.bytes[i] = hex_byte(text, at[i]);
    return guid;
}

inline constexpr Guid asf_header_guid = asf_guid("75B22630-668E-11CF-A6D9-00AA0062CE6C");
inline constexpr Guid asf_data_guid = asf_guid("75B22636-668E-11CF-A6D9-00AA0062CE6C");
inline constexpr Guid asf_file_properties_guid = asf_guid("8CABDCA1-A947-11CF-8EE4-00C00C205365");
inline constexpr Guid asf_content_description_guid =
    asf_guid("75B22633-668E-11CF-A6D9-00AA0062CE6C");
inline constexpr Guid asf_extended_content_description_guid =
    asf_guid("D2D0A440-E307-11D2-97F0-00A0C95EA850");
inline constexpr Guid asf_metadata_guid = asf_guid("C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA");
inline constexpr Guid asf_metadata_library_guid = asf_guid("44231C94-9498-49D1-A141-1D134E457054");
inline constexpr Guid asf_header_extension_guid = asf_guid("5FBF03B5-A92E-11CF-8EE3-00C00C205365");
// The value a Header Extension's first reserved field must hold.
inline constexpr Guid asf_reserved_1_guid = asf_guid("ABD3D211-A9BA-11CF-8EE6-00C00C205365");
inline constexpr Guid asf_marker_guid = asf_guid("F487CD01-A951-11CF-8EE6-00C00C205365");

// Objects that protect or sign the content: a file holding one is never edited.
inline constexpr Guid asf_content_encryption_guid =
    asf_guid("2211B3FB-BD23-11D2-B4B7-00A0C955FC6E");
inline constexpr Guid asf_extended_content_encryption_guid =
    asf_guid("298AE614-2622-4C17-B935-DAE07EE9289C");
inline constexpr Guid asf_digital_signature_guid = asf_guid("2211B3FC-BD23-11D2-B4B7-00A0C955FC6E");
inline constexpr Guid asf_advanced_content_encryption_guid =
    asf_guid("7A079BB6-DAA4-4E12-A5CA-91D38DC11A8D");

}  // namespace kelu::containers

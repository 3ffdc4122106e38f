// "WM/Picture" values: a picture type byte, the data length (32-bit), the MIME
// type and the description as zero-terminated UTF-16LE, then the data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "asf_layout.hpp"
#include "kelu/result.hpp"

namespace kelu::containers {

struct AsfPicture {
    std::uint8_t type = 0;  // 0 to 20
    std::string mime;
    std::string description;
    std::string data;
};

// The picture of a value. Errors, in the order they are checked: "Invalid ASF
// picture record" (not a byte array, or fewer than 9 bytes), "Unknown ASF
// picture type" (21 or more), the string reader's messages, "ASF picture
// data-length mismatch" (the bytes after the strings are not exactly the
// announced length).
Result<AsfPicture> parse_asf_picture(const AsfAttribute& attribute);

// The stored value of a picture; the data are at most 8 MiB.
std::string encode_asf_picture(const AsfPicture& picture);

}  // namespace kelu::containers

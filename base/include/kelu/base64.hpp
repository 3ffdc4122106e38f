// Base64 with the standard alphabet and "=" padding, as pictures and opaque
// chapter data travel in JSON.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelu {

std::string base64_encode(std::string_view bytes);

// Strict decoding: only the standard alphabet, a length that is a multiple of
// four, padding only as the last one or two characters, and no set bits after
// the last whole byte. So every accepted text is exactly what base64_encode
// makes of its bytes; anything else gives none.
std::optional<std::string> base64_decode(std::string_view text);

// The size of what base64_decode gives for the text, or none when it refuses
// it; nothing is decoded.
std::optional<std::size_t> base64_decoded_size(std::string_view text);

}  // namespace kelu

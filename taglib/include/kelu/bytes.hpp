// Small tests on byte sequences that the tag readers and editors share.
#pragma once

#include <string_view>

namespace kelu {

// True when any byte of the text is 0x00.
inline bool contains_nul(std::string_view text) noexcept {
    return text.find('\0') != std::string_view::npos;
}

}  // namespace kelu

// The backslash escapes of QXT's quoted texts, as they are read (they are
// written as JSON strings are, kelu/json_escape.hpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kelu/qxt/error.hpp"

namespace kelu::qxt {

// The length of the UTF-8 character whose lead byte is at pos, kept inside
// text.
std::size_t char_length(std::string_view text, std::size_t pos);

// Reads the escape whose backslash is at pos into out: one of \" \\ \/ \b
// \f \n \r \t, or \uXXXX (a surrogate pair as one character). Returns the
// position after it.
QxtResult<std::size_t> read_escape(std::string_view token, std::size_t pos, std::string& out);

}  // namespace kelu::qxt

// The review of the 128-byte ID3v1 (or ID3v1.1) tail that may end an MP3
// file: whether one is there, its version, its seven fields as text and its
// genre byte, with a warning for every byte that only keeping the tail as it
// stands would retain.
//
// Layout (all text ISO-8859-1): "TAG", title 30, artist 30, album 30, year 4,
// comment 30; in version 1.1 the comment's last two bytes are a zero and the
// track number 1-255. Then the genre byte.
#pragma once

#include <cstddef>
#include <string_view>

#include "kelu/json.hpp"
#include "kelu/result.hpp"

namespace kelu::tagtool {

inline constexpr std::size_t id3v1_tail_size = 128;

// {"ok":true,"present":true,"version":"1.0"|"1.1","encoding":"Latin-1",
//  "bytes":128,"genreCode":0-255,"fields":{title,artist,album,year,comment,
//  track,genre},"warnings":[...]}, or for no tail
// {"ok":true,"present":false,"bytes":0,"fields":{},"warnings":[]}.
using Id3v1Review = JsonValue;

// True when the bytes are a whole tail: exactly 128 bytes beginning "TAG".
bool is_id3v1_tail(std::string_view bytes);

// The review of the last bytes of a file (at most 128, in file order). Fewer
// than 128 bytes, or 128 that do not begin "TAG", are no tail. Fails only for
// more than 128 bytes: "ID3v1 tail must be at most 128 bytes".
Result<Id3v1Review> review_id3v1_tail(std::string_view bytes);

}  // namespace kelu::tagtool

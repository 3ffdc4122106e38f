// The ID3v2 tags that stand at the start of a file, each directly after the
// one before (a tagger that prepends a tag and leaves the old one stacks
// them): a format's own bytes begin after the last of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"

namespace kelu::media {

// The most leading tags passed over; a file with more is refused.
inline constexpr int max_leading_id3_tags = 64;
inline constexpr std::string_view leading_tag_limit_text =
    "At most 64 leading ID3v2 tags are supported";

struct LeadingTags {
    int count = 0;
    std::uint64_t end = 0;  // where the bytes after the last tag begin
    std::string window;     // up to the window's size of them, none at or past the length
};

// Passes over every tag whose header the legacy rules accept (ID3v2.2 to 2.4,
// with a footer), each announcing its size, until bytes that begin no such
// tag; reads each header from a window of `window_bytes` at its offset and
// gives the one at the end. A tag that runs past `length` (the host's length
// of the stream) leaves an empty window. More than max_leading_id3_tags fails
// with leading_tag_limit_text; stream failures give their text.
Result<LeadingTags> read_leading_id3_tags(const media_io::CallerStream& stream,
                                          std::uint64_t length, std::size_t window_bytes);

}  // namespace kelu::media

// What the tag tool reads of an audio file: the leading ID3v2 tag or the
// ID3v1 tail, each within its bound, never the whole file. The file is only
// ever opened for reading.
#pragma once

#include <cstddef>
#include <string>

#include "kelu/platform/read_only_file.hpp"
#include "kelu/result.hpp"

namespace kelu::tagtool {

// The first bytes read of a file: enough for any ID3v2 header.
inline constexpr std::size_t header_probe_size = 10;

// Which header rule sizes the leading tag: the plain ID3v2.3/2.4 rule
// (read_id3v2_header) or the legacy rule for ID3v2.2 to 2.4 with
// unsynchronisation, extended headers and footers (parse_legacy_header).
enum class HeaderRule { Plain, Legacy };

// The bytes of the leading tag from the start of the file: at most 10 bytes,
// and when they begin a tag, as much more of the tag as the header announces
// and the file holds (a short file gives fewer; the parser then reports the
// truncation). A file that begins without "ID3" gives the probed bytes alone.
// Fails with the header rule's error or the file's read error.
Result<std::string> read_leading_tag(const ReadOnlyFile& file, HeaderRule rule);

// The last at most 128 bytes of the file: from its recorded length less 128
// (or its start, when it is shorter) to its end.
Result<std::string> read_id3v1_tail(const ReadOnlyFile& file);

}  // namespace kelu::tagtool

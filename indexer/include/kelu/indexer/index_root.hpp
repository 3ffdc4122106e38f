// An index root: the directory that watch keeps fresh. It holds generations/,
// one complete index directory per sweep, and current.txt, the pointer to the
// generation that readers use, replaced only by renaming current.txt.tmp over it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kelu/result.hpp"

namespace kelu::indexer {

inline constexpr std::string_view generations_dir_name = "generations";
inline constexpr std::string_view pointer_file_name = "current.txt";
inline constexpr std::string_view pointer_temp_file_name = "current.txt.tmp";
// A pointer is one short line; a larger file is not read.
inline constexpr std::size_t pointer_max_bytes = 4096;

// "generations/" + name + LF.
std::string pointer_text(std::string_view generation_name);

// The index directory to read for a given path: the generation that its
// current.txt names when that is a regular file, else the path itself. The
// pointer, trimmed of white space, must be a relative path inside the root:
// an empty one, one holding "..", an absolute one, or one with control
// characters (NUL among them) is refused with "invalid current index pointer".
Result<std::string> resolve_index_dir(const std::string& given);

}  // namespace kelu::indexer

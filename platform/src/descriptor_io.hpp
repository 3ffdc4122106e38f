// Reading an open file descriptor, shared by the layer's readers of files and
// of standard input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "kelu/result.hpp"

namespace kelu {

// Reads from fd until its end, but never more than max_bytes; read_error makes
// the error of a failed read from the operating-system error number.
Result<std::string> read_up_to(int fd, std::size_t max_bytes,
                               const std::function<Error(int)>& read_error);

// The size of the regular file open at fd, or the read error naming path that
// refuses anything else (a directory with EISDIR, every other kind EINVAL).
Result<std::uint64_t> regular_file_size(int fd, const std::string& path);

// Reads from offset on until destination is full or the file ends; fewer
// bytes only at the end. Interrupted and short reads are continued; a
// failure is a read error naming path.
Result<std::size_t> read_at_offset(int fd, const std::string& path, std::uint64_t offset,
                                   std::span<char> destination);

}  // namespace kelu

// Reading a whole input under a byte bound, shared by the layer's readers of
// files and of standard input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "kelu/result.hpp"

namespace kelu {

// Places the next bytes of an input at the start of destination and returns
// how many (0 at its end); offset is how many were read before.
using ReadSome = std::function<Result<std::size_t>(std::uint64_t offset, std::span<char>)>;

// Reads with read_some until the input ends, but never more than max_bytes.
// size, when the input's size is known, sizes the storage once, with room for
// the read that finds the end.
Result<std::string> read_bounded(std::optional<std::uint64_t> size, std::size_t max_bytes,
                                 const ReadSome& read_some);

// The same from fd; read_error makes the error of a failed read from the
// operating-system error number.
Result<std::string> read_up_to(int fd, std::size_t max_bytes,
                               const std::function<Error(int)>& read_error);

// The size of the regular file open at fd; a directory is refused with EISDIR
// and every other kind as not a regular file, each as a read error naming path.
Result<std::uint64_t> regular_file_size(int fd, const std::string& path);

// Reads from offset on until destination is full or the file ends; fewer
// bytes only at the end. Interrupted and short reads are continued; a
// failure is a read error naming path.
Result<std::size_t> read_at_offset(int fd, const std::string& path, std::uint64_t offset,
                                   std::span<char> destination);

// The error of a path that names something other than a regular file.
Error not_regular_file(const std::string& path);

}  // namespace kelu

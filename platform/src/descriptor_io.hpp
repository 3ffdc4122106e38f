// Reading an open file descriptor, shared by the layer's readers of files and
// of standard input.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "kelu/result.hpp"

namespace kelu {

// Reads from fd until its end, but never more than max_bytes; read_error makes
// the error of a failed read from the operating-system error number.
Result<std::string> read_up_to(int fd, std::size_t max_bytes,
                               const std::function<Error(int)>& read_error);

}  // namespace kelu

// The one shape of an operating-system error in the platform layer. Paths are
// byte strings, as the file system holds them; they become text (lossy UTF-8)
// only where they are shown or stored.
#pragma once

#include <string_view>

#include "kelu/result.hpp"

namespace kelu {

// One line naming the failed operation, the path (as text, quoted) and the
// operating-system error: open "/media/x": No such file or directory (os error 2)
Error system_error(std::string_view operation, std::string_view path, int errnum);

// The same line with a reason of the layer's own where no operating-system
// error says it: read "/media/x.mp3": Not a regular file
Error file_error(std::string_view operation, std::string_view path, std::string_view reason);

}  // namespace kelu

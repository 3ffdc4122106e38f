// The bound that the QXT reader and writer share.
#pragma once

#include <cstddef>

namespace kelu::qxt {

// Arrays and objects may nest at most this deep in a decoded value; deeper
// input fails with "depth_limit: ..." instead of exhausting the stack, and the
// writer refuses a value that the reader would refuse.
inline constexpr std::size_t max_nesting = 256;

}  // namespace kelu::qxt

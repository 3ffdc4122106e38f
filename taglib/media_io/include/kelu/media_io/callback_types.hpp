// The two C-style callbacks of the media adapter's boundary, defined once:
// the adapter's public header (kelu/media/adapter.hpp) gives them to hosts,
// and the stream code beneath the adapter is built on them.
#pragma once

#include <cstdint>

namespace kelu::media_io {

// The host's stream: called as (context, op, offset, buffer, length_or_whence)
// and answering a signed 64-bit count, position or length; any negative answer
// is a failure or a cancellation.
//   op 0 read:       (context, 0, 0, destination, count) -> bytes placed, 0 at the end
//   op 1 write:      (context, 1, 0, source, count)      -> bytes taken
//   op 2 seek:       (context, 2, offset, null, whence)  -> the new absolute position;
//                    whence 0 from the start, 1 from the end, 2 from the current position
//   op 3 length:     (context, 3, 0, null, 0)            -> the total length
//   op 4 set length: (context, 4, new length, null, 0)   -> only its sign counts
//   op 5 flush:      (context, 5, 0, null, 0)            -> only its sign counts
using CallerStreamCallback = std::int64_t (*)(void* context, std::int32_t op, std::int64_t offset,
                                              std::uint8_t* buffer, std::int64_t length_or_whence);

// Receives the answer as (text, length, 0, 0, user data): one compact JSON
// object in UTF-8, not NUL-terminated, valid only during the call.
using MediaResultCallback = void (*)(const char* text, std::uint64_t length, std::uint64_t,
                                     std::uint64_t, void* user_data);

}  // namespace kelu::media_io

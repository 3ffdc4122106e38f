// The media adapter's one way in. A host hands over an audio file only as a
// stream callback with an opaque context, optionally an edit request, and a
// result callback; the adapter answers exactly once through the result
// callback, on the calling thread, before run_media_adapter returns.
#pragma once

#include <cstdint>

namespace kelu::media {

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
                                              std::uint8_t* buffer,
                                              std::int64_t length_or_whence);

// Receives the answer as (text, length, 0, 0, user data): one compact JSON
// object in UTF-8, not NUL-terminated, valid only during the call.
using MediaResultCallback = void (*)(const char* text, std::uint64_t length, std::uint64_t,
                                     std::uint64_t, void* user_data);

// The edit request is at most this many bytes of JSON text or of a complete
// generic QXT snapshot.
inline constexpr std::uint64_t max_edit_request_bytes = 33554432;

// Inspects the media behind the stream and, when edit_bytes is not null,
// applies the edits to it; the stream is writable exactly then. Returns at
// once, calling nothing, when either callback is null. Every failure is
// answered through the result callback as {"ok":false,"error":text}.
void run_media_adapter(CallerStreamCallback stream, void* stream_context,
                       const std::uint8_t* edit_bytes, std::uint64_t edit_length,
                       MediaResultCallback result, void* user_data);

}  // namespace kelu::media

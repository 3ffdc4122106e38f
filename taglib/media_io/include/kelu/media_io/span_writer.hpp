// The staged in-place span writer: the one way the container editors put new
// metadata bytes into the host's (staged) stream.
#pragma once

#include <cstdint>
#include <string_view>

#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"

namespace kelu::media_io {

// Streams before and after a replacement are at most 4 GiB; new bytes at most 16 MiB.
inline constexpr std::uint64_t max_staged_stream_bytes = 4294967296;
inline constexpr std::uint64_t max_span_bytes = 16777216;
// The refusal of a span or new bytes beyond those bounds.
inline constexpr std::string_view span_bounds_text = "Replacement span exceeds staging bounds";
// The tail behind a span moves through one buffer of this size.
inline constexpr std::uint64_t span_move_chunk_bytes = 1048576;

// Replaces the `old_length` bytes at `offset` with `new_bytes`, in place: the
// stream grows or shrinks, everything behind the old span moves by the size
// difference (in 1 MiB chunks, backwards when growing and forwards when
// shrinking, so that overlapping chunks are read whole before they are
// written), the new bytes are written and flushed, then read back and compared
// byte for byte ("Exact staged span readback failed"). Offsets are checked
// again against the length the host reports ("Replacement span exceeds
// staging bounds", "Edited stream exceeds 4 GiB"). Nothing is undone on
// failure: the stream is a staged copy that must not be published then.
// Afterwards the host position is the end of the new span.
Status replace_stream_span(const CallerStream& stream, std::uint64_t offset,
                           std::uint64_t old_length, std::string_view new_bytes);

// The move core of replace_stream_span, which the TagLib stream's insert and
// remove also stand on: checks the span against the host's length (op 3) and
// the limits above (a new length of at most 16 MiB), then resizes the span at
// `offset` from `old_length` to `new_length` bytes. Growing sets the new
// stream length first (refusing a stream that is not writable before any
// further call) and moves the tail backwards, starting with its last chunk;
// shrinking moves the tail forwards, starting next to the span, and sets the
// length after. Every seek is from the start. The span's own bytes are left as
// they fall; the caller writes them next.
Status resize_stream_span(const CallerStream& stream, std::uint64_t offset,
                          std::uint64_t old_length, std::uint64_t new_length);

}  // namespace kelu::media_io

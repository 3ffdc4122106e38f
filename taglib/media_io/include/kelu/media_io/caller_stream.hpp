// The host's stream as the media code sees it. The adapter never opens a file:
// every byte its readers and writers touch goes through the host's callback,
// one call (or a few) per operation, with fixed checks on every answer. The
// stream keeps no position, buffer or cache of its own; the position lives in
// the host.
//
// Checks applied to every callback answer, in this order:
//   1. a negative answer fails with "Caller stream operation failed or was cancelled";
//   2. a read answering more than it was asked fails with "Invalid read count",
//      a write answering more than it was offered with "Invalid write count";
//   3. otherwise the answer is the operation's success value.
// A failure is final: nothing is retried and nothing written is rolled back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "kelu/media_io/callback_types.hpp"
#include "kelu/result.hpp"

namespace kelu::media_io {

enum class CallerStreamOp : std::int32_t {
    Read = 0,
    Write = 1,
    Seek = 2,
    Length = 3,
    SetLength = 4,
    Flush = 5,
};

// Passed in length_or_whence with a seek: end is 1 and current is 2.
enum class SeekWhence : std::int64_t { Start = 0, End = 1, Current = 2 };

// One request's stream. Writable exactly when the request carries an edit
// pointer; writes and length changes on a stream that is not writable fail
// with "Read-only stream" before the host is called.
struct CallerStream {
    CallerStreamCallback callback = nullptr;
    void* context = nullptr;
    bool writable = false;
};

// The failure texts, reported unchanged wherever a stream operation fails.
inline constexpr std::string_view stream_failed_text =
    "Caller stream operation failed or was cancelled";
inline constexpr std::string_view invalid_read_count_text = "Invalid read count";
inline constexpr std::string_view invalid_write_count_text = "Invalid write count";
inline constexpr std::string_view read_only_stream_text = "Read-only stream";
inline constexpr std::string_view short_read_text = "failed to fill whole buffer";
inline constexpr std::string_view short_write_text = "failed to write whole buffer";
inline constexpr std::string_view number_too_large_text = "number too large to fit in target type";

struct SeekFromStart {
    std::uint64_t offset = 0;
};
struct SeekFromEnd {
    std::int64_t offset = 0;
};
struct SeekFromCurrent {
    std::int64_t offset = 0;
};
using SeekTarget = std::variant<SeekFromStart, SeekFromEnd, SeekFromCurrent>;

// Fills the destination completely with op 0 calls; an answer of 0 fails with
// "failed to fill whole buffer". A count of 0 makes no call. Bytes already
// placed stay placed when it fails.
Status caller_stream_read_exact(const CallerStream& stream, std::span<std::uint8_t> destination);

// Writes every byte with op 1 calls; an answer of 0 fails with "failed to
// write whole buffer". A count of 0 makes no call and succeeds, also on a
// stream that is not writable.
Status caller_stream_write_all(const CallerStream& stream, std::span<const std::uint8_t> source);

// One op 2 call; the new absolute position. A start offset of 2^63 or more
// fails with "number too large to fit in target type" without a call. A seek
// from the start that lands anywhere but the asked offset is a failure of the
// stream ("Caller stream operation failed or was cancelled"): a host that
// clamps a seek must never make a writer put bytes in the wrong place.
Result<std::uint64_t> caller_stream_seek(const CallerStream& stream, SeekTarget target);
Status caller_stream_rewind(const CallerStream& stream);                   // op 2 (0, start)
Result<std::uint64_t> caller_stream_position(const CallerStream& stream);  // op 2 (0, current)

// The host's own answer to op 3, taken as it is: nothing is seeked or read.
Result<std::uint64_t> caller_stream_reported_length(const CallerStream& stream);

// The length found by seeking, without asking op 3: remember the position,
// seek to the end (its answer is the length), seek back. Any failing step
// fails it.
Result<std::uint64_t> caller_stream_length_by_seeking(const CallerStream& stream);

// One op 4 call. "Read-only stream" without a call when the stream is not
// writable; a length of 2^63 or more fails without a call.
Status caller_stream_set_len(const CallerStream& stream, std::uint64_t length);

// One op 5 call; no writability check.
Status caller_stream_flush(const CallerStream& stream);

// Convenience for the format readers: seek to `offset` from the start and read
// exactly `count` bytes into a new buffer. The buffer grows as the bytes
// arrive, so a count taken from hostile bytes costs no more memory than the
// stream really holds before it fails with "failed to fill whole buffer".
Result<std::string> caller_stream_read_at(const CallerStream& stream, std::uint64_t offset,
                                          std::size_t count);

// Reads with op 0 until the destination is full or a call answers 0 (the end
// of the stream); the number of bytes placed. For callers that take a short
// answer at the end as the end, such as the probe and the TagLib stream.
Result<std::size_t> caller_stream_read_up_to(const CallerStream& stream,
                                             std::span<std::uint8_t> destination);

}  // namespace kelu::media_io

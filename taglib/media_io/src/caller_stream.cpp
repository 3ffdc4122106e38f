/*
 * Turns stream operations into calls of the host's callback and checks what comes back. Requests
 * pass through call, which refuses negative answers; read_once and write_once then bound the
 * count, and seek_from_start also compares the position reached with the one asked for. The public
 * functions loop over or chain these helpers, and the first failure ends the operation. Since no
 * position is held here, a read or write takes place wherever the previous call left the host, so
 * callers must seek first when the place matters.
 */
#include "kelu/media_io/caller_stream.hpp"

#include <algorithm>
#include <limits>

namespace kelu::media_io {
namespace {

// Offsets and lengths are unsigned in this code but cross the callback as signed 64-bit numbers;
// this is the largest one that survives the conversion without turning negative.
constexpr std::uint64_t max_signed =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// caller_stream_read_at allocates at most this much ahead of the bytes that arrived.
constexpr std::size_t read_at_step = 1048576;

std::unexpected<Error> failure(std::string_view text) {
    return fail(std::string(text));
}

// One callback call with the first check applied: a negative answer fails.
Result<std::int64_t> call(const CallerStream& stream, CallerStreamOp op, std::int64_t offset,
                          std::uint8_t* buffer, std::int64_t length_or_whence) {
    // A default-constructed stream has no callback; it fails like a failing host instead of
    // calling through a null pointer.
    if (stream.callback == nullptr) return failure(stream_failed_text);
    const std::int64_t answer = stream.callback(stream.context, static_cast<std::int32_t>(op),
                                                offset, buffer, length_or_whence);
    if (answer < 0) return failure(stream_failed_text);
    return answer;
}

// One op 0 call for the whole destination: the count placed.
Result<std::size_t> read_once(const CallerStream& stream, std::span<std::uint8_t> destination) {
    KELU_TRY_ASSIGN(const std::int64_t answer,
                    call(stream, CallerStreamOp::Read, 0, destination.data(),
                         static_cast<std::int64_t>(destination.size())));
    // The cast loses nothing because call has already refused negative answers. The bound matters
    // to the loops below, which advance their span by this count: for 10 bytes asked, an answer of
    // 4 is a valid short read, while 12 would carry the span past its end.
    if (static_cast<std::uint64_t>(answer) > destination.size())
        return failure(invalid_read_count_text);
    return static_cast<std::size_t>(answer);
}

// One op 1 call for the whole source: the count taken.
Result<std::size_t> write_once(const CallerStream& stream, std::span<const std::uint8_t> source) {
    // The callback's buffer argument is not const, but the host only reads from it.
    auto* bytes = const_cast<std::uint8_t*>(source.data());
    KELU_TRY_ASSIGN(const std::int64_t answer, call(stream, CallerStreamOp::Write, 0, bytes,
                                                    static_cast<std::int64_t>(source.size())));
    if (static_cast<std::uint64_t>(answer) > source.size())
        return failure(invalid_write_count_text);
    return static_cast<std::size_t>(answer);
}

// Returns the host's position unchecked. For seeks from the end or the current position the
// expected landing place is not known here, so only seek_from_start can compare.
Result<std::uint64_t> seek_call(const CallerStream& stream, std::int64_t offset,
                                SeekWhence whence) {
    KELU_TRY_ASSIGN(const std::int64_t answer, call(stream, CallerStreamOp::Seek, offset, nullptr,
                                                    static_cast<std::int64_t>(whence)));
    return static_cast<std::uint64_t>(answer);
}

// A seek from the start must land where it was asked to: a host that clamps
// or ignores a seek would otherwise have bytes read or written elsewhere.
Result<std::uint64_t> seek_from_start(const CallerStream& stream, std::uint64_t offset) {
    // Must come before the cast below, which would turn an offset of 2^63 into a negative one.
    if (offset > max_signed) return failure(number_too_large_text);
    KELU_TRY_ASSIGN(const std::uint64_t position,
                    seek_call(stream, static_cast<std::int64_t>(offset), SeekWhence::Start));
    if (position != offset) return failure(stream_failed_text);
    return position;
}

// The part of the buffer from `from` to its end, viewed as bytes. `from` must not exceed the size,
// or the subtraction wraps; the span points into the string's storage, so it must not be used
// after the next resize.
std::span<std::uint8_t> writable_bytes(std::string& buffer, std::size_t from) {
    return {reinterpret_cast<std::uint8_t*>(buffer.data()) + from, buffer.size() - from};
}

}  // namespace

Status caller_stream_read_exact(const CallerStream& stream, std::span<std::uint8_t> destination) {
    while (!destination.empty()) {
        // Each round asks for all that is still missing: if 10 bytes are wanted and the host
        // answers 4, the next call asks for 6.
        KELU_TRY_ASSIGN(const std::size_t count, read_once(stream, destination));
        if (count == 0) return failure(short_read_text);
        destination = destination.subspan(count);
    }
    return {};
}

Result<std::size_t> caller_stream_read_up_to(const CallerStream& stream,
                                             std::span<std::uint8_t> destination) {
    std::size_t placed = 0;
    while (placed < destination.size()) {
        KELU_TRY_ASSIGN(const std::size_t count, read_once(stream, destination.subspan(placed)));
        // The end of the stream is a normal result here, unlike in caller_stream_read_exact. A
        // negative answer still fails the whole call, and the count placed so far is then not
        // reported.
        if (count == 0) break;
        placed += count;
    }
    return placed;
}

Status caller_stream_write_all(const CallerStream& stream, std::span<const std::uint8_t> source) {
    while (!source.empty()) {
        // Tested inside the loop so that an empty source never reaches it.
        if (!stream.writable) return failure(read_only_stream_text);
        KELU_TRY_ASSIGN(const std::size_t count, write_once(stream, source));
        if (count == 0) return failure(short_write_text);
        source = source.subspan(count);
    }
    return {};
}

Result<std::uint64_t> caller_stream_seek(const CallerStream& stream, SeekTarget target) {
    if (const auto* start = std::get_if<SeekFromStart>(&target))
        return seek_from_start(stream, start->offset);
    if (const auto* end = std::get_if<SeekFromEnd>(&target))
        return seek_call(stream, end->offset, SeekWhence::End);
    // The two tests above leave only this alternative of the variant.
    return seek_call(stream, std::get<SeekFromCurrent>(target).offset, SeekWhence::Current);
}

Status caller_stream_rewind(const CallerStream& stream) {
    KELU_TRY(seek_from_start(stream, 0));
    return {};
}

Result<std::uint64_t> caller_stream_position(const CallerStream& stream) {
    return seek_call(stream, 0, SeekWhence::Current);
}

Result<std::uint64_t> caller_stream_reported_length(const CallerStream& stream) {
    KELU_TRY_ASSIGN(const std::int64_t answer, call(stream, CallerStreamOp::Length, 0, nullptr, 0));
    return static_cast<std::uint64_t>(answer);
}

Result<std::uint64_t> caller_stream_length_by_seeking(const CallerStream& stream) {
    // With the host at 100 in a stream of 5000 bytes, the three seeks answer 100, 5000 and 100,
    // and the result is 5000. If the seek to the end fails, the function returns without seeking
    // back, so the position should not be relied on after a failure.
    KELU_TRY_ASSIGN(const std::uint64_t remembered, seek_call(stream, 0, SeekWhence::Current));
    KELU_TRY_ASSIGN(const std::uint64_t length, seek_call(stream, 0, SeekWhence::End));
    KELU_TRY(seek_from_start(stream, remembered));
    return length;
}

Status caller_stream_set_len(const CallerStream& stream, std::uint64_t length) {
    if (!stream.writable) return failure(read_only_stream_text);
    if (length > max_signed) return failure(number_too_large_text);
    KELU_TRY(
        call(stream, CallerStreamOp::SetLength, static_cast<std::int64_t>(length), nullptr, 0));
    return {};
}

Status caller_stream_flush(const CallerStream& stream) {
    KELU_TRY(call(stream, CallerStreamOp::Flush, 0, nullptr, 0));
    return {};
}

Result<std::string> caller_stream_read_at(const CallerStream& stream, std::uint64_t offset,
                                          std::size_t count) {
    KELU_TRY(seek_from_start(stream, offset));
    std::string bytes;
    while (bytes.size() < count) {
        const std::size_t have = bytes.size();
        // Grows by 1 MiB at first and then by as much as has already arrived, never beyond count:
        // 5 MiB are read as buffers of 1, 2, 4 and 5 MiB. Doubling keeps the number of rounds
        // small for large counts, while a short stream fails before the full count is allocated.
        bytes.resize(have + std::min(count - have, std::max(have, read_at_step)));
        KELU_TRY(caller_stream_read_exact(stream, writable_bytes(bytes, have)));
    }
    return bytes;
}

}  // namespace kelu::media_io

#include "kelu/media_io/span_writer.hpp"

#include <algorithm>
#include <span>
#include <vector>

namespace kelu::media_io {
namespace {

constexpr std::string_view edited_stream_bounds_text = "Edited stream exceeds 4 GiB";
constexpr std::string_view readback_failed_text = "Exact staged span readback failed";

std::unexpected<Error> failure(std::string_view text) {
    return fail(std::string(text));
}

// Copies `count` bytes at `from` to `to` through the buffer: the whole chunk is
// read before any of it is written, so source and destination may overlap.
Status move_chunk(const CallerStream& stream, std::uint64_t from, std::uint64_t to,
                  std::span<std::uint8_t> buffer) {
    KELU_TRY(caller_stream_seek(stream, SeekFromStart{from}));
    KELU_TRY(caller_stream_read_exact(stream, buffer));
    KELU_TRY(caller_stream_seek(stream, SeekFromStart{to}));
    KELU_TRY(caller_stream_write_all(stream, buffer));
    return {};
}

// Moves the tail [end, length) up by `growth` bytes, the last chunk first.
Status move_tail_backwards(const CallerStream& stream, std::uint64_t end, std::uint64_t length,
                           std::uint64_t growth, std::vector<std::uint8_t>& buffer) {
    std::uint64_t rest = length;
    while (rest > end) {
        const std::uint64_t count = std::min<std::uint64_t>(rest - end, buffer.size());
        rest -= count;
        KELU_TRY(move_chunk(stream, rest, rest + growth, std::span(buffer).first(count)));
    }
    return {};
}

// Moves the tail [end, length) down by `shrink` bytes, the chunk next to the span first.
Status move_tail_forwards(const CallerStream& stream, std::uint64_t end, std::uint64_t length,
                          std::uint64_t shrink, std::vector<std::uint8_t>& buffer) {
    for (std::uint64_t next = end; next < length;) {
        const std::uint64_t count = std::min<std::uint64_t>(length - next, buffer.size());
        KELU_TRY(move_chunk(stream, next, next - shrink, std::span(buffer).first(count)));
        next += count;
    }
    return {};
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Status resize_stream_span(const CallerStream& stream, std::uint64_t offset,
                          std::uint64_t old_length, std::uint64_t new_length) {
    KELU_TRY_ASSIGN(const std::uint64_t length, caller_stream_reported_length(stream));
    if (length > max_staged_stream_bytes || offset > length || old_length > length - offset ||
        new_length > max_span_bytes) {
        return failure(span_bounds_text);
    }
    const std::uint64_t end = offset + old_length;
    const std::uint64_t new_stream_length = length - old_length + new_length;
    if (new_stream_length > max_staged_stream_bytes) return failure(edited_stream_bounds_text);
    if (new_length == old_length) return {};

    // No larger than the tail: a small file's edit should not touch a whole chunk's memory.
    std::vector<std::uint8_t> buffer(std::min(span_move_chunk_bytes, length - end));
    if (new_length > old_length) {
        if (!stream.writable) return failure(read_only_stream_text);
        KELU_TRY(caller_stream_set_len(stream, new_stream_length));
        return move_tail_backwards(stream, end, length, new_length - old_length, buffer);
    }
    KELU_TRY(move_tail_forwards(stream, end, length, old_length - new_length, buffer));
    return caller_stream_set_len(stream, new_stream_length);
}

Status replace_stream_span(const CallerStream& stream, std::uint64_t offset,
                           std::uint64_t old_length, std::string_view new_bytes) {
    KELU_TRY(resize_stream_span(stream, offset, old_length, new_bytes.size()));
    KELU_TRY(caller_stream_seek(stream, SeekFromStart{offset}));
    KELU_TRY(caller_stream_write_all(stream, bytes_of(new_bytes)));
    KELU_TRY(caller_stream_flush(stream));

    KELU_TRY(caller_stream_seek(stream, SeekFromStart{offset}));
    std::vector<std::uint8_t> readback(new_bytes.size());
    KELU_TRY(caller_stream_read_exact(stream, readback));
    if (!std::ranges::equal(readback, bytes_of(new_bytes))) return failure(readback_failed_text);
    return {};
}

}  // namespace kelu::media_io

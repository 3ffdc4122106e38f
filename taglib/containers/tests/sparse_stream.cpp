/*
 * Serves reads of a long, mostly zero stream from a few stored regions, through one callback that
 * picks its action by op number. Op 0 reads at the current position, op 2 moves it and op 3 gives
 * the length. Position lives in the SparseStream behind the context pointer, so that object must
 * outlive the stream.
 */
#include "sparse_stream.hpp"

#include <algorithm>
#include <cstring>

namespace kelu::test {
namespace {

std::int64_t read(SparseStream& host, std::uint8_t* buffer, std::int64_t count) {
    if (count < 0 || host.position >= host.length) return 0;
    const std::uint64_t placed =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(count), host.length - host.position);
    std::memset(buffer, 0, placed);
    const std::uint64_t end = host.position + placed;
    for (const auto& [start, bytes] : host.regions) {
        // With position 100 and 50 bytes placed, a 30-byte region at 140 gives from 140 and to
        // 150: its first 10 bytes land at buffer + 40, over the zeros.
        const std::uint64_t from = std::max(start, host.position);
        const std::uint64_t to = std::min(start + bytes.size(), end);
        if (from < to)
            std::memcpy(buffer + (from - host.position), bytes.data() + (from - start), to - from);
    }
    host.position = end;
    return static_cast<std::int64_t>(placed);
}

}  // namespace

std::int64_t SparseStream::sparse_stream_callback(void* context, std::int32_t op,
                                                  std::int64_t offset, std::uint8_t* buffer,
                                                  std::int64_t length_or_whence) {
    auto& host = *static_cast<SparseStream*>(context);
    switch (op) {
        case 0:
            return read(host, buffer, length_or_whence);
        case 2: {
            // Here 1 counts from the end and values other than 0 and 1 from the current position,
            // unlike SEEK_CUR and SEEK_END.
            const std::int64_t base = length_or_whence == 0 ? 0
                                      : length_or_whence == 1
                                          ? static_cast<std::int64_t>(host.length)
                                          : static_cast<std::int64_t>(host.position);
            // A target before the start leaves the position unchanged; one past the end is
            // accepted, and reads there give 0.
            if (base + offset < 0) return -1;
            host.position = static_cast<std::uint64_t>(base + offset);
            return static_cast<std::int64_t>(host.position);
        }
        case 3:
            return static_cast<std::int64_t>(host.length);
        case 5:
            return 0;
        default:
            return -1;
    }
}

}  // namespace kelu::test

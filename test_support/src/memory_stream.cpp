/*
 * Acts as the host side of a caller stream, with a string in memory as the file. Each callback
 * gets a number, may be answered by the intercept hook or a planned failure, and otherwise goes to
 * read, write, seek or another operation on the shared data and position. Every call is logged
 * with its answer, so tests can check the traffic afterwards.
 */
#include "kelu/test_support/memory_stream.hpp"

#include <algorithm>
#include <cstring>

namespace kelu::test {
namespace {

std::int64_t size_of(const std::string& data) {
    return static_cast<std::int64_t>(data.size());
}

std::int64_t read(MemoryStream& host, std::uint8_t* buffer, std::int64_t count) {
    if (count < 0 || (buffer == nullptr && count > 0)) return -1;
    std::uint64_t wanted = static_cast<std::uint64_t>(count);
    // A value of zero means no limit; otherwise one call delivers at most this many bytes, even
    // when more are there.
    if (host.short_reads > 0) wanted = std::min(wanted, host.short_reads);
    // Has to precede the subtraction below, which would wrap around for a position past the end.
    if (host.position >= host.data.size()) return 0;
    const std::uint64_t placed = std::min<std::uint64_t>(wanted, host.data.size() - host.position);
    if (placed > 0) std::memcpy(buffer, host.data.data() + host.position, placed);
    host.position += placed;
    return static_cast<std::int64_t>(placed);
}

std::int64_t write(MemoryStream& host, const std::uint8_t* buffer, std::int64_t count) {
    if (count < 0 || (buffer == nullptr && count > 0)) return -1;
    // Reports full success but stores nothing and leaves the position alone.
    if (host.lying_writes) return count;
    const auto bytes = static_cast<std::uint64_t>(count);
    // Writing past the end fills the gap with zeros: 4 bytes of data, position 6 and 2 new bytes
    // give a size of 8.
    if (host.data.size() < host.position + bytes) host.data.resize(host.position + bytes);
    if (bytes > 0) std::memcpy(host.data.data() + host.position, buffer, bytes);
    host.position += bytes;
    return count;
}

// Here 1 means the end and 2 the current position, the reverse of SEEK_CUR and SEEK_END in stdio.
// A refused seek leaves the position as it was.
std::int64_t seek(MemoryStream& host, std::int64_t offset, std::int64_t whence) {
    std::int64_t base = 0;
    if (whence == 0) {
        if (offset < 0) return -1;
    } else if (whence == 1) {
        base = size_of(host.data);
    } else if (whence == 2) {
        base = static_cast<std::int64_t>(host.position);
    } else {
        return -1;
    }
    const std::int64_t target = base + offset;
    if (target < 0) return -1;
    host.position = static_cast<std::uint64_t>(target);
    // Without clamping the position may lie past the end. With it, the answer tells where the
    // position really landed.
    if (host.clamp_seeks) host.position = std::min<std::uint64_t>(host.position, host.data.size());
    return static_cast<std::int64_t>(host.position);
}

std::int64_t perform(MemoryStream& host, std::int32_t op, std::int64_t offset, std::uint8_t* buffer,
                     std::int64_t length_or_whence) {
    switch (op) {
        case 0:
            return read(host, buffer, length_or_whence);
        case 1:
            return write(host, buffer, length_or_whence);
        case 2:
            return seek(host, offset, length_or_whence);
        case 3:
            // A fake length changes this answer only; reads still end at the real data.
            return host.fake_length ? *host.fake_length : size_of(host.data);
        case 4:
            if (offset < 0) return -1;
            host.data.resize(static_cast<std::size_t>(offset));
            return 0;
        case 5:
            return 0;
        default:
            return -1;
    }
}

}  // namespace

media_io::CallerStream MemoryStream::stream(bool writable) {
    // The stream carries a pointer to this object, which must neither move nor be destroyed while
    // it is in use.
    return media_io::CallerStream{memory_stream_callback, this, writable};
}

std::size_t MemoryStream::count(media_io::CallerStreamOp op) const {
    return static_cast<std::size_t>(std::ranges::count_if(
        calls, [op](const StreamCall& call) { return call.op == static_cast<std::int32_t>(op); }));
}

std::int64_t memory_stream_callback(void* context, std::int32_t op, std::int64_t offset,
                                    std::uint8_t* buffer, std::int64_t length_or_whence) {
    auto& host = *static_cast<MemoryStream*>(context);
    StreamCall call{op, offset, length_or_whence, 0};
    // Numbers start at 1, so a fail_call of 0 fails nothing.
    const std::uint64_t number = host.calls.size() + 1;
    std::optional<std::int64_t> answer;
    if (host.intercept) answer = host.intercept(number, call);
    // The hook's answer takes precedence over fail_call. In both cases perform is skipped, so data
    // and position are not touched here.
    if (!answer && number == host.fail_call) answer = -1;
    call.answer = answer ? *answer : perform(host, op, offset, buffer, length_or_whence);
    host.calls.push_back(call);
    return call.answer;
}

}  // namespace kelu::test

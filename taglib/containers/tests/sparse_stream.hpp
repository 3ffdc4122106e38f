// A read-only host for streams far larger than a test can hold: the stream
// is `length` bytes long, holds the given regions and reads as zeros
// everywhere else. Writes and length changes fail.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "kelu/media_io/caller_stream.hpp"

namespace kelu::test {

struct SparseStream {
    std::uint64_t length = 0;
    std::map<std::uint64_t, std::string> regions;  // by offset; they do not overlap
    std::uint64_t position = 0;

    media_io::CallerStream stream(bool writable = false) {
        return {sparse_stream_callback, this, writable};
    }

    static std::int64_t sparse_stream_callback(void* context, std::int32_t op, std::int64_t offset,
                                               std::uint8_t* buffer, std::int64_t length_or_whence);
};

}  // namespace kelu::test

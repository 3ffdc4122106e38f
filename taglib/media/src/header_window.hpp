// Small reads at rising offsets served from one buffered window, for the
// walks over chunk and block headers: a list of many small entries then
// costs a few stream calls per window, not two per header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"

namespace kelu::media {

// Up to `count` bytes from `offset`, no further than `length` (the host's
// length of the stream): fewer only where the stream ends; stream failures
// give their text.
Result<std::string> read_stream_window(const media_io::CallerStream& stream, std::uint64_t offset,
                                       std::size_t count, std::uint64_t length);

class HeaderWindow {
public:
    // `length` is the host's length of the stream; nothing at or past it is read.
    HeaderWindow(const media_io::CallerStream& stream, std::uint64_t length)
        : stream_(stream), length_(length) {}

    // `count` bytes at `offset`, which must lie inside the length. A window
    // that does not hold them is read anew from `offset`: up to 4,096 bytes,
    // no further than the length. Fewer bytes than `count` arriving fails with
    // "failed to fill whole buffer"; stream failures give their text.
    Result<std::string_view> read(std::uint64_t offset, std::size_t count);

private:
    media_io::CallerStream stream_;
    std::uint64_t length_ = 0;
    std::uint64_t start_ = 0;
    std::string bytes_;
};

}  // namespace kelu::media

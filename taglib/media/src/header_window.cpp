#include "header_window.hpp"

#include <algorithm>
#include <span>

namespace kelu::media {
namespace {

constexpr std::size_t window_bytes = 4096;

}  // namespace

Result<std::string_view> HeaderWindow::read(std::uint64_t offset, std::size_t count) {
    const bool held = offset >= start_ && offset - start_ <= bytes_.size() &&
                      count <= bytes_.size() - (offset - start_);
    if (!held) {
        const std::uint64_t room = offset < length_ ? length_ - offset : 0;
        bytes_.resize(
            static_cast<std::size_t>(std::min<std::uint64_t>(std::max(count, window_bytes), room)));
        start_ = offset;
        KELU_TRY(media_io::caller_stream_seek(stream_, media_io::SeekFromStart{offset}));
        KELU_TRY_ASSIGN(
            const std::size_t placed,
            media_io::caller_stream_read_up_to(
                stream_, std::span(reinterpret_cast<std::uint8_t*>(bytes_.data()), bytes_.size())));
        bytes_.resize(placed);
        if (placed < count) return fail(std::string(media_io::short_read_text));
    }
    return std::string_view(bytes_).substr(static_cast<std::size_t>(offset - start_), count);
}

}  // namespace kelu::media

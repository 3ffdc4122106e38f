/*
 * Serves small reads at chosen offsets from one buffered stretch of a stream, so that neighbouring
 * reads need no new seek. HeaderWindow::read reloads through read_stream_window when the buffer
 * does not cover the request. The loader may return fewer bytes than asked; read turns that into a
 * failure.
 */
#include "header_window.hpp"

#include <algorithm>
#include <span>

namespace kelu::media {
namespace {

constexpr std::size_t window_bytes = 4096;

}  // namespace

Result<std::string> read_stream_window(const media_io::CallerStream& stream, std::uint64_t offset,
                                       std::size_t count, std::uint64_t length) {
    if (offset >= length) return std::string();
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(count, length - offset)),
                      '\0');
    KELU_TRY(media_io::caller_stream_seek(stream, media_io::SeekFromStart{offset}));
    KELU_TRY_ASSIGN(
        const std::size_t placed,
        media_io::caller_stream_read_up_to(
            stream, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size())));
    bytes.resize(placed);
    return bytes;
}

Result<std::string_view> HeaderWindow::read(std::uint64_t offset, std::size_t count) {
    // The comparisons run in this order so that no unsigned subtraction wraps. With 4096 bytes
    // held from 1000, 96 bytes at 5000 fit exactly; 97 cause a reload.
    const bool held = offset >= start_ && offset - start_ <= bytes_.size() &&
                      count <= bytes_.size() - (offset - start_);
    if (!held) {
        KELU_TRY_ASSIGN(
            bytes_, read_stream_window(stream_, offset, std::max(count, window_bytes), length_));
        start_ = offset;
        if (bytes_.size() < count) return fail(std::string(media_io::short_read_text));
    }
    return std::string_view(bytes_).substr(static_cast<std::size_t>(offset - start_), count);
}

}  // namespace kelu::media

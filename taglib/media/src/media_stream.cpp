/*
 * Lets TagLib read and write through the host's stream callbacks. TagLib's stream methods cannot
 * return an error, so a failed host call is handed to keep, and from then on the methods that
 * touch the stream return at once with an empty or zero result. Whoever drives TagLib must ask
 * status() afterwards to tell a failure from a short or empty file.
 */
#include "media_stream.hpp"

#include <algorithm>
#include <span>

#include "kelu/media_io/span_writer.hpp"

namespace kelu::media {
namespace {

// A block grows by at most this much ahead of the bytes that arrived, so that a
// count taken from hostile bytes costs little on a short stream.
constexpr unsigned long read_step = 65536;

std::span<const std::uint8_t> bytes_of(const TagLib::ByteVector& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
}

}  // namespace

TagLib::FileName MediaStream::name() const {
    return "";
}

Status MediaStream::status() const {
    if (failure_) return std::unexpected(*failure_);
    return {};
}

TagLib::ByteVector MediaStream::readBlock(unsigned long length) {
    if (failed()) return {};
    if (length > max_media_read_bytes) {
        keep(Status(fail(std::string(media_read_limit_text))));
        return {};
    }
    TagLib::ByteVector block;
    unsigned long placed = 0;
    while (placed < length) {
        // Each round asks for as many bytes as have already arrived, but at least 65536. A request
        // for 300000 grows the block to 65536, 131072, 262144 and then 300000.
        block.resize(static_cast<unsigned int>(
            placed + std::min(length - placed, std::max(placed, read_step))));
        // The span is taken anew each round, because resize may move the buffer.
        const std::span<std::uint8_t> rest(reinterpret_cast<std::uint8_t*>(block.data()) + placed,
                                           block.size() - placed);
        const auto count = media_io::caller_stream_read_up_to(stream_, rest);
        if (!keep(count)) return {};
        placed += *count;
        if (*count < rest.size()) break;
    }
    // Cuts off the part of the last step that the stream did not fill.
    block.resize(static_cast<unsigned int>(placed));
    return block;
}

void MediaStream::writeBlock(const TagLib::ByteVector& data) {
    if (failed()) return;
    keep(media_io::caller_stream_write_all(stream_, bytes_of(data)));
}

void MediaStream::insert(const TagLib::ByteVector& data, unsigned long start,
                         unsigned long replace) {
    if (failed()) return;
    // The span is resized first, so that the bytes after it move to their new place. Writing
    // longer data first would overwrite them.
    if (!keep(media_io::resize_stream_span(stream_, start, replace, data.size()))) return;
    if (!keep(media_io::caller_stream_seek(stream_, media_io::SeekFromStart{start}))) return;
    keep(media_io::caller_stream_write_all(stream_, bytes_of(data)));
}

void MediaStream::removeBlock(unsigned long start, unsigned long length) {
    if (failed()) return;
    keep(media_io::resize_stream_span(stream_, start, length, 0));
}

bool MediaStream::readOnly() const {
    return !stream_.writable;
}

// Stays true even after a failure, which is reported through status() alone.
bool MediaStream::isOpen() const {
    return true;
}

void MediaStream::seek(long offset, Position p) {
    if (failed()) return;
    // TagLib counts Current before End; the host counts end as 1 and current as 2.
    if (offset >= 0) {
        const auto target = static_cast<std::uint64_t>(offset);
        switch (p) {
            case Beginning:
                keep(media_io::caller_stream_seek(stream_, media_io::SeekFromStart{target}));
                return;
            case Current:
                keep(media_io::caller_stream_seek(stream_, media_io::SeekFromCurrent{offset}));
                return;
            case End:
                keep(media_io::caller_stream_seek(stream_, media_io::SeekFromEnd{offset}));
                return;
        }
        return;
    }
    // A negative offset from the beginning leaves the position alone and records no failure.
    if (p == Beginning) return;
    // A step backwards is turned into an absolute offset. With a length of 1000, End and -128 give
    // back = 128 and a seek to 872; a step of 1001 would pass the start and is ignored.
    const auto base = p == Current ? media_io::caller_stream_position(stream_)
                                   : media_io::caller_stream_length_by_seeking(stream_);
    if (!keep(base)) return;
    const auto back = static_cast<std::uint64_t>(-(offset + 1)) + 1;  // |offset| without overflow
    if (back > *base) return;
    keep(media_io::caller_stream_seek(stream_, media_io::SeekFromStart{*base - back}));
}

void MediaStream::clear() {}

long MediaStream::tell() const {
    if (failed()) return 0;
    const auto position = media_io::caller_stream_position(stream_);
    if (!keep(position)) return 0;
    return static_cast<long>(*position);
}

long MediaStream::length() {
    if (failed()) return 0;
    const auto length = media_io::caller_stream_length_by_seeking(stream_);
    if (!keep(length)) return 0;
    return static_cast<long>(*length);
}

void MediaStream::truncate(long length) {
    if (failed()) return;
    // Checked before the cast, which would turn -1 into an enormous unsigned length.
    if (length < 0) {
        keep(Status(fail(std::string(negative_length_text))));
        return;
    }
    keep(media_io::caller_stream_set_len(stream_, static_cast<std::uint64_t>(length)));
}

}  // namespace kelu::media

/*
 * Finds the APE tag at the end of a stream by working backwards: first whether an ID3v1 tag closes
 * the stream, then whether a footer ends where that tag begins, then the tag itself. One tail read
 * serves both tests, and a second read happens only when a footer is found. Without a footer the
 * result is an empty tag of size 0 placed at the end of the audio side.
 */
#include "ape_trailer.hpp"

#include <algorithm>
#include <string>

#include "ape_codec.hpp"

namespace kelu::media {
namespace {

// The tag whose footer ends at `end`: header (when the footer announces one)
// and items in one read.
Status read_tag_before(const media_io::CallerStream& stream, std::uint64_t end,
                       std::string_view footer_bytes, ApeTrailer& trailer) {
    KELU_TRY_ASSIGN(const ApeFooter footer, parse_ape_footer(footer_bytes, end));
    // The footer's size counts the items and the footer but not the header. With end 1000, size
    // 232 and a header, the items start at 768, ape_offset is 736 and ape_size 264.
    const std::uint64_t items_start = end - footer.size;
    const std::uint64_t header_bytes = footer.has_header() ? ape_footer_bytes : 0;
    // Guards the unsigned subtraction below, which would wrap when the header has no room.
    if (items_start < header_bytes) return fail("Missing APEv2 header");
    trailer.ape_offset = items_start - header_bytes;
    trailer.ape_size = end - trailer.ape_offset;
    // Leaves out the footer, which the caller already holds: 232 bytes in the example above.
    KELU_TRY_ASSIGN(const std::string bytes,
                    media_io::caller_stream_read_at(stream, trailer.ape_offset,
                                                    trailer.ape_size - ape_footer_bytes));
    const std::string_view tag = bytes;
    if (footer.has_header())
        KELU_TRY(check_ape_header(tag.substr(0, ape_footer_bytes), footer_bytes));
    KELU_TRY_ASSIGN(trailer.tag.items,
                    parse_ape_items(tag.substr(header_bytes), footer.item_count));
    trailer.tag.read_only = footer.read_only();
    return {};
}

}  // namespace

Result<ApeTrailer> find_ape_trailer(const media_io::CallerStream& stream, std::uint64_t length,
                                    std::optional<std::uint64_t> audio_end) {
    // The last bytes hold the ID3v1 tag and the footer before it, or the footer alone.
    const std::uint64_t tail_start = length - std::min(length, id3v1_tag_bytes + ape_footer_bytes);
    KELU_TRY_ASSIGN(const std::string tail,
                    media_io::caller_stream_read_at(stream, tail_start,
                                                    static_cast<std::size_t>(length - tail_start)));
    ApeTrailer trailer;
    if (length >= id3v1_tag_bytes) {
        const std::uint64_t id3v1_start = length - id3v1_tag_bytes;
        trailer.id3v1_present =
            std::string_view(tail).substr(id3v1_start - tail_start, 3) == "TAG" &&
            !(audio_end && id3v1_start < *audio_end);
    }
    const std::uint64_t end = trailer.id3v1_present ? length - id3v1_tag_bytes : length;
    // Set before the early returns, so a stream without a tag still reports where one would go,
    // ahead of any ID3v1 tag.
    trailer.ape_offset = end;
    if (end < ape_footer_bytes) return trailer;
    // For 1000 bytes the tail starts at 840, so the footer is sought at tail position 0 with an
    // ID3v1 tag and at 128 without.
    const std::string_view footer =
        std::string_view(tail).substr(end - ape_footer_bytes - tail_start, ape_footer_bytes);
    if (!is_ape_footer(footer)) return trailer;
    KELU_TRY(read_tag_before(stream, end, footer, trailer));
    return trailer;
}

}  // namespace kelu::media

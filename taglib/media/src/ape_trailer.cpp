#include "ape_trailer.hpp"

#include "ape_codec.hpp"

namespace kelu::media {
namespace {

Result<bool> ends_in_id3v1(const CallerStream& stream, std::uint64_t length,
                           std::optional<std::uint64_t> audio_end) {
    if (length < id3v1_tag_bytes) return false;
    const std::uint64_t start = length - id3v1_tag_bytes;
    KELU_TRY_ASSIGN(const std::string magic, caller_stream_read_at(stream, start, 3));
    if (magic != "TAG") return false;
    return !(audio_end && start < *audio_end);
}

// The tag whose footer ends at `end`.
Status read_tag_before(const CallerStream& stream, std::uint64_t end,
                       const std::string& footer_bytes, ApeTrailer& trailer) {
    KELU_TRY_ASSIGN(const ApeFooter footer, parse_ape_footer(footer_bytes, end));
    const std::uint64_t items_start = end - footer.size;
    KELU_TRY_ASSIGN(const std::string region,
                    caller_stream_read_at(stream, items_start, footer.size - ape_footer_bytes));
    trailer.ape_offset = items_start;
    if (footer.has_header()) {
        if (items_start < ape_footer_bytes) return fail("Missing APEv2 header");
        trailer.ape_offset = items_start - ape_footer_bytes;
        KELU_TRY_ASSIGN(const std::string header,
                        caller_stream_read_at(stream, trailer.ape_offset, ape_footer_bytes));
        KELU_TRY(check_ape_header(header, footer_bytes));
    }
    trailer.ape_size = end - trailer.ape_offset;
    KELU_TRY_ASSIGN(trailer.tag.items, parse_ape_items(region, footer.item_count));
    trailer.tag.read_only = footer.read_only();
    return {};
}

}  // namespace

Result<ApeTrailer> find_ape_trailer(const CallerStream& stream, std::uint64_t length,
                                    std::optional<std::uint64_t> audio_end) {
    ApeTrailer trailer;
    KELU_TRY_ASSIGN(trailer.id3v1_present, ends_in_id3v1(stream, length, audio_end));
    const std::uint64_t end = trailer.id3v1_present ? length - id3v1_tag_bytes : length;
    trailer.ape_offset = end;
    if (end < ape_footer_bytes) return trailer;
    KELU_TRY_ASSIGN(const std::string footer,
                    caller_stream_read_at(stream, end - ape_footer_bytes, ape_footer_bytes));
    if (!is_ape_footer(footer)) return trailer;
    KELU_TRY(read_tag_before(stream, end, footer, trailer));
    return trailer;
}

}  // namespace kelu::media

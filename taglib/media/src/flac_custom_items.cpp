#include "flac_custom_items.hpp"

#include <array>

#include "flac_blocks.hpp"
#include "generic_report.hpp"
#include "header_window.hpp"
#include "kelu/byte_reader.hpp"
#include "kelu/text.hpp"
#include "vorbis_comments.hpp"

namespace kelu::media {
namespace {

// The bytes of a picture block read for the fields before its data; a block
// whose fields need more is left to the whole path.
constexpr std::size_t picture_head_bytes = 4096;

// The size of a picture block's data, as parse_flac_picture reads the
// fields before it; none for a block it would refuse or whose fields lie
// beyond the bytes read.
Result<std::optional<std::uint64_t>> picture_data_size(const media_io::CallerStream& stream,
                                                       const FlacBlock& block) {
    const std::size_t head = std::min<std::size_t>(block.length, picture_head_bytes);
    KELU_TRY_ASSIGN(const std::string bytes,
                    media_io::caller_stream_read_at(stream, block.body_offset(), head));
    ByteReader reader(bytes);
    reader.u32be();
    const std::string_view mime = reader.take(reader.u32be());
    const std::string_view description = reader.take(reader.u32be());
    reader.skip(16);
    const std::uint64_t data = reader.u32be();
    if (!reader.ok() || !is_valid_utf8(mime) || !is_valid_utf8(description) ||
        data > block.length - reader.position()) {
        return std::nullopt;
    }
    return data;
}

// The next block's header, or none where the plain layout ends otherwise
// than at a block flagged last. A stream of more blocks than the walks take
// is no plain layout either: the whole path refuses it.
Result<std::optional<FlacBlock>> plain_block(HeaderWindow& window, std::uint64_t offset,
                                             std::uint64_t length, std::uint32_t count) {
    if (length - offset < flac_block_header_bytes || count > max_flac_blocks) return std::nullopt;
    KELU_TRY_ASSIGN(const std::string_view header, window.read(offset, flac_block_header_bytes));
    const FlacBlock block = decode_flac_block_header(header, offset);
    if ((count == 1 && block.type != flac_streaminfo_block) || block.length == 0 ||
        block.type == flac_invalid_block || block.length > length - block.body_offset()) {
        return std::nullopt;
    }
    return block;
}

}  // namespace

Result<std::optional<JsonValue>> plain_flac_custom_items(const media_io::CallerStream& stream) {
    KELU_TRY_ASSIGN(const std::uint64_t length, media_io::caller_stream_reported_length(stream));
    if (length < 4) return std::nullopt;
    KELU_TRY(media_io::caller_stream_rewind(stream));
    std::array<std::uint8_t, 4> marker{};
    KELU_TRY(media_io::caller_stream_read_exact(stream, marker));
    if (std::string_view(reinterpret_cast<const char*>(marker.data()), marker.size()) != "fLaC")
        return std::nullopt;
    std::optional<VorbisCommentList> list;
    std::size_t pictures = 0;
    std::uint64_t picture_bytes = 0;
    HeaderWindow window(stream, length);
    std::uint64_t offset = 4;
    bool last = false;
    for (std::uint32_t count = 1; !last; ++count) {
        KELU_TRY_ASSIGN(const std::optional<FlacBlock> block,
                        plain_block(window, offset, length, count));
        if (!block) return std::nullopt;
        if (block->type == flac_vorbis_comment_block && !list) {
            KELU_TRY_ASSIGN(
                const std::string body,
                media_io::caller_stream_read_at(stream, block->body_offset(), block->length));
            auto parsed = parse_vorbis_comment_block(body);
            if (!parsed) return std::nullopt;
            list = std::move(*parsed);
            pictures += list->pictures.size();
            for (const VorbisPicture& picture : list->pictures)
                picture_bytes += picture.picture.data.size();
        } else if (block->type == flac_picture_block) {
            KELU_TRY_ASSIGN(const std::optional<std::uint64_t> size,
                            picture_data_size(stream, *block));
            if (!size) return std::nullopt;
            ++pictures;
            picture_bytes += *size;
        }
        last = block->last;
        offset = block->body_offset() + block->length;
    }
    if (!list && pictures == 0) return std::nullopt;
    const std::vector<VorbisComment> none;
    KELU_TRY_ASSIGN(JsonValue report, vorbis_custom_items_report(list ? list->comments : none,
                                                                 pictures, picture_bytes));
    return report;
}

}  // namespace kelu::media

#include "flac_save.hpp"

#include <string>

#include "flac_blocks.hpp"
#include "kelu/media_io/span_writer.hpp"
#include "vorbis_edits.hpp"
#include "vorbis_render.hpp"

namespace kelu::media {
namespace {

constexpr std::uint32_t preferred_padding_bytes = 1024;

// Blocks in the order they are written, each with its last-block flag clear.
struct BlockSequence {
    std::string bytes;
    std::optional<std::size_t> last_header;  // where the last block's header stands
    std::uint64_t count = 0;

    Status append(std::uint8_t type, std::string_view body) {
        if (body.size() > max_flac_block_bytes)
            return fail(std::string(vorbis_metadata_bounds_text));
        last_header = bytes.size();
        bytes += flac_block_header(type, false, static_cast<std::uint32_t>(body.size()));
        bytes += body;
        ++count;
        return {};
    }

    void append(const BlockSequence& other) {
        if (other.last_header) last_header = bytes.size() + *other.last_header;
        bytes += other.bytes;
        count += other.count;
    }
};

// The comment block and, when the pictures changed, the PICTURE blocks after it.
Result<BlockSequence> list_blocks(const VorbisCommentList& meant, bool pictures_changed) {
    BlockSequence blocks;
    KELU_TRY(blocks.append(flac_vorbis_comment_block, render_vorbis_comment_block(meant)));
    if (!pictures_changed) return blocks;
    for (const VorbisPicture& picture : meant.pictures)
        KELU_TRY(blocks.append(flac_picture_block, picture.stored));
    return blocks;
}

// The blocks of the stream with the list's in place of its own: the first
// block, then (when the stream has no comment block) the list's, then the rest.
struct NewBlocks {
    BlockSequence blocks;
    FlacMetadataSpan span;
};

Result<NewBlocks> new_blocks(const media_io::CallerStream& stream, const BlockSequence& list,
                             bool pictures_changed) {
    BlockSequence first;
    BlockSequence rest;
    bool list_placed = false;
    const auto visit = [&](const FlacBlock& block) -> Status {
        BlockSequence& into = first.last_header ? rest : first;
        if (block.type == flac_padding_block) return {};
        if (block.type == flac_vorbis_comment_block && !list_placed) {
            into.append(list);
            list_placed = true;
            return {};
        }
        if (block.type == flac_picture_block && pictures_changed) return {};
        KELU_TRY_ASSIGN(const std::string body,
                        media_io::caller_stream_read_at(stream, block.body_offset(), block.length));
        KELU_TRY(into.append(block.type, body));
        if (first.bytes.size() + rest.bytes.size() > media_io::max_span_bytes)
            return fail(std::string(media_io::span_bounds_text));
        return {};
    };
    KELU_TRY_ASSIGN(const FlacMetadataSpan span, walk_flac_blocks(stream, visit));
    if (!list_placed) first.append(list);
    first.append(rest);
    return NewBlocks{std::move(first), span};
}

// In the old space when the blocks fill it or leave room for a PADDING block
// (of what a block may hold); else with the preferred padding.
Status add_padding(BlockSequence& blocks, std::uint64_t old_size) {
    const std::uint64_t size = blocks.bytes.size();
    if (size == old_size) return {};
    const bool fits = size + flac_block_header_bytes <= old_size &&
                      old_size - size - flac_block_header_bytes <= max_flac_block_bytes;
    const std::uint64_t padding =
        fits ? old_size - size - flac_block_header_bytes : preferred_padding_bytes;
    return blocks.append(flac_padding_block, std::string(static_cast<std::size_t>(padding), '\0'));
}

}  // namespace

Status save_flac_comments(const media_io::CallerStream& stream, const VorbisCommentList& before,
                          VorbisCommentList& meant) {
    const bool pictures_changed = meant.pictures != before.pictures;
    if (pictures_changed) {
        for (VorbisPicture& picture : meant.pictures) picture.stored_key.clear();
    }
    meant.present = true;
    KELU_TRY_ASSIGN(const BlockSequence list, list_blocks(meant, pictures_changed));
    KELU_TRY_ASSIGN(NewBlocks written, new_blocks(stream, list, pictures_changed));
    KELU_TRY(add_padding(written.blocks, written.span.end - written.span.begin));
    // Past the bound every later read of the stream, this edit's read-back
    // first, would refuse it.
    if (written.blocks.count > max_flac_blocks) return fail(std::string(flac_block_limit_text));
    written.blocks.bytes[*written.blocks.last_header] |= static_cast<char>(0x80);
    return media_io::replace_stream_span(
        stream, written.span.begin, written.span.end - written.span.begin, written.blocks.bytes);
}

}  // namespace kelu::media

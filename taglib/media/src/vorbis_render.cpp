/*
 * Turns a comment list or a picture into the bytes a file stores. The two formats differ in byte
 * order: lengths in a comment block are little-endian, those in a FLAC picture structure
 * big-endian. A picture held in a comment passes through both, since its big-endian structure is
 * wrapped in Base64 as the value of an entry.
 */
#include "vorbis_render.hpp"

#include <algorithm>

#include "kelu/base64.hpp"
#include "kelu/bytes.hpp"

namespace kelu::media {
namespace {

// The length counts the "=" as well: key "TITLE" with value "abc" gives 5 + 1 + 3 = 9.
void append_entry(std::string& block, std::string_view key, std::string_view value) {
    append_le32(block, static_cast<std::uint32_t>(key.size() + 1 + value.size()));
    block += key;
    block.push_back('=');
    block += value;
}

void append_sized(std::string& out, std::string_view bytes) {
    append_be32(out, static_cast<std::uint32_t>(bytes.size()));
    out += bytes;
}

}  // namespace

std::string render_vorbis_comment_block(const VorbisCommentList& list) {
    const auto in_comment = [](const VorbisPicture& picture) {
        return !picture.stored_key.empty();
    };
    std::string block;
    append_le32(block, static_cast<std::uint32_t>(list.vendor.size()));
    block += list.vendor;
    const auto pictures = std::ranges::count_if(list.pictures, in_comment);
    // The count must match the entries written below: 3 comments and 2 pictures, one of them
    // without a stored key, give 4.
    append_le32(block, static_cast<std::uint32_t>(list.comments.size() + pictures));
    for (const VorbisComment& comment : list.comments)
        append_entry(block, comment.key, comment.value);
    for (const VorbisPicture& picture : list.pictures) {
        // The stored structure is encoded as it is, not rendered again from the picture's fields,
        // so a kept picture does not change.
        if (in_comment(picture))
            append_entry(block, picture.stored_key, base64_encode(picture.stored));
    }
    // The tail has no length of its own, so it must come last.
    block += list.tail;
    return block;
}

std::string render_flac_picture(const TagPicture& picture, const PictureInfo& info) {
    std::string bytes;
    append_be32(bytes, picture.type);
    append_sized(bytes, picture.mime);
    append_sized(bytes, picture.description);
    for (const std::uint32_t number : {info.width, info.height, info.depth, info.colors})
        append_be32(bytes, number);
    append_sized(bytes, picture.data);
    return bytes;
}

}  // namespace kelu::media

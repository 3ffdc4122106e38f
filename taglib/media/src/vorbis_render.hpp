// The bytes of a Vorbis comment list, as FLAC metadata blocks and Ogg comment
// packets store them: the inverse of parse_vorbis_comment_block and
// parse_flac_picture.
#pragma once

#include <string>

#include "vorbis_comments.hpp"

namespace kelu::media {

// The comment block: the vendor's length and bytes, the number of entries,
// each entry's length and "KEY=value", then the list's tail. The comments
// come first; each picture stored in a comment (one with a stored key)
// follows them as that comment, holding its stored structure in Base64.
// Pictures without a stored key belong to PICTURE blocks and are left out.
std::string render_vorbis_comment_block(const VorbisCommentList& list);

// A FLAC picture structure: type, MIME text, description, width, height,
// depth, colours and the data, each length and number 32-bit big-endian.
std::string render_flac_picture(const TagPicture& picture, const PictureInfo& info);

}  // namespace kelu::media

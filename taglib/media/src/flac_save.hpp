// The FLAC metadata block writer: the comment list goes into the stream's
// own blocks, and every block that holds no comment, picture or padding
// (STREAMINFO, SEEKTABLE, APPLICATION, CUESHEET, ...) stays in its order,
// byte for byte.
#pragma once

#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"
#include "vorbis_comments.hpp"

namespace kelu::media {

// Writes `meant` over the blocks of the FLAC stream whose list, as read, is
// `before`. The first VORBIS_COMMENT block is rebuilt where it stands (right
// after the first block when there is none); PADDING blocks give way to one
// at the end. When the pictures are those of `before` every PICTURE block
// stays where it is; otherwise they all give way to one PICTURE block per
// picture of `meant` right after the comment block, and `meant` is updated to
// say so (its pictures stored in blocks, the list present). The new blocks
// take the old blocks' space when they fit it exactly or leave room for a
// PADDING block; otherwise they are followed by 1,024 bytes of padding and
// the audio moves. Each block is checked against the 16,777,215 bytes a block
// may hold ("Vorbis metadata exceeds 16 MiB"), and the blocks against the
// 65,536 a stream may hold ("FLAC metadata exceeds 65536 blocks"), before
// anything is written.
Status save_flac_comments(const media_io::CallerStream& stream, const VorbisCommentList& before,
                          VorbisCommentList& meant);

}  // namespace kelu::media

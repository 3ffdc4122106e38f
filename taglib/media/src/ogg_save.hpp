// The comment packet of an Ogg Vorbis, Opus or Speex stream, rendered from a
// comment list and put in place by TagLib, which repaginates the stream.
#pragma once

#include "kelu/result.hpp"
#include "tagged_media.hpp"
#include "vorbis_comments.hpp"

namespace kelu::media {

// Renders the packet (the type's magic, then the comment block with every
// picture as a comment) and checks it against the 16 MiB a packet may hold
// ("Vorbis metadata exceeds 16 MiB") before anything is written. TagLib then
// replaces the second packet of the file it has read, rewriting the pages
// that held it and renumbering those behind; its format's own save, which
// would render TagLib's sorted comment model, is bypassed. A save TagLib
// refuses fails with "Ogg comment packet could not be saved".
Status save_ogg_comments(TaggedMedia& media, const VorbisCommentList& meant);

}  // namespace kelu::media

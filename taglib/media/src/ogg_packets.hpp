// An Ogg Vorbis, Opus or Speex stream as TagLib pages it, for an edit and its
// read back: the edit saves the comment packet we render through Ogg::File.
// The packet itself is read natively: TagLib's own classes for these formats
// would also parse it into their comment model (decoding every picture in
// it), which nothing here uses. An inspection pages the stream by our own
// walk instead (ogg_pages.hpp), which is held to this class's packet.
#pragma once

#include <taglib/oggfile.h>

#include "media_file_type.hpp"

namespace kelu::media {

// Valid exactly when TagLib's class of the type would be, after the same
// packet reads: Vorbis, a comment packet that begins "\x03vorbis"; Opus, an
// identification packet that begins "OpusHead" and a comment packet that
// begins "OpusTags"; Speex, an identification packet that begins "Speex   ".
// Any other type is never valid.
class OggPackets final : public TagLib::Ogg::File {
public:
    OggPackets(TagLib::IOStream* stream, MediaFileType type);

    TagLib::Tag* tag() const override { return nullptr; }
    TagLib::AudioProperties* audioProperties() const override { return nullptr; }

    // The comment packet as the stream held it when this was made (empty
    // when it was not valid), so that it is read once.
    const TagLib::ByteVector& comment_packet() const { return comment_packet_; }

private:
    TagLib::ByteVector comment_packet_;
};

}  // namespace kelu::media

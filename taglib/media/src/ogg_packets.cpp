#include "ogg_packets.hpp"

namespace kelu::media {

OggPackets::OggPackets(TagLib::IOStream* stream, MediaFileType type) : TagLib::Ogg::File(stream) {
    if (!isOpen()) return;
    switch (type) {
        case MediaFileType::Vorbis:
            setValid(packet(1).startsWith("\x03vorbis"));
            return;
        case MediaFileType::Opus:
            setValid(packet(0).startsWith("OpusHead") && packet(1).startsWith("OpusTags"));
            return;
        case MediaFileType::Speex:
            setValid(packet(0).startsWith("Speex   "));
            // TagLib's class reads the comment packet whatever it holds.
            if (isValid()) (void)packet(1);
            return;
        default:
            break;
    }
    setValid(false);
}

}  // namespace kelu::media

#include "ogg_packets.hpp"

namespace kelu::media {
namespace {

bool starts_with(const TagLib::ByteVector& packet, const char* magic) {
    return packet.startsWith(magic);
}

}  // namespace

OggPackets::OggPackets(TagLib::IOStream* stream, MediaFileType type) : TagLib::Ogg::File(stream) {
    if (!isOpen()) return;
    bool valid = false;
    switch (type) {
        case MediaFileType::Vorbis:
            comment_packet_ = packet(1);
            valid = starts_with(comment_packet_, "\x03vorbis");
            break;
        case MediaFileType::Opus:
            // TagLib's class reads the comment packet only after a good
            // identification packet.
            if (starts_with(packet(0), "OpusHead")) {
                comment_packet_ = packet(1);
                valid = starts_with(comment_packet_, "OpusTags");
            }
            break;
        case MediaFileType::Speex:
            // It reads the comment packet whatever that holds.
            if (starts_with(packet(0), "Speex   ")) {
                comment_packet_ = packet(1);
                valid = true;
            }
            break;
        default:
            break;
    }
    if (!valid) comment_packet_.clear();
    setValid(valid);
}

}  // namespace kelu::media

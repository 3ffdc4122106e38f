/*
 * Renders the whole packet in memory and bounds its size before TagLib is given it, so a wrong
 * container or an oversized packet is refused with the stream untouched.
 */
#include "ogg_save.hpp"

#include <taglib/oggfile.h>

#include <string>

#include "vorbis_edits.hpp"
#include "vorbis_render.hpp"

namespace kelu::media {

Status save_ogg_comments(TaggedMedia& media, const VorbisCommentList& meant) {
    auto* ogg = dynamic_cast<TagLib::Ogg::File*>(media.file.get());
    if (ogg == nullptr) return fail("Not a Vorbis-tagged container");
    std::string packet(ogg_comment_magic(media.type));
    packet += render_vorbis_comment_block(meant);
    if (packet.size() > max_vorbis_metadata_bytes)
        return fail(std::string(vorbis_metadata_bounds_text));

    const media_io::CallerStream& stream = media.io->caller_stream();
    KELU_TRY(media_io::caller_stream_rewind(stream));
    ogg->setPacket(1, TagLib::ByteVector(packet.data(), static_cast<unsigned int>(packet.size())));
    // Qualified: the format's own save would render the packet anew.
    const bool saved = ogg->TagLib::Ogg::File::save();
    // Asked before the save's own result, so that a stream failure gives its own text instead of
    // the general one below.
    KELU_TRY(media.io->status());
    if (!saved) return fail("Ogg comment packet could not be saved");
    return media_io::caller_stream_flush(stream);
}

}  // namespace kelu::media

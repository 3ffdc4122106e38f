/*
 * Opens a TagLib file over a caller stream. The chunk or block count comes first, for the types
 * that have one, then a rewind, then the class chosen by type is constructed over a MediaStream.
 * Construction already reads the file, so its outcome is judged right after it, the stream's
 * errors before TagLib's own verdict.
 */
#include "tagged_media.hpp"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

#include <string>

#include "flac_blocks.hpp"
#include "ogg_packets.hpp"
#include "riff_chunks.hpp"

namespace kelu::media {
namespace {

constexpr bool read_properties = false;

// TagLib holds every chunk of a form and every FLAC metadata block in memory
// before it looks at one; they are counted first, by a walk that goes on
// wherever TagLib's would.
Status check_tagged_media_bounds(const media_io::CallerStream& stream, MediaFileType type) {
    switch (type) {
        case MediaFileType::Aiff:
        case MediaFileType::Wav:
            return check_riff_chunk_count(stream);
        case MediaFileType::Flac:
            return check_flac_block_count(stream);
        default:
            return {};
    }
}

// TagLib's file classes do not take ownership of `io`: the caller keeps the stream alive for as
// long as the file. Null for a type without a class.
std::unique_ptr<TagLib::File> construct_file(TagLib::IOStream* io, MediaFileType type) {
    auto* frames = TagLib::ID3v2::FrameFactory::instance();
    switch (type) {
        case MediaFileType::Aac:
        case MediaFileType::Mpeg:
            return std::make_unique<TagLib::MPEG::File>(io, frames, read_properties);
        case MediaFileType::Aiff:
            return std::make_unique<TagLib::RIFF::AIFF::File>(io, read_properties);
        case MediaFileType::Ape:
            return std::make_unique<TagLib::APE::File>(io, read_properties);
        case MediaFileType::Flac:
            return std::make_unique<TagLib::FLAC::File>(io, frames, read_properties);
        case MediaFileType::Mp4:
            return std::make_unique<TagLib::MP4::File>(io, read_properties);
        case MediaFileType::Mpc:
            return std::make_unique<TagLib::MPC::File>(io, read_properties);
        case MediaFileType::Opus:
        case MediaFileType::Vorbis:
        case MediaFileType::Speex:
            return std::make_unique<OggPackets>(io, type);
        case MediaFileType::Wav:
            return std::make_unique<TagLib::RIFF::WAV::File>(io, read_properties);
        case MediaFileType::WavPack:
            return std::make_unique<TagLib::WavPack::File>(io, read_properties);
        case MediaFileType::Tak:
            break;
    }
    return nullptr;
}

}  // namespace

Result<TaggedMedia> read_tagged_media(const media_io::CallerStream& stream, MediaFileType type) {
    KELU_TRY(check_tagged_media_bounds(stream, type));
    // TagLib's RIFF classes start from the position they find the stream at.
    KELU_TRY(media_io::caller_stream_rewind(stream));
    // The file starts as null because it needs the stream's address; the stream lives on the heap,
    // so that address still holds when `media` is moved to the caller.
    TaggedMedia media{type, std::make_unique<MediaStream>(stream), nullptr};
    media.file = construct_file(media.io.get(), type);
    // Checked before isValid(): a failed read can also make TagLib call the file invalid, and the
    // stream's own error would then be hidden behind the unreadable text.
    KELU_TRY(media.io->status());
    if (!media.file || !media.file->isValid()) {
        return fail(unreadable_media_text(type));
    }
    return media;
}

}  // namespace kelu::media

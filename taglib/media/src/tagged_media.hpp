// A file of one of TagLib's types, read through the caller stream.
#pragma once

#include <taglib/tfile.h>

#include <memory>

#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"
#include "media_file_type.hpp"
#include "media_stream.hpp"

namespace kelu::media {

// The TagLib file and the stream it reads and saves through; the file is
// destroyed first. TagLib leaves stream failures to the stream, so check
// io->status() after every call on the file.
struct TaggedMedia {
    MediaFileType type = MediaFileType::Mpeg;
    std::unique_ptr<MediaStream> io;
    std::unique_ptr<TagLib::File> file;
};

// Rewinds the stream and constructs the TagLib class of the type directly
// over it (never choosing by name): tags and pictures read, audio properties
// not; Ogg streams are only paged (OggPackets), their comments read natively
// (an inspection of one does not come here: ogg_pages.hpp pages it). An AAC
// (ADTS) file is read as MPEG, which finds the same ID3v2, APE and ID3v1
// tags. A stream failure gives its text; a file TagLib finds invalid gives
// "Audio file could not be read as <type>". A WAV or AIFF form of more than
// 65,536 chunks, or a FLAC stream of more than 65,536 metadata blocks, is
// refused before TagLib reads it ("RIFF/AIFF form exceeds 65536 chunks",
// "FLAC metadata exceeds 65536 blocks"). TAK, which TagLib does not know, is
// never read here.
Result<TaggedMedia> read_tagged_media(const media_io::CallerStream& stream, MediaFileType type);

}  // namespace kelu::media

// How the adapter tells the file types TagLib reads from a stream that no
// format of the dispatch's table recognised by its first 16 bytes: by our
// own probe of the content (TagLib's own chooses by file name, which a
// stream has not, and knows no ADTS).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"
#include "media_file_type.hpp"

namespace kelu::media {

// The probe skips the leading ID3v2 tags and then at most this many bytes of
// junk.
inline constexpr std::size_t max_probe_junk_bytes = 1024;
inline constexpr std::string_view unknown_audio_format_text = "Unrecognized audio file format";

// Finds the file type by content. A stream without a leading ID3v2 tag whose
// first box is "free", "wide", "skip", "mdat" or "moov" is MP4 when the boxes,
// followed by their sizes, reach a "moov" within 16 boxes (QuickTime-style
// files need no "ftyp"), and of no type when they do not (a movie cut short
// or damaged is never taken for what its media data happen to hold).
// Otherwise a format is found only where the audio begins: at offset 0, or
// right after the leading ID3v2 tags, each directly after the one before
// (leading_tags.hpp: at most 64, each header one the legacy rules accept, so
// ID3v2.2 to 2.4 and a footer). There its magic bytes decide ("fLaC"; "OggS"
// with an Opus, Vorbis or Speex first packet; "RIFF" WAVE; "FORM" AIFF or
// AIFC; "ftyp" at offset 4; and "MAC ", "MPCK" or "MP+", "wvpk" each with
// the header it opens). Bytes that begin a container are that container,
// and of no type when it is none of those: the headers of the containers
// and archives that other programs write and of the other forms of the
// families read here (container_signatures.hpp: DAUD's packet with the
// next packet's header where it ends, read from the stream when past the
// window), a top-level box of MP4's family whose size fits in the stream (a
// media segment's "styp", a fragment's "moof", ...), those of the formats
// the dispatch tells by their first bytes, of any form (behind a tag they
// are no MPEG file), and MPEG's multiplexes and video streams, told by their
// headers' fields (mpeg_multiplex.hpp). Any other bytes are junk before MPEG
// audio or ADTS frames: the first frame header within 1,024 bytes counts when
// the next one follows where its frame ends (a lone look-alike must not make
// a file MPEG, whose editor would put a tag over its first bytes); no other
// format's magic is looked for past the start.
// `length` is the host's length of the stream; nothing at or past it is
// read. Stream failures give their text; more leading tags than the bound
// give leading_tag_limit_text; nothing found gives "Unrecognized audio file
// format".
Result<MediaFileType> probe_media_file_type(const media_io::CallerStream& stream,
                                            std::uint64_t length);

}  // namespace kelu::media

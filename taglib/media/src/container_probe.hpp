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

// The probe skips a leading ID3v2 tag and then at most this many bytes of junk.
inline constexpr std::size_t max_probe_junk_bytes = 1024;
inline constexpr std::string_view unknown_audio_format_text = "Unrecognized audio file format";

// Finds the file type by content. A stream without a leading ID3v2 tag whose
// first box is "free", "wide", "skip", "mdat" or "moov" is MP4 when the boxes,
// followed by their sizes, reach a "moov" within 16 boxes (QuickTime-style
// files need no "ftyp"), and of no type when they do not (a movie cut short
// or damaged is never taken for what its media data happen to hold).
// Otherwise, after a leading ID3v2 tag (whose header the legacy rules
// accept, so ID3v2.2 to 2.4 and a footer), a stream that begins with the
// signature of a container the adapter does not read (Matroska, RF64,
// Wave64, AU, OptimFROG, RIFF and IFF forms other than WAVE, AIFF and AIFC,
// DSDIFF forms other than DSD, Ogg streams of other codecs) is of no type,
// whatever its payload holds. Past any other bytes, up to 1,024 of junk, it
// is the first place where a format's magic bytes stand ("fLaC";
// "OggS" with an Opus, Vorbis or Speex first packet; "RIFF" WAVE; "FORM" AIFF
// or AIFC; "MAC "; "MPCK" or "MP+"; "wvpk"; "ftyp" at offset 4). Only when no
// magic stands anywhere in that window are MPEG audio and ADTS frame headers
// looked for, in the same order, and a header counts only when the next one
// follows where its frame ends (a lone look-alike in a file of another kind
// must not make it MPEG, whose editor would put a tag over its first bytes).
// `length` is the host's length of the stream; nothing at or past it is
// read. Stream failures give their text; nothing found gives "Unrecognized
// audio file format".
Result<MediaFileType> probe_media_file_type(const media_io::CallerStream& stream,
                                            std::uint64_t length);

}  // namespace kelu::media

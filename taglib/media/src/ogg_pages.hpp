// The comment packet of an Ogg Vorbis, Opus or Speex stream, paged by a walk
// of our own for an inspection (the whole report and the custom-items one).
// TagLib's Ogg::File reads every page and then every packet of those pages
// as a block of its own, and joins the pieces by appending; the comment
// packet of a stream with a cover is most of the file, so that costs more
// than reading the file. Edits still page the stream with TagLib
// (OggPackets), whose save repaginates it.
#pragma once

#include <string>

#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"
#include "media_file_type.hpp"

namespace kelu::media {

// The comment packet exactly as OggPackets holds it over the same stream of
// an honest host, and "Audio file could not be read as <type>" where TagLib's
// class of the type finds the stream invalid (and for any type but Vorbis,
// Opus and Speex).
//
// The stream is paged as Ogg::File pages it: from the first "OggS" in it,
// page after page, each a 27-byte header that begins "OggS" and at least one
// lacing value, all present; no version, flag other than "last page of its
// stream", serial number, sequence number or checksum is looked at. A lacing
// value below 255 ends a packet; a page whose last one is 255 leaves its last
// packet to go on in the first packet of the next page, whatever that page
// says. Packet N is found in the pages read up to the first that reaches past
// it, unless one of those, that one included, is flagged last of its stream
// or a page is not valid before it; it is empty then. Bytes a page lacks at
// the end of the stream are missing from its packets. Vorbis reads packet 1,
// which must begin "\x03vorbis"; Opus packet 0, which must begin "OpusHead",
// then packet 1, which must begin "OpusTags"; Speex packet 0, which must
// begin "Speex   ", then packet 1, whatever it holds.
//
// While the pages are walked, only where the pieces of packets 0 and 1 lie
// is kept (16 bytes for each page that holds one), no byte of a packet; the
// comment packet is then read straight into one buffer of its size, a read
// for each piece. Stream failures give their text.
Result<std::string> read_ogg_comment_packet(const media_io::CallerStream& stream,
                                            MediaFileType type);

}  // namespace kelu::media

// MPEG's own multiplexes and video streams, told by the fields of the header
// they begin with: they carry the frames of MPEG audio in packets, cut
// wherever a packet ends, so a file that begins with one is no MPEG audio
// stream, whatever its packets hold. A capture of MPEG audio cut inside a
// frame may begin with a start code's bytes (00 00 01, then any code) by
// chance; the header's fields, and the start code that follows where it
// ends, are what no such cut holds but by a far rarer chance.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelu::media {

// Where the next start code must stand when `bytes` begin with a start code
// (00 00 01) whose header's fields hold: a pack header (MPEG-1 or MPEG-2,
// with its marker bits and stuffing), a system header (its length, marker
// bits and stream entries), a PES packet (a length, and the fields of its
// MPEG-1 or MPEG-2 packet header where its stream has them), a video
// sequence header (its sizes, aspect and frame-rate codes, marker bit and
// matrices) or an MPEG-4 visual object sequence header. A PES packet of
// unbounded length (a video stream's, which gives its length as 0) needs a
// start code where its payload begins. Nothing when the fields do not hold,
// or when more bytes than `bytes` hold would be needed to tell.
std::optional<std::uint64_t> mpeg_header_end(std::string_view bytes);

// Whether `bytes` begin with a start code: 00 00 01.
bool begins_start_code(std::string_view bytes);

// Whether `bytes` begin with transport packets of 188 bytes, or of 192 with a
// time stamp before each: the sync byte 47 at the start of the first eight,
// or of as many as the bytes hold, two at least. (Three, a chance of 2^-24,
// are found in a long enough MP3 capture.)
bool begins_transport_packets(std::string_view bytes);

}  // namespace kelu::media

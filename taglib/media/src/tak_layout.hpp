// The TAK container as far as its tags need it. A TAK stream is "tBaK", then
// metadata blocks, each a 4-byte header (type in the low 7 bits of byte 0, a
// 24-bit little-endian size in bytes 1-3) and its data; the end block (type
// 0, size 0) is followed by the audio; the tags follow the audio (an APEv2
// tag, then perhaps an ID3v1 tag). Before it reports or rewrites a tag the
// adapter validates every block, so that it knows exactly where the audio ends
// and the tag lies, and refuses any stream whose structure leaves a doubt.
//
// Blocks of types 1, 2, 3, 4, 6 and 7 end in a CRC-24 of the rest of their
// data (RFC 4880's: initial value 0xB704CE, polynomial 0x864CFB, most
// significant bit first), stored low byte first. Type 1, the stream
// information, must appear once with at least 13 bytes; type 7, the last-frame
// location, at most once with exactly 11: a 40-bit position of the last frame
// counted from the end of the metadata, its 24-bit size (not 0), the CRC.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ape_items.hpp"
#include "kelu/json_value.hpp"
#include "kelu/media_io/caller_stream.hpp"
#include "kelu/media_io/format_adapter.hpp"
#include "kelu/result.hpp"

namespace kelu::media {

struct TakLayout {
    ApeTagItems tag;                     // empty and writable without an APEv2 tag
    std::uint64_t ape_offset = 0;        // the tag's first byte, or the trailer's without a tag
    std::uint64_t ape_size = 0;          // the tag's bytes, header and footer included
    std::uint64_t native_audio_end = 0;  // past the last frame when known, else the metadata end
    bool last_frame_known = false;
    bool secondary_id3v1_present = false;
};

// The four bytes every TAK stream begins with.
inline constexpr std::string_view tak_signature = "tBaK";

// Whether a stream begins with "tBaK" (in exactly this letter case).
bool recognises_tak(const media_io::StreamSignature& head);

// CRC-24 of RFC 4880 (OpenPGP), no final XOR.
std::uint32_t tak_crc24(std::span<const std::uint8_t> bytes);

// `length` bytes at `offset`: "TAK metadata exceeds 16 MiB" above 16 MiB,
// else a seek and an exact read with their stream texts.
Result<std::string> read_tak_span(const media_io::CallerStream& stream, std::uint64_t offset,
                                  std::uint64_t length);

// Reads and checks the whole metadata part of the stream and its trailer.
// Errors: "Invalid TAK stream" (under 12 bytes, over 4 GiB, or no "tBaK" in
// exactly this letter case), "Truncated TAK metadata block", "Nonempty TAK
// end block", "TAK metadata bounds exceeded" (a block past the stream, or the
// blocks over 16 MiB), "TAK metadata CRC mismatch", "Ambiguous TAK stream
// information", "Invalid TAK last-frame location", "Empty TAK last frame",
// "Missing TAK stream metadata/audio" (no stream information, no audio byte,
// or a 65,537th block), "TAK last frame exceeds stream", the trailer's
// errors (ape_trailer.hpp), and "TAK audio/tag boundary mismatch" (a tag
// that begins inside the metadata, or anywhere but right after the last
// frame when its location is known). Only reads.
Result<TakLayout> read_tak_layout(const media_io::CallerStream& stream);

// The report with the TAK members: "format" becomes "Tak" in its place, then
// "apeOffset", "apeSize", "nativeAudioEnd" (null when the last frame is not
// known) and "secondaryId3v1Present" are appended.
JsonValue tak_layout_json(JsonValue report, const TakLayout& layout);

}  // namespace kelu::media

// The layout of a DSDIFF file: an IFF-style "FRM8" form of type "DSD ", read
// strictly. A structural fault fails the whole parse with one text; an
// oddity the system keeps but will not rewrite becomes a read-only reason.
//
//   0 "FRM8"   4 form size (the stream length - 12)   12 "DSD "   16 the top-level chunks:
//   "FVER"  exactly one, expected first: version bytes major, minor, 0, 0
//   "PROP"  exactly one, before the sound data: "SND ", then the sub-chunks
//           "FS  " (sample rate, u32), "CHNL" (channel count, u16, then one
//           4-byte id per channel) and "CMPR" (compression type, a count byte
//           and that many name bytes), each exactly once
//   "DSD " or "DST "  exactly one, its id the compression type
//   "DSTI"  optional DST index: 12-byte entries of frame offset (u64) and length (u32)
//   "DIIN"  optional: "DITI" the native title, "DIAR" the native artist
//   "ID3 " or "id3 "  at the top level or inside "PROP": an ID3v2 tag
//   any other chunk ("COMT" among them) is kept as it stands
// Only chunk headers and these payloads are read; the sound data never is,
// except the pad byte after an odd-sized chunk.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dff_chunks.hpp"
#include "kelu/media_io/caller_stream.hpp"
#include "kelu/media_io/format_adapter.hpp"
#include "kelu/result.hpp"

namespace kelu::containers {

inline constexpr std::uint64_t dff_max_file_bytes = 4294967296;
inline constexpr std::uint64_t dff_form_header_size = 16;
inline constexpr std::uint64_t dff_form_size_offset = 4;

// The native texts of "DIIN", in this order: the key and the sub-chunk id.
inline constexpr std::array<std::string_view, 2> dff_native_keys = {"title", "artist"};
inline constexpr std::array<std::string_view, 2> dff_native_ids = {"DITI", "DIAR"};
// By the index of dff_native_keys; none when the sub-chunk is missing or unreadable.
using DffNativeTexts = std::array<std::optional<std::string>, 2>;

struct DstFrame {
    std::uint64_t offset = 0;  // of the "DSTF" payload
    std::uint64_t size = 0;
};

struct DffLayout {
    std::uint64_t file_length = 0;
    std::vector<DffChunk> chunks;  // the top-level chunks in file order
    DffChunk prop;
    std::optional<DffChunk> diin;  // the first
    DffNativeTexts native_text;
    bool has_id3 = false;
    DffChunk id3_chunk;
    bool id3_nested = false;           // a sub-chunk of "PROP"
    std::string id3_payload;           // tag and trailing bytes; empty without an ID3 chunk
    std::optional<DffChunk> dsti;      // the first
    std::vector<DstFrame> dst_frames;  // empty for "DSD " sound data
    std::vector<std::string> read_only_reasons;
    bool read_only = false;
};

// Whether the layout holds a native title or artist.
bool has_dff_native_text(const DffLayout& layout);

// The id of the form every DSDIFF file is, whatever its form type.
inline constexpr std::string_view dff_form_id = "FRM8";

// Whether a stream begins with the form "FRM8" of type "DSD " (any other
// form is no DSDIFF file).
bool recognises_dff(const media_io::StreamSignature& head);

Result<DffLayout> parse_dff(const media_io::CallerStream& stream);

// The "DST " sound data: "FRTE" first (frame count 1 to 1,000,000, frame rate
// 75), then one "DSTF" per frame, each optionally followed by a 4-byte "DSTC".
Result<std::vector<DstFrame>> check_dst_chunks(const media_io::CallerStream& stream,
                                               const DffChunk& sound,
                                               std::vector<std::string>& reasons);

}  // namespace kelu::containers

// MPEG audio (layers I to III) and ADTS frame headers, as far as the content
// probe needs them: whether four or seven bytes are a plausible header, how
// long the frame they open is, and which of their bits every frame of the
// same stream repeats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "media_file_type.hpp"

namespace kelu::media {

struct FrameHeader {
    MediaFileType type = MediaFileType::Mpeg;  // Mpeg or Aac
    std::size_t length = 0;                    // the whole frame, its header included
    // The header bits that stay the same from frame to frame: for MPEG the
    // sync, version, layer and sample rate; for ADTS the sync, version,
    // layer, protection, profile, sample rate and channels.
    std::uint32_t stream_bits = 0;
};

// The longest frame a header can announce (ADTS's 13-bit length), and the
// most bytes a header takes (ADTS without a checksum; MPEG needs 4).
inline constexpr std::size_t max_frame_bytes = 8191;
inline constexpr std::size_t max_frame_header_bytes = 7;

// The header at the start of `bytes`, or nothing when the bytes are too few
// or hold no valid header: no sync; a reserved MPEG version or layer, a free,
// bad or reserved bit rate or sample rate, the reserved emphasis; a reserved
// ADTS sample rate or a frame shorter than its own header.
std::optional<FrameHeader> read_frame_header(std::string_view bytes);

// The header at `pos` when it is confirmed: the frame it announces ends
// inside `bytes` and is followed there by another valid header of the same
// kind and stream bits, and for MPEG layer I by a third such header. A lone
// look-alike of four bytes is not a stream.
std::optional<FrameHeader> confirmed_frame_header(std::string_view bytes, std::size_t pos);

}  // namespace kelu::media

// Where an APEv2 tag lies at the end of a stream: an ID3v1 tag may close the
// stream, and the APEv2 tag's footer stands right before it (or at the very
// end without one). APE, Musepack, WavPack and TAK files keep their tag so.
#pragma once

#include <cstdint>
#include <optional>

#include "ape_items.hpp"
#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"

namespace kelu::media {

inline constexpr std::uint64_t id3v1_tag_bytes = 128;

struct ApeTrailer {
    ApeTagItems tag;               // empty and writable without an APEv2 tag
    std::uint64_t ape_offset = 0;  // the tag's header (else first item); the trailer without a tag
    std::uint64_t ape_size = 0;    // header, items and footer; 0 without a tag
    bool id3v1_present = false;
};

// Reads the trailer of a stream of `length` bytes. The last 128 bytes are an
// ID3v1 tag when they begin with "TAG", unless `audio_end` (where the audio
// is known to end) lies beyond their start: then they are audio. A footer
// ("APETAGEX") in the 32 bytes before the ID3v1 tag or the end is read with
// the codec's checks (ape_codec.hpp), then the header it announces ("Missing
// APEv2 header" when there is no room for one) and the items. Two reads: the
// last 160 bytes, then the tag. Stream failures give their texts; nothing is
// written.
Result<ApeTrailer> find_ape_trailer(const media_io::CallerStream& stream, std::uint64_t length,
                                    std::optional<std::uint64_t> audio_end);

}  // namespace kelu::media

// A host for the caller stream whose bytes are computed rather than stored: a
// head, then one unit repeated, then a tail. A test or benchmark can so hand
// the adapter a stream of millions of small entries without holding it, and
// see how many calls and bytes the adapter spent on it. Read-only: writes and
// length changes answer -1.
#pragma once

#include <cstdint>
#include <string>

#include "kelu/media_io/caller_stream.hpp"

namespace kelu::test {

struct PatternStream {
    std::string head;
    std::string unit;
    std::uint64_t repeats = 0;
    std::string tail;

    std::uint64_t position = 0;
    std::uint64_t calls = 0;       // every callback call
    std::uint64_t bytes_read = 0;  // bytes placed by reads

    std::uint64_t size() const { return head.size() + unit.size() * repeats + tail.size(); }
    // The byte at `offset` (below size()).
    char at(std::uint64_t offset) const;

    media_io::CallerStream stream();
};

// A WAV (RIFF) or AIFF (FORM) form of a format chunk, `units` repeats of
// `unit` (an entry of the chunk list, or bytes that are none) and a sound
// chunk; its size field counts them all.
PatternStream form_of_units(bool aiff, const std::string& unit, std::uint64_t units);

// Forms of `empty` empty chunks between the format and sound chunks, so
// `empty` + 2 chunks in all: "JUNK" chunks in a WAV, "FVER" chunks in an AIFF.
PatternStream wav_of_empty_chunks(std::uint64_t empty);
PatternStream aiff_of_empty_chunks(std::uint64_t empty);

// A FLAC stream of STREAMINFO, `padding` PADDING blocks of `body_bytes` zero
// bytes each, a last empty PADDING block and a frame header: `padding` + 2
// metadata blocks.
PatternStream flac_of_padding(std::uint64_t padding, std::uint8_t body_bytes);
PatternStream flac_of_empty_padding(std::uint64_t padding);

// The callback behind PatternStream::stream; the context is the PatternStream.
std::int64_t pattern_stream_callback(void* context, std::int32_t op, std::int64_t offset,
                                     std::uint8_t* buffer, std::int64_t length_or_whence);

}  // namespace kelu::test

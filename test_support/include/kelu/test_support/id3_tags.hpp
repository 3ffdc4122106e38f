// ID3 tag bytes for tests, fuzz targets and benchmarks. Frames and plain tags
// come from the tag encoder, as the rich edits write them; the frame bodies and
// the legacy forms (version 2.2 frames, unsynchronisation, header flags) are
// spelled out byte for byte, so that a test states what it feeds the readers.
// Nothing here needs GoogleTest.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelu/test_support/byte_strings.hpp"

namespace kelu::test_support {

// A size as ID3 stores it in headers: four bytes of seven bits each.
std::string syncsafe(std::uint64_t value);

// One frame as the encoder writes it: size syncsafe for version 4, big-endian
// otherwise; `flags` is the status byte, then the format byte.
std::string frame(std::string_view id, std::string_view body, int version = 4,
                  std::uint16_t flags = 0);

// A plain tag of the major version: header, the frames, then the padding. A
// frame area over the encoder's 16 MiB limit ends the program: no test builds
// one through here.
std::string tag_bytes(int version, const std::vector<std::string>& frames,
                      std::string_view padding = {});

// Frame bodies of the chapter and lyrics frames.
inline constexpr std::uint32_t no_chapter_offset = 0xFFFFFFFF;
std::string chap(std::string_view id, std::uint32_t start, std::uint32_t end,
                 std::string_view subframes = "", std::uint32_t start_offset = no_chapter_offset,
                 std::uint32_t end_offset = no_chapter_offset);
std::string ctoc(std::string_view id, int flags, const std::vector<std::string>& children,
                 std::string_view subframes = "");
// USLT in UTF-8: encoding 03, language, descriptor, 00, text.
std::string uslt(std::string_view language, std::string_view descriptor, std::string_view text);
// SYLT: encoding, language, format, content type, descriptor, then the cues.
std::string sylt(std::string_view language, int format, int content_type,
                 std::string_view descriptor,
                 const std::vector<std::pair<std::string, std::uint32_t>>& cues,
                 char encoding = '\x03');

// The leading tag that LAME 3.100 writes for `lame --tt TITLE --ta ARTIST --tc
// COMMENT` with one `--tv TXXX=NAME=VALUE` per user text, byte for byte, for
// ASCII texts and a 50 ms input: version 3, no padding; TSSE in ISO-8859-1;
// TIT2, TPE1, COMM and TXXX in UTF-16 with a mark, but for the COMM descriptor,
// which is empty and has none (01 "eng" 00 00 FF FE ...); then TLEN.
struct LameTexts {
    std::string title;
    std::string artist;
    std::string comment;
    std::vector<std::pair<std::string, std::string>> user_texts;
};
std::string lame_tag(const LameTexts& texts);

// The legacy forms the plain encoder never writes. legacy_tag: "ID3", the
// version, revision 0, the flags byte as given, the body's size syncsafe,
// then the body (no footer, whatever the flags say).
std::string legacy_tag(int version, int flags, std::string_view body);
// A version 2.2 frame: three-character id, 24-bit big-endian size, data.
std::string v22_frame(std::string_view id, std::string_view data);
// The unsynchronisation scheme: a 00 after every FF that a 00 or a byte of E0
// or above follows, and after a final FF.
std::string unsynchronise(std::string_view bytes);

// Silent MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz, 417 bytes each): the
// audio after the tags. The content probe believes a frame header only when
// the next one follows it, so a stream it should find needs two or more.
std::string mpeg_frames(int count = 2);

// Tags for the fuzz targets. Input that begins with "ID3" is a tag as it
// stands; any other input describes frames that are written into a tag: the
// first byte chooses version 4 (odd) or 3, then each frame is a selector of
// its id among described_frame_ids, a flag choice (bit 0: the grouping flag,
// never on a primary frame, which would make the parser refuse the whole tag),
// a 16-bit big-endian length and the payload (cut at the end of the input).
inline constexpr std::array<std::string_view, 16> described_frame_ids = {
    "TIT2", "TPE1", "TYER", "COMM", "TXXX", "APIC", "USLT", "SYLT",
    "CHAP", "CTOC", "TPE2", "TCOM", "TIT3", "TLAN", "PRIV", "TDRC",
};
std::string tag_from_description(std::string_view input);
std::string tag_from_input(std::string_view input);

}  // namespace kelu::test_support

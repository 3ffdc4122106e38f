// What one frame of a source tag becomes in the target ID3v2 version: the
// frames written in its place, or the reason it cannot be converted with the
// decision word it was given. Also the byte form of converted frames and of
// the converted tag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/id3/frame.hpp"
#include "kelu/result.hpp"
#include "kelu/tagtool/text_conversion.hpp"

namespace kelu::tagtool {

// The words a plan answers a frame with, and the two only reports show:
// Auto (no answer) and Merge (a TDAT or TIME frame folded into TDRC).
enum class Decision { Auto, Drop, Archive, First, Literal, Split, Reduce, Merge };

// "auto", "drop", "archive", "first", "literal", "split", "reduce", "merge".
std::string_view decision_word(Decision decision);

// The decision a plan's word names: one of the six plan words, compared
// exactly; none for any other text ("auto" and "merge" included).
std::optional<Decision> plan_decision(std::string_view word);

// Frame identifier lists, one space between identifiers.
// Frames copied as they are, whatever the versions.
inline constexpr std::string_view opaque_frame_ids =
    "AENC ENCR ETCO GRID MCDI MLLT PCNT POPM POSS PRIV RBUF RVRB SYTC UFID";
inline constexpr std::string_view url_frame_ids = "WCOM WCOP WOAF WOAR WOAS WORS WPAY WPUB";
// Frames of text and binary parts whose texts are re-encoded.
inline constexpr std::string_view structured_frame_ids =
    "APIC COMM USLT USER WXXX GEOB SYLT OWNE COMR";
// The text frames each target version holds.
inline constexpr std::string_view v23_text_frame_ids =
    "TALB TBPM TCOM TCON TCOP TDAT TDLY TENC TEXT TFLT TIME TIT1 TIT2 TIT3 TKEY TLAN TLEN TMED "
    "TOAL TOFN TOLY TOPE TORY TOWN TPE1 TPE2 TPE3 TPE4 TPOS TPUB TRCK TRDA TRSN TRSO TSIZ TSRC "
    "TSSE TYER";
inline constexpr std::string_view v24_text_frame_ids =
    "TALB TBPM TCOM TCON TCOP TDEN TDLY TDOR TDRC TDRL TDTG TENC TEXT TFLT TIPL TIT1 TIT2 TIT3 "
    "TKEY TLAN TLEN TMCL TMED TMOO TOAL TOFN TOLY TOPE TOWN TPE1 TPE2 TPE3 TPE4 TPOS TPRO TPUB "
    "TRCK TRSN TRSO TSOA TSOP TSOT TSRC TSSE TSST";
// Credits whose ID3v2.3 form may separate names with "/".
inline constexpr std::string_view slash_credit_ids = "TCOM TEXT TOLY TOPE TPE1";

// True when the id is one of the list's words (whole words only).
bool id_in_frame_list(std::string_view list, std::string_view id);

// The frames to write for a source frame of the source version (3 or 4) in
// the target format, or the reason why it cannot be written so with the
// word. Flagged frames never convert; opaque and URL frames are copied, except
// empty ones (which no tag can hold, but a normalised legacy frame can be); the
// texts of structured, user text, credit and text frames are decoded and
// encoded in the target encoding, with the identifiers, timestamps, genres
// and value lists each version needs. Only First, Literal, Split and Reduce
// change a decision; the reasons are the error texts.
Result<std::vector<ConvertedFrame>> decide_frame_conversion(const id3::Id3Frame& frame,
                                                            std::uint8_t source_version,
                                                            const TargetFormat& target,
                                                            Decision word);

// A converted frame as stored: the identifier, the payload size (syncsafe for
// version 4, big-endian for version 3), the status byte (the flag word's high
// byte) and the format byte (its low byte), then the payload. The review
// always passes 0.
std::string encode_converted_frame(std::string_view id, std::string_view payload,
                                   std::uint16_t flags, std::uint8_t version);

// The converted tag around its frame area: "ID3", the version, revision 0,
// flags 0, the area's syncsafe size, the area (no padding, extended header or
// footer). An area over 16 MiB fails with "Converted ID3 tag exceeds 16 MiB".
Result<std::string> encode_converted_tag(std::uint8_t version, std::string_view frame_area);

}  // namespace kelu::tagtool

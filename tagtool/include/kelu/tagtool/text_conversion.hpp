// The small pure conversions behind the compatibility review: texts written in
// the target encoding, ID3v2.4 timestamps as their ID3v2.3 frames and back,
// the ID3v2.3 genre notation, and the value-list tests the frame decisions
// ask. Texts are UTF-8; a list of values travels as texts or as one text with
// U+0000 between the values, which every encoder writes as the encoding's
// zero (00, or 00 00 in UTF-16).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/id3/frame.hpp"
#include "kelu/result.hpp"

namespace kelu::tagtool {

// What a converted tag is written as: its major version (3 or 4) and the
// encoding byte of every re-encoded text (0 Latin-1, 1 UTF-16 with a byte
// order mark, 3 UTF-8, which only version 4 has).
struct TargetFormat {
    std::uint8_t version = 4;
    std::uint8_t encoding = 3;
};

// One frame to write for a source frame: its identifier and payload, without
// the frame header.
struct ConvertedFrame {
    std::string id;
    std::string payload;

    bool operator==(const ConvertedFrame&) const = default;
};

// The text's bytes without terminator: 0 one byte per character ("Text is not
// representable in Latin-1" past U+00FF), 1 FF FE and UTF-16 little-endian
// (surrogate pairs above U+FFFF), 3 the UTF-8 bytes. Any other byte fails
// with "Invalid encoding".
Result<std::string> encode_text_for_encoding(std::uint8_t encoding, std::string_view text);

// encode_text_for_encoding followed by the terminator (00 00 for UTF-16, 00
// otherwise): a description or another text that something follows.
Result<std::string> encode_frame_text(std::uint8_t encoding, std::string_view text);

// The whole payload of a text frame: the target's encoding byte, then the
// text encoded, without terminator.
Result<std::string> reencode_payload_text(const TargetFormat& target, std::string_view text);

// The one unflagged frame of the id among the frames, with its position and
// its text decoded whole (trailing U+0000 removed); none when there is no
// such frame or several, or its payload is empty or does not decode.
struct SingleTextFrame {
    std::size_t index = 0;
    std::string text;
};
std::optional<SingleTextFrame> single_text_frame_value(std::span<const id3::Id3Frame> frames,
                                                       std::string_view id);

// A list of one TDRC frame with the payload.
std::vector<ConvertedFrame> make_tdrc_frame(std::string payload);

// A four-digit year and a four-digit DDMM date that names a day of that year.
bool is_valid_tdat_date(std::string_view year, std::string_view date);

// Four digits HHMM with the hour below 24 and the minute below 60.
bool is_valid_time_hhmm(std::string_view time);

// An ID3v2.3 timestamp frame: TYER (YYYY), TDAT (DDMM) or TIME (HHMM).
struct TimestampFrame {
    std::string id;
    std::string text;

    bool operator==(const TimestampFrame&) const = default;
};

// A timestamp YYYY[-MM-DD[THH:MM]] as TYER, then TDAT and TIME as far as it
// goes. Fails with "Invalid recording timestamp" unless it begins with four
// digits. Anything the three frames cannot hold (a month without a day,
// seconds, an invalid date) fails with "ID3v2.3 cannot retain this
// timestamp's complete precision", unless `reduce`, which keeps the frames
// read so far.
Result<std::vector<TimestampFrame>> convert_timestamps(std::string_view timestamp, bool reduce);

// One ID3v2.3 TCON value as a genre list: references "(17)", "(RX)" and
// "(CR)" from the start, then at most one free-form genre ("((" escapes a
// parenthesis). Fails with "Ambiguous legacy genre reference" for an
// unclosed or unknown reference. The empty text is one empty genre.
Result<std::vector<std::string>> parse_legacy_genre_reference(std::string_view text);

// The inverse: references (RX, CR, 0-255 in digits) as "(17)" while no
// free-form genre has come, then one free-form genre (with a second "(" when
// it begins with one). A value after a free-form genre fails with "ID3v2.3
// cannot retain multiple free-form genres in this order".
Result<std::string> join_free_form_genres(std::span<const std::string> genres);

// True when every value is exactly four ASCII digits (also for no values).
bool all_four_digit_values(std::span<const std::string> values);

// True when some value holds a "/".
bool find_slash_value(std::span<const std::string> values);

// Every value cut at each "/", the pieces in order; empty pieces are values.
std::vector<std::string> split_values_at_slashes(std::span<const std::string> values);

// The values joined with the separator: U+0000 for one text to encode.
std::string join_values(std::span<const std::string> values, char separator = '\0');

}  // namespace kelu::tagtool

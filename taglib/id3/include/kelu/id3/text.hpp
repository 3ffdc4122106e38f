// The ID3 text codec: how the text-bearing frames of a tag turn into texts and
// back. Texts are UTF-8; a list of values travels either as a list of texts or
// as one text with U+0000 between the values.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/id3/frame.hpp"
#include "kelu/result.hpp"

namespace kelu::id3 {

// The first payload byte of a text-bearing frame. Other byte values are no
// encoding: decoding them fails with "Unsupported ID3 text encoding", and the
// terminator scan treats them as a one-byte terminator encoding.
enum class Id3TextEncoding : std::uint8_t {
    Latin1 = 0,   // ISO-8859-1, ended by 00
    Utf16 = 1,    // UTF-16 beginning with FF FE or FE FF, ended by 00 00 at an even offset
    Utf16Be = 2,  // UTF-16 big-endian without mark, ended like 1
    Utf8 = 3,     // ended by 00
};

// Decodes by encoding byte; trailing U+0000 characters are removed. Errors:
// "Unsupported ID3 text encoding", "UTF-16 ID3 text requires a BOM",
// "Odd-length UTF-16 ID3 text", "Invalid UTF-16 ID3 text", "Invalid UTF-8 ID3 text".
Result<std::string> decode_id3_text(std::string_view bytes, Id3TextEncoding encoding);

// decode_id3_text with Unicode white space removed at both ends.
Result<std::string> decode_trimmed_id3_text(std::string_view bytes, Id3TextEncoding encoding);

// Encoding byte and text, no terminator: 03 and UTF-8 for version 4; for any
// other version 01 FF FE and UTF-16 little-endian.
std::string encode_id3_text(std::string_view text, std::uint8_t major_version);

// The parts of a byte sequence around its first terminator, the terminator
// itself excluded. Views into the input.
struct TerminatedText {
    std::string_view before;
    std::string_view after;
};

// Fails with "Missing text terminator".
Result<TerminatedText> split_text_terminator(std::string_view bytes, Id3TextEncoding encoding);

// A whole COMM payload: the encoding byte, three language bytes (skipped), the
// descriptor up to its terminator, and the text. Neither part is decoded.
// Errors: "Truncated ID3 comment", "Missing ID3 comment descriptor terminator".
struct CommentParts {
    std::string_view descriptor;
    std::string_view text;
};
Result<CommentParts> split_comment_frame(std::string_view payload);

// One value of a list. For encoding 1 a segment without its own byte-order
// mark borrows the first two bytes of `reference` when those are a mark. An
// empty segment is the empty text; values are not trimmed.
Result<std::string> decode_text_value(std::string_view segment, Id3TextEncoding encoding,
                                      std::string_view reference);

// The descriptor of a frame that splits its payload at a terminator into a
// descriptor and a rest (COMM, TXXX, USLT, SYLT, APIC). An empty one is the
// empty text in every encoding, as it has no room for a byte-order mark; any
// other is decoded on its own, so a UTF-16 one needs its own mark. Not trimmed.
Result<std::string> decode_descriptor(std::string_view bytes, Id3TextEncoding encoding);

// Splits at every terminator and decodes each part (the whole input lending its
// mark). Never empty: an empty input is one empty value, a terminator at the
// very end adds no value. More than 65537 values: "Too many text values".
Result<std::vector<std::string>> split_text_values(std::string_view bytes,
                                                   Id3TextEncoding encoding);

// split_text_values after lending the reference's byte-order mark to bytes
// (encoding 1) that have none of their own.
Result<std::vector<std::string>> split_text_values_with_bom(std::string_view bytes,
                                                            Id3TextEncoding encoding,
                                                            std::string_view reference);

// A TXXX frame: its description and its values joined with U+0000, neither
// trimmed. Values without a mark borrow the description's. Errors: "Empty user
// text", "Missing text terminator", and the decoding errors.
struct UserText {
    std::string description;
    std::string value;
};
Result<UserText> decode_user_text_frame(const Id3Frame& frame);

// The values, in frame order, of every TXXX frame described exactly `name`;
// frames that do not decode are passed over.
std::vector<std::string> txxx_values_by_description(std::span<const Id3Frame> frames,
                                                    std::string_view name);

}  // namespace kelu::id3

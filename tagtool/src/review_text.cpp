/*
 * Turns one ID3 frame body into text for a reviewer, and gives back something to show even when
 * decoding fails. decoded_text takes the encoding from the first body byte and picks a reader by
 * frame id. The readers split and decode the rest, with descriptions and values put on lines of
 * their own. review_frame_text then cuts long text and marks it as cut, or replaces a failure with
 * a byte count.
 */
#include "kelu/tagtool/review_text.hpp"

#include <vector>

#include "kelu/id3/text.hpp"
#include "kelu/result.hpp"
#include "kelu/tagtool/text_conversion.hpp"
#include "kelu/text.hpp"

namespace kelu::tagtool {
namespace {

using id3::Id3TextEncoding;

Result<std::string> user_text_lines(std::string_view texts, Id3TextEncoding encoding) {
    KELU_TRY_ASSIGN(const id3::TerminatedText parts, id3::split_text_terminator(texts, encoding));
    KELU_TRY_ASSIGN(const std::string description, id3::decode_descriptor(parts.before, encoding));
    // The description bytes go along as the reference, so values can rely on the byte order mark
    // that stands before the description.
    KELU_TRY_ASSIGN(const std::vector<std::string> values,
                    id3::split_text_values_with_bom(parts.after, encoding, parts.before));
    return description + "\n" + join_values(values, '\n');
}

Result<std::string> value_lines(std::string_view texts, Id3TextEncoding encoding) {
    KELU_TRY_ASSIGN(const std::vector<std::string> values, id3::split_text_values(texts, encoding));
    return join_values(values, '\n');
}

// COMM and USLT after the encoding byte and the language.
Result<std::string> described_text(std::string_view texts, Id3TextEncoding encoding) {
    KELU_TRY_ASSIGN(const id3::TerminatedText parts, id3::split_text_terminator(texts, encoding));
    KELU_TRY_ASSIGN(const std::string description, id3::decode_descriptor(parts.before, encoding));
    KELU_TRY_ASSIGN(const std::string text,
                    id3::decode_text_value(parts.after, encoding, parts.before));
    return description + "\n" + text;
}

Result<std::string> decoded_text(const id3::Id3Frame& frame) {
    const std::string_view payload = frame.body();
    if (payload.empty()) return fail("Empty frame");
    const auto encoding = static_cast<Id3TextEncoding>(payload[0]);
    // TXXX must be tested before the 'T' prefix, which it also matches; otherwise its description
    // would be read as a plain value.
    if (frame.id == "TXXX") return user_text_lines(payload.substr(1), encoding);
    if (frame.id.starts_with('T') || frame.id == "IPLS")
        return value_lines(payload.substr(1), encoding);
    // Four bytes are the encoding and the three of the language. A shorter body falls through to
    // the failure below.
    if ((frame.id == "COMM" || frame.id == "USLT") && payload.size() >= 4)
        return described_text(payload.substr(4), encoding);
    return fail("Not a text frame");
}

}  // namespace

ReviewText review_frame_text(const id3::Id3Frame& frame) {
    auto text = decoded_text(frame);
    // The decoding error is dropped here; the count includes the encoding byte.
    if (!text) return {std::to_string(frame.body().size()) + " encoded bytes; original raw frame"};
    if (count_code_points(*text) <= max_review_characters) return {std::move(*text)};
    return {std::string(first_code_points(*text, max_review_characters)), true};
}

}  // namespace kelu::tagtool

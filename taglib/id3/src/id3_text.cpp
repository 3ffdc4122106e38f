/*
 * Converts the text of ID3 frames between stored bytes and UTF-8. Raw bytes are first cut at
 * terminators by find_terminator, then decode_text_value decodes each slice, lending it a UTF-16
 * byte-order mark from a reference slice if it has none. The comment, user-text and multi-value
 * functions differ in where they cut and in which slice serves as the reference. Nothing is shared
 * between calls.
 */
#include "kelu/id3/text.hpp"

#include <optional>

#include "kelu/text.hpp"

namespace kelu::id3 {
namespace {

// Checked only when bytes remain after a value, so a list of exactly 65537 values is accepted.
constexpr std::size_t max_text_values = 65537;

bool is_utf16(Id3TextEncoding encoding) {
    return encoding == Id3TextEncoding::Utf16 || encoding == Id3TextEncoding::Utf16Be;
}

// The encoding is cast straight from a frame byte and may match no enumerator; the test relies on
// Utf8 having the highest value.
bool is_known(Id3TextEncoding encoding) {
    return static_cast<std::uint8_t>(encoding) <= static_cast<std::uint8_t>(Id3TextEncoding::Utf8);
}

bool begins_with_bom(std::string_view bytes) {
    return bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                                 (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

// The reference's mark in front of bytes that lack one of their own (UTF-16
// with mark only), or none when nothing is to be lent.
std::optional<std::string> lend_bom(std::string_view bytes, Id3TextEncoding encoding,
                                    std::string_view reference) {
    // Only Utf16 needs a mark, since Utf16Be has a fixed order. With the reference FF FE 41 00,
    // the bytes 42 00 become FF FE 42 00.
    if (encoding != Id3TextEncoding::Utf16 || begins_with_bom(bytes) ||
        !begins_with_bom(reference)) {
        return std::nullopt;
    }
    std::string lent(reference.substr(0, 2));
    lent.append(bytes);
    return lent;
}

Result<std::string> decode_utf16_text(std::string_view units, Utf16Order order) {
    if (units.size() % 2 != 0) return fail("Odd-length UTF-16 ID3 text");
    auto text = decode_utf16(units, order);
    if (!text) return fail("Invalid UTF-16 ID3 text");
    return std::move(*text);
}

Result<std::string> decode_untrimmed(std::string_view bytes, Id3TextEncoding encoding) {
    switch (encoding) {
        case Id3TextEncoding::Latin1:
            return latin1_to_utf8(bytes);
        case Id3TextEncoding::Utf16:
            if (!begins_with_bom(bytes)) return fail("UTF-16 ID3 text requires a BOM");
            return decode_utf16_text(bytes.substr(2), bytes[0] == '\xFF' ? Utf16Order::LittleEndian
                                                                         : Utf16Order::BigEndian);
        case Id3TextEncoding::Utf16Be:
            return decode_utf16_text(bytes, Utf16Order::BigEndian);
        case Id3TextEncoding::Utf8:
            if (!is_valid_utf8(bytes)) return fail("Invalid UTF-8 ID3 text");
            return std::string(bytes);
    }
    return fail("Unsupported ID3 text encoding");
}

// Where the first terminator starts and how long it is.
struct Terminator {
    std::size_t pos;
    std::size_t length;
};

std::optional<Terminator> find_terminator(std::string_view bytes, Id3TextEncoding encoding) {
    if (is_utf16(encoding)) {
        // Steps by whole units so that zeros from two neighbouring units do not count: in 41 00 00
        // 42 the zeros at offsets 1 and 2 are passed over. An odd last byte is ignored.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            if (bytes[i] == '\0' && bytes[i + 1] == '\0') return Terminator{i, 2};
        }
        return std::nullopt;
    }
    const std::size_t pos = bytes.find('\0');
    if (pos == std::string_view::npos) return std::nullopt;
    return Terminator{pos, 1};
}

}  // namespace

Result<std::string> decode_id3_text(std::string_view bytes, Id3TextEncoding encoding) {
    auto text = decode_untrimmed(bytes, encoding);
    if (text) {
        // Trimming after decoding lets one rule serve all encodings. Only trailing NULs go and
        // inner ones stay; text made of NULs alone gives npos and becomes empty.
        const std::size_t end = text->find_last_not_of('\0');
        text->resize(end == std::string::npos ? 0 : end + 1);
    }
    return text;
}

Result<std::string> decode_trimmed_id3_text(std::string_view bytes, Id3TextEncoding encoding) {
    auto text = decode_id3_text(bytes, encoding);
    if (!text) return text;
    return std::string(trim_unicode_whitespace(*text));
}

std::string encode_id3_text(std::string_view text, std::uint8_t major_version) {
    std::string out;
    if (major_version == 4) {
        out.reserve(1 + text.size());
        out.push_back('\x03');
        out.append(text);
        return out;
    }
    // A UTF-8 byte never needs more than two bytes of UTF-16, so this covers the encoding byte,
    // the mark and the text. No terminator is written.
    out.reserve(3 + 2 * text.size());
    out.append("\x01\xFF\xFE");
    append_utf16(out, text, Utf16Order::LittleEndian);
    return out;
}

Result<TerminatedText> split_text_terminator(std::string_view bytes, Id3TextEncoding encoding) {
    const auto terminator = find_terminator(bytes, encoding);
    if (!terminator) return fail("Missing text terminator");
    return TerminatedText{bytes.substr(0, terminator->pos),
                          bytes.substr(terminator->pos + terminator->length)};
}

Result<CommentParts> split_comment_frame(std::string_view payload) {
    if (payload.size() < 4) return fail("Truncated ID3 comment");
    // Three language bytes follow the encoding byte and are skipped. An unknown encoding is not
    // refused here but later, in decode_text_value.
    const auto encoding = static_cast<Id3TextEncoding>(payload[0]);
    const std::string_view rest = payload.substr(4);
    const auto terminator = find_terminator(rest, encoding);
    if (!terminator) return fail("Missing ID3 comment descriptor terminator");
    return CommentParts{rest.substr(0, terminator->pos),
                        rest.substr(terminator->pos + terminator->length)};
}

Result<std::string> decode_text_value(std::string_view segment, Id3TextEncoding encoding,
                                      std::string_view reference) {
    if (!is_known(encoding)) return fail("Unsupported ID3 text encoding");
    // An empty UTF-16 slice has no mark and would fail in decode_untrimmed, so it is answered
    // first. The encoding check stands before it, so an unknown encoding fails even with no text.
    if (segment.empty()) return std::string();
    if (const auto lent = lend_bom(segment, encoding, reference)) {
        return decode_id3_text(*lent, encoding);
    }
    return decode_id3_text(segment, encoding);
}

Result<std::string> decode_descriptor(std::string_view bytes, Id3TextEncoding encoding) {
    return decode_text_value(bytes, encoding, bytes);  // its own reference: it never borrows
}

// The whole input is the reference, so a mark on the first value serves later ones that lack their
// own. In Latin-1, a 00 b 00 gives two values, a 00 00 b gives three with an empty one in the
// middle, and empty input gives one empty value.
Result<std::vector<std::string>> split_text_values(std::string_view bytes,
                                                   Id3TextEncoding encoding) {
    std::vector<std::string> values;
    std::string_view rest = bytes;
    while (true) {
        const auto terminator = find_terminator(rest, encoding);
        KELU_TRY_ASSIGN(std::string value,
                        decode_text_value(terminator ? rest.substr(0, terminator->pos) : rest,
                                          encoding, bytes));
        values.push_back(std::move(value));
        if (!terminator) break;
        rest = rest.substr(terminator->pos + terminator->length);
        // A terminator at the very end closes the last value and does not open an empty one.
        if (rest.empty()) break;
        if (values.size() == max_text_values) return fail("Too many text values");
    }
    return values;
}

Result<std::vector<std::string>> split_text_values_with_bom(std::string_view bytes,
                                                            Id3TextEncoding encoding,
                                                            std::string_view reference) {
    if (const auto lent = lend_bom(bytes, encoding, reference)) {
        return split_text_values(*lent, encoding);
    }
    return split_text_values(bytes, encoding);
}

Result<UserText> decode_user_text_frame(const Id3Frame& frame) {
    const std::string_view body = frame.body();
    if (body.empty()) return fail("Empty user text");
    const auto encoding = static_cast<Id3TextEncoding>(body[0]);
    KELU_TRY_ASSIGN(const TerminatedText parts, split_text_terminator(body.substr(1), encoding));
    KELU_TRY_ASSIGN(std::string description, decode_descriptor(parts.before, encoding));
    KELU_TRY_ASSIGN(const std::vector<std::string> values,
                    split_text_values_with_bom(parts.after, encoding, parts.before));
    UserText result{std::move(description), {}};
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Values are joined with NUL so that the list fits one string; txxx_values_by_description
        // splits at the same byte.
        if (i > 0) result.value.push_back('\0');
        result.value.append(values[i]);
    }
    return result;
}

std::vector<std::string> txxx_values_by_description(std::span<const Id3Frame> frames,
                                                    std::string_view name) {
    std::vector<std::string> values;
    for (const Id3Frame& frame : frames) {
        if (frame.id != "TXXX") continue;
        const auto text = decode_user_text_frame(frame);
        if (!text || text->description != name) continue;
        std::string_view rest = text->value;
        while (true) {
            const std::size_t nul = rest.find('\0');
            // When no NUL is left, substr up to npos takes the remainder, so an empty value still
            // adds one empty string.
            values.emplace_back(rest.substr(0, nul));
            if (nul == std::string_view::npos) break;
            rest = rest.substr(nul + 1);
        }
    }
    return values;
}

}  // namespace kelu::id3

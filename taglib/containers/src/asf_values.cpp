/*
 * Turns the stored bytes of ASF strings and typed values into text and back, and compares
 * attribute names without regard to case. The typed-value and picture-string readers both hand
 * their string bytes to the strict UTF-16 decoder, so one set of failures covers both. Name
 * lookups rest on one folding function, which the matcher class applies once to the wanted name.
 * No state is shared between calls.
 */
#include "asf_values.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "kelu/bytes.hpp"
#include "kelu/text.hpp"

namespace kelu::containers {
namespace {

constexpr std::string_view non_text_value_text = "Non-text/invalid typed ASF value";

bool is_ascii(std::string_view text) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // as below 0x80.
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The expected byte count of a fixed-size type in a record of this kind.
std::size_t fixed_width(std::uint16_t data_type, AsfAttributeKind kind) {
    switch (data_type) {
        case asf_bool:
            return kind == AsfAttributeKind::ExtendedContentDescription ? 4 : 2;
        case asf_dword:
            return 4;
        case asf_qword:
            return 8;
        case asf_word:
            return 2;
        default:
            return 0;
    }
}

}  // namespace

Result<std::string> decode_asf_utf16(std::string_view bytes) {
    if (bytes.size() % 2 != 0) return fail("Odd ASF UTF-16 length");
    // One terminator is dropped before the scan for zero units, so 61 00 00 00 gives "a", while 61
    // 00 00 00 00 00 keeps a zero unit and fails.
    if (bytes.size() >= 2 && bytes[bytes.size() - 2] == '\0' && bytes.back() == '\0') {
        bytes.remove_suffix(2);
    }
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        if (bytes[i] == '\0' && bytes[i + 1] == '\0') return fail("Embedded ASF text terminator");
    }
    std::optional<std::string> text = decode_utf16(bytes, Utf16Order::LittleEndian);
    if (!text) return fail("Invalid ASF UTF-16");
    return std::move(*text);
}

std::string encode_asf_utf16z(std::string_view text) {
    std::string bytes;
    append_utf16(bytes, text, Utf16Order::LittleEndian);
    bytes.append(2, '\0');
    return bytes;
}

Result<std::string> asf_value_text(const AsfAttribute& attribute) {
    const std::string_view value = attribute.value;
    if (attribute.data_type == asf_unicode) return decode_asf_utf16(value);
    const std::size_t width = fixed_width(attribute.data_type, attribute.kind);
    // Width 0 marks a type with no fixed size here, so it fails even when the value is empty too.
    if (width == 0 || value.size() != width) return fail(std::string(non_text_value_text));
    if (attribute.data_type == asf_bool) {
        return std::string(std::ranges::any_of(value, [](char c) { return c != '\0'; }) ? "1"
                                                                                        : "0");
    }
    // Little-endian and unsigned: a WORD stored as 34 12 gives "4660".
    return std::to_string(read_le(value, 0, value.size()));
}

Result<std::uint64_t> read_asf_qword(std::string_view bytes, std::size_t offset) {
    // The offset is compared first because the subtraction is unsigned and would wrap for an
    // offset past the end.
    if (offset > bytes.size() || bytes.size() - offset < 8) return fail("Truncated ASF QWORD");
    return read_le(bytes, offset, 8);
}

Result<std::pair<std::string, std::size_t>> read_asf_picture_string(std::string_view bytes,
                                                                    std::size_t position) {
    // Steps of two from the start keep to whole units: in 61 00 00 01 the two middle bytes are
    // zero but belong to different units, so they end nothing.
    for (std::size_t at = position; at + 1 < bytes.size(); at += 2) {
        if (bytes[at] != '\0' || bytes[at + 1] != '\0') continue;
        KELU_TRY_ASSIGN(std::string text, decode_asf_utf16(bytes.substr(position, at - position)));
        return std::pair{std::move(text), at + 2};
    }
    return fail("Truncated ASF picture string");
}

std::string fold_asf_name(std::string_view name) {
    if (is_ascii(name)) {
        std::string folded(name);
        std::ranges::transform(folded, folded.begin(), ascii_lower);
        return folded;
    }
    // The full mapping of the root locale: one character may become several
    // (U+0130), and a final sigma is told apart from others.
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
    // The root locale keeps the result independent of the machine's language settings.
    text.toLower(icu::Locale::getRoot());
    std::string folded;
    text.toUTF8String(folded);
    return folded;
}

bool asf_names_equal(std::string_view a, std::string_view b) {
    return fold_asf_name(a) == fold_asf_name(b);
}

bool AsfNameMatcher::matches(std::string_view name) const {
    // A non-ASCII candidate can still equal an ASCII name, since the Kelvin sign U+212A folds to
    // "k", so it needs the full mapping.
    if (!is_ascii(name)) return fold_asf_name(name) == folded_;
    // ASCII folds byte for byte, so a mismatch shows without a copy.
    return name.size() == folded_.size() &&
           std::ranges::equal(name, folded_, [](char a, char b) { return ascii_lower(a) == b; });
}

}  // namespace kelu::containers

// Unicode text helpers shared by every component: UTF-8 validation and
// decoding, UTF-16 and Latin-1 conversion, the Unicode white-space set, and
// the quoted diagnostic form. Texts are UTF-8 in std::string.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelu {

// Where a text stops being UTF-8: the byte index of the bad sequence, its
// length (the maximal invalid subpart, 1 to 3 bytes) and whether the text
// simply ended inside a character.
struct Utf8Error {
    std::size_t index = 0;
    std::size_t length = 0;
    bool incomplete = false;
};

std::optional<Utf8Error> find_utf8_error(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// "invalid utf-8 sequence of N bytes from index I", or
// "incomplete utf-8 byte sequence from index I".
std::string utf8_error_text(const Utf8Error& error);

// Bytes as text: every maximal invalid subsequence becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Decodes the code point at pos of a valid UTF-8 text and advances pos.
char32_t next_code_point(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t code_point);

enum class Utf16Order { LittleEndian, BigEndian };

// UTF-16 code units as UTF-8 text; none for an odd number of bytes or an
// unpaired surrogate (a high one without its low one, or a lone low one).
std::optional<std::string> decode_utf16(std::string_view bytes, Utf16Order order);

// Appends the UTF-16 code units of a valid UTF-8 text, characters above
// U+FFFF as surrogate pairs.
void append_utf16(std::string& out, std::string_view text, Utf16Order order);

// ISO-8859-1 bytes as text: each byte is the character of that code point.
std::string latin1_to_utf8(std::string_view bytes);

// The inverse: the bytes of a text whose characters are all at most U+00FF;
// none for any other character or for bytes that are not UTF-8.
std::optional<std::string> utf8_to_latin1(std::string_view text);

// The number of characters (Unicode scalar values) of a valid UTF-8 text.
std::size_t count_code_points(std::string_view text);

// The longest prefix of a valid UTF-8 text that holds at most `count`
// characters; never cuts a character in two.
std::string_view first_code_points(std::string_view text, std::size_t count);

// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000.
bool is_unicode_whitespace(char32_t code_point);

// Trims Unicode white space from both ends of a valid UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text);

// Splits a valid UTF-8 text at runs of Unicode white space; no empty pieces.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

// ASCII letter case only: A-Z and a-z are matched or lowered, every other
// byte (UTF-8 included) stays itself.
constexpr char ascii_lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept;
std::string ascii_lowercase(std::string_view text);

// The text in double quotes with \\ \" \n \r \t \0 escaped and any other
// control character (C0, DEL, C1, U+2028 and U+2029) as \u{hex}; keeps a
// message on one line.
std::string quote_diagnostic(std::string_view text);

}  // namespace kelu

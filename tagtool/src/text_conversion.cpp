/*
 * Encodes text for ID3 frames and translates text values between the forms of ID3v2.3 and ID3v2.4:
 * timestamps, genre lists and slash-separated credits. The encoders build on
 * encode_text_for_encoding, which adds neither an encoding byte nor a terminator; its callers add
 * what they need. The timestamp and genre converters return an error when the target form would
 * lose or confuse content, so that the caller can ask for a decision.
 */
#include "kelu/tagtool/text_conversion.hpp"

#include <algorithm>
#include <array>

#include "kelu/id3/text.hpp"
#include "kelu/tagtool/decimal.hpp"
#include "kelu/text.hpp"

namespace kelu::tagtool {
namespace {

constexpr std::uint32_t max_genre_reference = 255;

bool is_four_digits(std::string_view text) {
    return text.size() == 4 && is_ascii_digits(text);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The value of two ASCII digits at `pos`; the caller has checked them.
unsigned two_digits(std::string_view text, std::size_t pos) {
    return static_cast<unsigned>(text[pos] - '0') * 10 + static_cast<unsigned>(text[pos + 1] - '0');
}

// Month must be 1 to 12, as it indexes the table; is_valid_tdat_date checks that first. The year
// 2000 is a leap year, 1900 is not, since it divides by 100 but not by 400.
unsigned days_in_month(unsigned month, unsigned year) {
    constexpr std::array<unsigned, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : days[month - 1];
}

bool is_genre_reference(std::string_view value) {
    return value == "RX" || value == "CR" || decimal_at_most(value, max_genre_reference);
}

}  // namespace

Result<std::string> encode_text_for_encoding(std::uint8_t encoding, std::string_view text) {
    switch (encoding) {
        case 0: {
            auto latin1 = utf8_to_latin1(text);
            if (!latin1) return fail("Text is not representable in Latin-1");
            return std::move(*latin1);
        }
        case 1: {
            // The byte order mark is written even for empty text, which gives two bytes rather
            // than none.
            std::string out = "\xFF\xFE";
            append_utf16(out, text, Utf16Order::LittleEndian);
            return out;
        }
        case 3:
            return std::string(text);
        default:
            return fail("Invalid encoding");
    }
}

Result<std::string> encode_frame_text(std::uint8_t encoding, std::string_view text) {
    KELU_TRY_ASSIGN(std::string out, encode_text_for_encoding(encoding, text));
    // A UTF-16 terminator is a whole zero code unit, hence two bytes; the other encodings end with
    // one.
    out.append(encoding == 1 ? 2 : 1, '\0');
    return out;
}

Result<std::string> reencode_payload_text(const TargetFormat& target, std::string_view text) {
    KELU_TRY_ASSIGN(const std::string encoded, encode_text_for_encoding(target.encoding, text));
    std::string payload(1, static_cast<char>(target.encoding));
    payload += encoded;
    return payload;
}

// Gives a value only when exactly one unflagged frame has the id. Flagged frames are passed over
// and do not count as duplicates. A second match, an empty body or undecodable text gives nullopt.
// The index refers to the whole span, not to the matches.
std::optional<SingleTextFrame> single_text_frame_value(std::span<const id3::Id3Frame> frames,
                                                       std::string_view id) {
    const id3::Id3Frame* found = nullptr;
    std::size_t index = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].id != id || frames[i].flagged()) continue;
        if (found != nullptr) return std::nullopt;
        found = &frames[i];
        index = i;
    }
    if (found == nullptr || found->body().empty()) return std::nullopt;
    const std::string_view text_bytes = found->body().substr(1);
    auto text = id3::decode_text_value(
        text_bytes, static_cast<id3::Id3TextEncoding>(found->body()[0]), text_bytes);
    if (!text) return std::nullopt;
    return SingleTextFrame{index, std::move(*text)};
}

std::vector<ConvertedFrame> make_tdrc_frame(std::string payload) {
    return {ConvertedFrame{"TDRC", std::move(payload)}};
}

// The date is day then month: "2902" is day 29 of month 2, valid with year "2024" and refused with
// "2023".
bool is_valid_tdat_date(std::string_view year, std::string_view date) {
    if (!is_four_digits(year) || !is_four_digits(date)) return false;
    const unsigned day = two_digits(date, 0);
    const unsigned month = two_digits(date, 2);
    if (month < 1 || month > 12) return false;
    return day >= 1 && day <= days_in_month(month, two_digits(year, 0) * 100 + two_digits(year, 2));
}

bool is_valid_time_hhmm(std::string_view time) {
    return is_four_digits(time) && two_digits(time, 0) < 24 && two_digits(time, 2) < 60;
}

// Splits a timestamp into at most three frames: "2021-03-07T14:05" gives TYER 2021, TDAT 0703 and
// TIME 1405. complete_size is the length of the prefix those frames hold, here 16.
Result<std::vector<TimestampFrame>> convert_timestamps(std::string_view timestamp, bool reduce) {
    if (timestamp.size() < 4 || !is_ascii_digits(timestamp.substr(0, 4)))
        return fail("Invalid recording timestamp");
    // Indexes without a bounds check, so each use follows a size test in the same condition.
    const auto digits_at = [&](std::initializer_list<std::size_t> positions) {
        return std::all_of(positions.begin(), positions.end(),
                           [&](std::size_t pos) { return is_digit(timestamp[pos]); });
    };
    std::vector<TimestampFrame> frames = {{"TYER", std::string(timestamp.substr(0, 4))}};
    std::size_t complete_size = 4;
    if (timestamp.size() > 9 && timestamp[4] == '-' && timestamp[7] == '-' &&
        digits_at({5, 6, 8, 9})) {
        std::string date =
            std::string(timestamp.substr(8, 2)) + std::string(timestamp.substr(5, 2));
        if (is_valid_tdat_date(frames.front().text, date)) {
            frames.push_back({"TDAT", std::move(date)});
            complete_size = 10;
        }
    }
    // Two frames mean that the date was accepted. Without it the time is left out, even when its
    // digits are valid.
    if (frames.size() == 2 && timestamp.size() > 15 && timestamp[10] == 'T' &&
        timestamp[13] == ':' && digits_at({11, 12, 14, 15})) {
        std::string time =
            std::string(timestamp.substr(11, 2)) + std::string(timestamp.substr(14, 2));
        if (is_valid_time_hhmm(time)) {
            frames.push_back({"TIME", std::move(time)});
            complete_size = 16;
        }
    }
    // Leftover text means lost precision: "2020-05" has 7 characters but only the 4 of the year
    // are kept. With `reduce` the loss is accepted; the year check above still applies.
    if (timestamp.size() != complete_size && !reduce)
        return fail("ID3v2.3 cannot retain this timestamp's complete precision");
    return frames;
}

// Reads references in parentheses, then optional free text: "(17)(RX)Live" gives "17", "RX" and
// "Live". An unclosed or unknown reference is an error. Empty text gives one empty value, not an
// empty list.
Result<std::vector<std::string>> parse_legacy_genre_reference(std::string_view text) {
    std::vector<std::string> genres;
    if (text.empty()) return std::vector<std::string>{std::string()};
    std::string_view rest = text;
    while (!rest.empty()) {
        // A doubled parenthesis escapes free text that begins with one: "((Live)" becomes
        // "(Live)". This test must precede the reference search, which would otherwise take
        // "(Live" as a reference.
        if (rest.starts_with("((")) {
            genres.push_back("(" + std::string(rest.substr(2)));
            break;
        }
        if (!rest.starts_with('(')) {
            genres.emplace_back(rest);
            break;
        }
        const std::size_t close = rest.find(')');
        if (close == std::string_view::npos) return fail("Ambiguous legacy genre reference");
        const std::string_view reference = rest.substr(1, close - 1);
        if (!is_genre_reference(reference)) return fail("Ambiguous legacy genre reference");
        genres.emplace_back(reference);
        rest.remove_prefix(close + 1);
    }
    return genres;
}

// The reverse of the parser above: "17" then "Live" gives "(17)Live". Free text runs to the end of
// the string, so a genre after it could not be told apart and is refused, even a reference.
Result<std::string> join_free_form_genres(std::span<const std::string> genres) {
    std::string out;
    bool free_form_written = false;
    for (const std::string& genre : genres) {
        if (free_form_written)
            return fail("ID3v2.3 cannot retain multiple free-form genres in this order");
        if (is_genre_reference(genre)) {
            out += "(" + genre + ")";
            continue;
        }
        // Doubles the parenthesis so that the parser reads this as free text again.
        if (genre.starts_with('(')) out += '(';
        out += genre;
        free_form_written = true;
    }
    return out;
}

// An empty list counts as all four-digit values.
bool all_four_digit_values(std::span<const std::string> values) {
    return std::all_of(values.begin(), values.end(), is_four_digits);
}

bool find_slash_value(std::span<const std::string> values) {
    return std::any_of(values.begin(), values.end(), [](const std::string& value) {
        return value.find('/') != std::string::npos;
    });
}

std::vector<std::string> split_values_at_slashes(std::span<const std::string> values) {
    std::vector<std::string> pieces;
    for (std::string_view value : values) {
        while (true) {
            const std::size_t slash = value.find('/');
            // With no slash left, npos makes substr take the remainder. Empty pieces are kept:
            // "A//B" gives "A", "" and "B", and "A/" gives "A" and "".
            pieces.emplace_back(value.substr(0, slash));
            if (slash == std::string_view::npos) break;
            value.remove_prefix(slash + 1);
        }
    }
    return pieces;
}

std::string join_values(std::span<const std::string> values, char separator) {
    std::string joined;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) joined.push_back(separator);
        joined += values[i];
    }
    return joined;
}

}  // namespace kelu::tagtool

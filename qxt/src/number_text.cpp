/*
 * Converts between doubles and their text in both directions and words the error for integers that
 * do not fit. Writing first splits the number into its shortest digits and a decimal exponent,
 * then lays these out with or without an exponent. Reading leaves the work to from_chars and
 * examines the token itself only when the value is out of range. The functions share no state.
 */
#include "number_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace kelu::qxt {
namespace {

// Shortest round-trip digits of a finite non-zero double and the decimal
// exponent of the first digit: x = 0.d1d2... * 10^(exponent + 1).
struct ShortestDigits {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// The text is taken apart by position, which works only for a finite x. For example, -1500 is
// written "-1.5e+03" and gives negative, digits "15" and exponent 3.
ShortestDigits shortest_digits(double x) {
    // The longest shortest-form double in scientific notation has 24 characters, so to_chars
    // cannot run out of room.
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    const std::string_view text(buf, static_cast<std::size_t>(result.ptr - buf));
    ShortestDigits out;
    std::size_t pos = 0;
    if (text[pos] == '-') {
        out.negative = true;
        ++pos;
    }
    for (; pos < text.size() && text[pos] != 'e'; ++pos) {
        if (text[pos] != '.') out.digits.push_back(text[pos]);
    }
    ++pos;  // 'e'
    // The sign is read by hand because from_chars does not accept a leading plus.
    const bool negative_exponent = text[pos] == '-';
    ++pos;
    int exponent = 0;
    std::from_chars(text.data() + pos, text.data() + text.size(), exponent);
    out.exponent = negative_exponent ? -exponent : exponent;
    return out;
}

}  // namespace

std::string out_of_range_text(std::string_view digits) {
    // The digits are copied as given; the range itself is not checked here.
    return "out_of_range: integer " + std::string(digits) +
           " is outside the canonical int64 domain [-9223372036854775808, "
           "9223372036854775807]; model larger values as strings (SPEC 2.3.2)";
}

std::string format_float(double x) {
    // Negative zero also compares equal to 0.0, so it is written without its sign.
    if (x == 0.0) return "0";
    const ShortestDigits d = shortest_digits(x);
    const double magnitude = std::fabs(x);
    std::string out = d.negative ? "-" : "";
    const auto n = static_cast<int>(d.digits.size());
    if (magnitude >= 1e-6 && magnitude < 9007199254740992.0) {
        if (d.exponent >= 0) {
            const int integer_digits = d.exponent + 1;
            // 100 has digits "1" and exponent 2, so two zeros are appended; 12.5 has "125" and
            // exponent 1, so the point goes after two digits.
            if (n <= integer_digits) {
                out += d.digits;
                out.append(static_cast<std::size_t>(integer_digits - n), '0');
            } else {
                out.append(d.digits, 0, static_cast<std::size_t>(integer_digits));
                out += '.';
                out.append(d.digits, static_cast<std::size_t>(integer_digits));
            }
        } else {
            out += "0.";
            // 0.05 has digits "5" and exponent -2, so one zero follows the point.
            out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
            out += d.digits;
        }
        return out;
    }
    out += d.digits[0];
    if (n > 1) {
        out += '.';
        out.append(d.digits, 1);
    }
    out += d.exponent < 0 ? "e-" : "e+";
    // The exponent is written without padding, so 1e-7 does not become "1e-07".
    out += std::to_string(d.exponent < 0 ? -d.exponent : d.exponent);
    return out;
}

// A token the number pattern matched, read as a float. from_chars reports
// values beyond the double range without a value, so the side is decided
// here from the decimal exponent of the first significant digit.
double parse_float_token(std::string_view token) {
    double value = 0;
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    if (result.ec != std::errc::result_out_of_range) return value;
    const bool negative = token[0] == '-';
    std::size_t pos = negative ? 1 : 0;
    // Leading zeros do not count: "123" gives 2 and "0.001" gives -3.
    long long magnitude = -1;  // decimal exponent of the first significant digit, before 'e'
    bool seen_digit = false;
    long long integer_digits = 0;
    for (; pos < token.size() && is_ascii_digit(token[pos]); ++pos) {
        if (seen_digit || token[pos] != '0') {
            seen_digit = true;
            ++integer_digits;
        }
    }
    if (seen_digit) magnitude = integer_digits - 1;
    if (pos < token.size() && token[pos] == '.') {
        ++pos;
        long long zeros = 0;
        for (; pos < token.size() && is_ascii_digit(token[pos]); ++pos) {
            if (!seen_digit) {
                if (token[pos] == '0') {
                    ++zeros;
                } else {
                    seen_digit = true;
                    magnitude = -zeros - 1;
                }
            }
        }
    }
    long long exponent = 0;
    if (pos < token.size() && (token[pos] == 'e' || token[pos] == 'E')) {
        ++pos;
        const bool negative_exponent = token[pos] == '-';
        if (token[pos] == '+' || token[pos] == '-') ++pos;
        for (; pos < token.size(); ++pos) {
            // Growth stops once the exponent reaches a billion, so a very long one cannot
            // overflow.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (token[pos] - '0');
        }
        if (negative_exponent) exponent = -exponent;
    }
    // The sign of the sum is enough, since out-of-range values lie near 10^308 and above or far
    // below 1. "123e400" gives 402 and reads as infinity; "0.001e-400" gives -403 and reads as
    // zero.
    const bool overflow = magnitude + exponent > 0;
    const double result_value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -result_value : result_value;
}

}  // namespace kelu::qxt

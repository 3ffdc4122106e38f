// Numbers in QXT text beyond what the standard conversions give: the float
// form the writer uses, floats read from number tokens that leave the double
// range, and the text refusing integers outside the signed 64-bit range.
#pragma once

#include <string>
#include <string_view>

namespace kelu::qxt {

inline bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// The out_of_range error text for an integer given by its digits.
std::string out_of_range_text(std::string_view digits);

// A finite float in its shortest round-trip digits: positional between 1e-6
// and 2^53 ("0.5", "100"), else with an exponent ("1.5e+300", "1e-7").
std::string format_float(double x);

// A token the number pattern matched, read as a float; a value beyond the
// double range reads as infinity or zero, with its sign.
double parse_float_token(std::string_view token);

}  // namespace kelu::qxt

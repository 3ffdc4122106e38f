// A reader of one JSON text that builds no value: the caller walks the text
// member by member and element by element, takes the strings it wants, and
// has everything else only checked, at the speed of a scan over its bytes.
// It accepts exactly the texts read_json accepts: JSON with only space, tab,
// line feed and carriage return around tokens, UTF-8 strings whose \u
// escapes pair their surrogates, numbers that a 64-bit float can hold (an
// integer of any length that stays finite as a float), at most
// max_json_depth arrays and objects inside one another, and nothing after
// the value; a NUL byte or a byte order mark nowhere.
//
// Every call after a failure fails; a text is accepted only when the caller
// has read its one value whole and finish() is true.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelu {

class JsonScanner {
public:
    enum class Kind { Object, Array, String, Number, Literal, Invalid };

    explicit JsonScanner(std::string_view text) : text_(text) {}

    // The kind of the value that comes next (its first byte), white space
    // passed over; Invalid at the end of the text or after a failure.
    Kind peek();

    // Takes the "{" or "[" that comes next (failing on anything else).
    bool enter_object();
    bool enter_array();
    // The next member of the object entered last, its key decoded into
    // `key`; false (having taken the "}") when the object ends, and on a
    // failure.
    bool next_member(std::string& key);
    // Whether another element follows in the array entered last; false
    // (having taken the "]") when it ends, and on a failure.
    bool next_element();

    // Takes the string that comes next, decoded.
    bool read_string(std::string& text);
    // Takes the literal that comes next when it is `true`: true for true,
    // false for any other value, which is skipped.
    bool read_true();
    // Takes whatever value comes next, checking it whole.
    bool skip_value();

    // True once the one value has been read and only white space follows,
    // and nothing failed.
    bool finish();
    bool failed() const { return failed_; }

private:
    bool fail();
    void skip_space();
    bool take(char c);
    bool scan_string(std::string* decoded);
    bool scan_escape(std::string* decoded);
    bool scan_utf8();
    bool scan_number();
    bool scan_literal();
    bool open_container();
    // After a value inside a container: the comma or the container's end.
    bool after_value_in(char close, bool& more);

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t depth_ = 0;
    bool failed_ = false;
    // Whether the container entered last has had a member or element yet.
    bool first_ = false;
};

}  // namespace kelu

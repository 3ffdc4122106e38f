#include "kelu/json_read.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "json_member_index.hpp"
#include "kelu/json_release.hpp"
#include "kelu/text.hpp"

namespace kelu {
namespace {

using json_detail::ArrayElements;
using json_detail::member_key_at;
using json_detail::MemberIndex;
using json_detail::ObjectMembers;

// Line and column of the character at byte `index` (the end of the text when
// index is past it), columns counted in UTF-8 characters.
std::string position_text(std::string_view text, std::size_t index) {
    index = std::min(index, text.size());
    const std::string_view before = text.substr(0, index);
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t last_lf = before.rfind('\n');
    const std::string_view line_start =
        last_lf == std::string_view::npos ? before : before.substr(last_lf + 1);
    const std::size_t column = 1 + static_cast<std::size_t>(std::count_if(
                                       line_start.begin(), line_start.end(), [](char c) {
                                           return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                                       }));
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The byte index of the last character of token number `ordinal` (from 1),
// counting every value, key and opening bracket. Only used on text the reader
// has taken in up to that token, which is therefore valid JSON so far.
std::size_t last_byte_of_token(std::string_view text, std::size_t ordinal) {
    std::size_t seen = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            ++i;
            while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
            i = std::min(i + 1, text.size());
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            while (i < text.size() && is_number_char(text[i])) ++i;
        } else if (is_letter(c)) {
            while (i < text.size() && is_letter(text[i])) ++i;
        } else if (c == '[' || c == '{') {
            ++i;
        } else {
            ++i;  // white space, ',', ':' and closing brackets
            continue;
        }
        if (++seen == ordinal) return i - 1;
    }
    return text.size();
}

// The description in a parser exception's text, without the exception's
// name and the parser's own position ("[json.exception.parse_error.101] parse
// error at line 1, column 4: syntax error ..." gives "syntax error ...").
std::string error_description(std::string_view what) {
    if (what.starts_with("[json.exception.")) {
        const std::size_t end = what.find("] ");
        if (end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    if (what.starts_with("parse error")) {
        const std::size_t colon = what.find(": ");
        if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
    }
    return std::string(what);
}

// The index of the last byte of a text that is not ASCII (npos when none).
std::size_t last_non_ascii(std::string_view text) {
    for (std::size_t i = text.size(); i > 0; --i)
        if (static_cast<unsigned char>(text[i - 1]) >= 0x80) return i - 1;
    return std::string_view::npos;
}

// The parser quotes what it read last byte by byte, so its description may
// end inside a character (the first byte of U+00A0, refused as a literal) or
// hold bytes of a text that is not UTF-8. A message is always UTF-8: a
// character the parser stopped inside is quoted whole from the text, and
// whatever is still no whole character shows as U+FFFD. `read` counts the
// bytes of the text taken in, the last one quoted at the end of the quote
// (only ASCII follows the quote).
std::string whole_characters(std::string description, std::string_view text, std::size_t read) {
    if (is_valid_utf8(description)) return description;
    const std::size_t quoted = last_non_ascii(description);
    if (read > 0 && read <= text.size() && description[quoted] == text[read - 1]) {
        const std::string_view from = text.substr(read - 1, 4);
        const auto bad = find_utf8_error(from);
        const std::string_view valid = from.substr(0, bad ? bad->index : from.size());
        std::size_t length = 0;
        if (!valid.empty()) next_code_point(valid, length);
        if (length > 1) description.insert(quoted + 1, valid.substr(1, length - 1));
    }
    return lossy_utf8(description);
}

// Builds the value from the parser's events. An object's members are gathered
// in a deque (growing it never moves them) with a key index, and moved into the
// ordered object when it closes, so repeated keys are found without a linear
// search. Nothing here recurses: the parser keeps its own state stack.
class ValueBuilder {
public:
    explicit ValueBuilder(std::string_view text) : text_(text) {}
    ValueBuilder(const ValueBuilder&) = delete;
    ValueBuilder& operator=(const ValueBuilder&) = delete;
    // What is left when reading stops early (bad input, or memory running out
    // midway) is let go without taking memory.
    ~ValueBuilder() {
        for (Frame& frame : frames_) {
            release_json_value(frame.array);
            for (auto& member : frame.members) release_json_value(member.second);
        }
        release_json_value(root_);
    }

    bool null() { return take(JsonValue(nullptr)); }
    bool boolean(bool value) { return take(JsonValue(value)); }
    // Called for integers written with a minus sign; "-0" is the integer
    // zero, a non-negative integer, so it joins the unsigned kind.
    bool number_integer(std::int64_t value) {
        return value < 0 ? take(JsonValue(value))
                         : take(JsonValue(static_cast<std::uint64_t>(value)));
    }
    bool number_unsigned(std::uint64_t value) { return take(JsonValue(value)); }
    // The parser itself refuses numbers too large for a float.
    bool number_float(double value, const std::string& /*lexeme*/) {
        return take(JsonValue(value));
    }
    // Texts and keys are copied, not moved: the parser's buffer then keeps its
    // capacity for the next token.
    bool string(std::string& value) { return take(JsonValue(value)); }
    // JSON text never holds binary values; only binary formats report them.
    bool binary(JsonValue::binary_t& /*value*/) { return refuse("unexpected binary value"); }

    bool start_object(std::size_t /*size*/) { return open(true); }
    bool start_array(std::size_t /*size*/) { return open(false); }

    bool key(std::string& name) {
        ++tokens_;
        Frame& frame = frames_[depth_ - 1];
        if (auto found = find_member(frame, name)) {
            frame.pending = *found;
            return true;
        }
        frame.members.emplace_back(name, JsonValue());
        frame.pending = frame.members.size() - 1;
        frame.index.cover(frame.members.size(), member_key_at(frame.members));
        return true;
    }

    bool end_object() {
        Frame& frame = frames_[--depth_];
        JsonValue object(JsonValue::value_t::object);
        const ReleaseOnExit release(object);  // should delivering it fail
        auto& members = object.get_ref<ObjectMembers&>();
        members.reserve(frame.members.size());
        // The vector's own emplace_back: keys are already unique.
        for (auto& [name, value] : frame.members)
            members.emplace_back(std::move(name), std::move(value));
        frame.members.clear();
        frame.index.clear();
        return deliver(std::move(object));
    }

    bool end_array() {
        Frame& frame = frames_[--depth_];
        return deliver(std::move(frame.array));
    }

    bool parse_error(std::size_t position, const std::string& /*last_token*/,
                     const JsonValue::exception& error) {
        // position counts the bytes read, the failing one included.
        error_ = whole_characters(error_description(error.what()), text_, position) +
                 position_text(text_, position == 0 ? 0 : position - 1);
        ended_at_nul_ = position >= 1 && position <= text_.size() && text_[position - 1] == '\0' &&
                        std::string_view(error.what()).find("unexpected end of input") !=
                            std::string_view::npos;
        return false;
    }

    // Whether the parser took a NUL byte where a token begins for the end of
    // the text.
    bool ended_at_nul() const { return ended_at_nul_; }

    std::string& error() { return error_; }
    JsonValue& result() { return root_; }

private:
    struct Frame {
        bool is_object = false;
        JsonValue array;
        std::deque<std::pair<std::string, JsonValue>> members;
        MemberIndex index;
        std::size_t pending = 0;  // the member the next value belongs to
    };

    static std::optional<std::size_t> find_member(const Frame& frame, std::string_view name) {
        return frame.index.find(name, frame.members.size(), member_key_at(frame.members));
    }

    bool open(bool is_object) {
        ++tokens_;
        if (depth_ == max_json_depth)
            return refuse("nesting deeper than " + std::to_string(max_json_depth) +
                          " arrays and objects");
        // A frame is kept for the next container at its depth, with its storage.
        if (frames_.size() == depth_) frames_.emplace_back();
        Frame& frame = frames_[depth_++];
        frame.is_object = is_object;
        if (!is_object) frame.array = JsonValue(JsonValue::value_t::array);
        return true;
    }

    bool take(JsonValue&& value) {
        ++tokens_;
        return deliver(std::move(value));
    }

    bool deliver(JsonValue&& value) {
        if (depth_ == 0) {
            root_ = std::move(value);
            return true;
        }
        Frame& frame = frames_[depth_ - 1];
        if (frame.is_object)
            frame.members[frame.pending].second = std::move(value);
        else
            frame.array.get_ref<ArrayElements&>().push_back(std::move(value));
        return true;
    }

    // Refuses the token just taken in, reporting the place of its last character.
    bool refuse(const std::string& description) {
        error_ = description + position_text(text_, last_byte_of_token(text_, tokens_));
        return false;
    }

    std::string_view text_;
    std::deque<Frame> frames_;  // never moved: open frames may hold much
    std::size_t depth_ = 0;
    std::size_t tokens_ = 0;  // values, keys and opening brackets so far
    JsonValue root_;
    std::string error_;
    bool ended_at_nul_ = false;
};

struct Reading {
    Result<JsonValue> value;
    bool ended_at_nul = false;  // see ValueBuilder::ended_at_nul
};

Reading parse_text(std::string_view text) {
    ValueBuilder builder(text);
    bool complete = false;
    try {
        complete = JsonValue::sax_parse(text.begin(), text.end(), &builder);
    } catch (const JsonValue::exception& error) {
        return {fail(whole_characters(error_description(error.what()), text, 0))};
    }
    if (!complete) return {fail(std::move(builder.error())), builder.ended_at_nul()};
    return {std::move(builder.result())};
}

// The parser takes a NUL byte for the end of the text, as in a C string: it
// would read a value with a NUL after it as complete, and call a NUL where a
// token begins the end of the input. JSON allows a NUL byte nowhere, so the
// text up to the first one (at `nul`) is read again with U+0001 in its place,
// a character the parser refuses in the same places, and the message names
// the NUL instead.
Result<JsonValue> refuse_nul(std::string_view text, std::size_t nul) {
    std::string stand_in(text.substr(0, nul + 1));
    stand_in.back() = '\x01';
    auto again = parse_text(stand_in).value;
    if (again) return fail("unexpected NUL byte" + position_text(text, nul));
    std::string message = std::move(again.error().message);
    // The stand-in is the last byte quoted; only ASCII follows the quote.
    const std::size_t quoted = message.rfind("<U+0001>");
    if (quoted != std::string::npos) message.replace(quoted, 8, "<U+0000>");
    return fail(std::move(message));
}

}  // namespace

Result<JsonValue> read_json(std::string_view text) {
    // The parser would skip a byte order mark; JSON text allows only white
    // space around the value.
    if (text.starts_with("\xEF\xBB\xBF"))
        return fail("syntax error while parsing value - unexpected byte order mark" +
                    position_text(text, 0));
    const std::size_t nul = text.find('\0');
    {
        Reading reading = parse_text(text);
        // A value is complete, or an error found, before any NUL byte.
        if (nul == std::string_view::npos || (!reading.value && !reading.ended_at_nul))
            return std::move(reading.value);
    }  // what was read up to the NUL goes before the text is read again
    return refuse_nul(text, nul);
}

}  // namespace kelu

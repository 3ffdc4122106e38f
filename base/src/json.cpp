#include "kelu/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "kelu/json_release.hpp"

namespace kelu {
namespace {

using ObjectMembers = JsonValue::object_t;
using ArrayElements = JsonValue::array_t;

// Objects up to this size are searched member by member; larger ones get a
// hash index, so that neither reading nor comparing an object is quadratic in
// its member count (the ordered object's own lookup is a linear search).
constexpr std::size_t linear_search_limit = 8;

// An open-addressing hash index over the keys of members 0..size()-1 of some
// member sequence; key_at(i) gives the key of member i. Each slot keeps 32
// bits of its key's hash beside the position, so a probe rarely has to look
// at a member's key and growing never does.
class MemberIndex {
public:
    std::size_t size() const { return count_; }

    void clear() {
        slots_.clear();
        count_ = 0;
    }

    template <class KeyAt>
    std::optional<std::size_t> find(std::string_view key, const KeyAt& key_at) const {
        if (slots_.empty()) return std::nullopt;
        const std::uint32_t hash = hash_of(key);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const Slot entry = slots_[slot];
            if (entry == 0) return std::nullopt;
            const std::size_t position = (entry & 0xFFFF'FFFF) - 1;
            if (entry >> 32 == hash && key_at(position) == key) return position;
        }
    }

    // Indexes member size(), whose key must not be indexed yet.
    template <class KeyAt>
    void add_next(const KeyAt& key_at) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        place(Slot{hash_of(key_at(count_))} << 32 | (count_ + 1));
        ++count_;
    }

private:
    // Hash bits << 32 | member position + 1; 0 marks a free slot. Objects stay
    // far below 2^32 members, as each member takes dozens of bytes.
    using Slot = std::uint64_t;

    static std::uint32_t hash_of(std::string_view key) {
        const std::size_t hash = std::hash<std::string_view>{}(key);
        return static_cast<std::uint32_t>(hash ^ (hash >> 32));
    }

    void grow() {
        std::vector<Slot> old(std::max<std::size_t>(32, slots_.size() * 2), 0);
        old.swap(slots_);
        for (const Slot entry : old)
            if (entry != 0) place(entry);
    }

    void place(Slot entry) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = (entry >> 32) & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = entry;
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

// ---------------------------------------------------------------- reading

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
        if (frame.members.size() > linear_search_limit) {
            const auto key_at = [&frame](std::size_t i) -> std::string_view {
                return frame.members[i].first;
            };
            while (frame.index.size() < frame.members.size()) frame.index.add_next(key_at);
        }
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
                     const nlohmann::detail::exception& error) {
        // position counts the characters read, the failing one included.
        error_ = error_description(error.what()) +
                 position_text(text_, position == 0 ? 0 : position - 1);
        return false;
    }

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
        if (frame.members.size() <= linear_search_limit) {
            for (std::size_t i = 0; i < frame.members.size(); ++i)
                if (frame.members[i].first == name) return i;
            return std::nullopt;
        }
        return frame.index.find(
            name, [&frame](std::size_t i) -> std::string_view { return frame.members[i].first; });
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
};

// ---------------------------------------------------------------- writing

struct StringSink {
    std::string& out;
    void put(char c) { out.push_back(c); }
    void put(std::string_view s) { out.append(s); }
};

struct CountingSink {
    std::size_t size = 0;
    void put(char) { ++size; }
    void put(std::string_view s) { size += s.size(); }
};

bool is_plain(unsigned char c) {
    return c >= 0x20 && c != '"' && c != '\\';
}

// The index of the first character from `from` on that needs an escape (the
// size when there is none). Eight bytes are tested at a time: a byte below
// 0x20, or one equal to '"' or '\\', sets its high bit in `special` (bytes
// from 0x80 up never do), and the borrow that can spoil the bits above the
// first such byte cannot make a word without one look special.
std::size_t next_escape(std::string_view text, std::size_t from) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    std::size_t i = from;
    for (; text.size() - i >= 8; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, sizeof word);
        const std::uint64_t quote = word ^ (ones * '"');
        const std::uint64_t backslash = word ^ (ones * '\\');
        const std::uint64_t special = ((word - ones * 0x20) & ~word) | ((quote - ones) & ~quote) |
                                      ((backslash - ones) & ~backslash);
        if ((special & highs) != 0) break;
    }
    while (i < text.size() && is_plain(static_cast<unsigned char>(text[i]))) ++i;
    return i;
}

template <class Sink>
void write_string(std::string_view text, Sink& sink) {
    static constexpr char hex[] = "0123456789abcdef";
    sink.put('"');
    for (std::size_t plain = 0;;) {  // plain: the start of the run not yet written
        const std::size_t i = next_escape(text, plain);
        sink.put(text.substr(plain, i - plain));
        if (i == text.size()) break;
        plain = i + 1;
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"':
                sink.put("\\\"");
                break;
            case '\\':
                sink.put("\\\\");
                break;
            case '\b':
                sink.put("\\b");
                break;
            case '\t':
                sink.put("\\t");
                break;
            case '\n':
                sink.put("\\n");
                break;
            case '\f':
                sink.put("\\f");
                break;
            case '\r':
                sink.put("\\r");
                break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                sink.put(std::string_view(escape, sizeof escape));
            }
        }
    }
    sink.put('"');
}

template <class Sink, class Number>
void write_integer(Number value, Sink& sink) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    sink.put(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

template <class Sink>
void write_float(double value, Sink& sink) {
    // JSON has no infinity or NaN; they are written as null. The reader never
    // yields them, so only values built in memory can hold one.
    if (!std::isfinite(value)) {
        sink.put("null");
        return;
    }
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    const std::string_view shortest(buffer, static_cast<std::size_t>(end - buffer));
    sink.put(shortest);
    // Plain digits would read back as an integer; with ".0" they read back
    // as the same float.
    if (shortest.find_first_of(".e") == std::string_view::npos) sink.put(".0");
}

// Writes a scalar, or opens a container and returns true.
template <class Sink>
bool write_or_open(const JsonValue& value, Sink& sink) {
    switch (value.type()) {
        case JsonValue::value_t::object:
            sink.put('{');
            return true;
        case JsonValue::value_t::array:
            sink.put('[');
            return true;
        case JsonValue::value_t::string:
            write_string(value.get_ref<const std::string&>(), sink);
            break;
        case JsonValue::value_t::boolean:
            sink.put(value.get<bool>() ? "true" : "false");
            break;
        case JsonValue::value_t::number_unsigned:
            write_integer(value.get<std::uint64_t>(), sink);
            break;
        case JsonValue::value_t::number_integer:
            write_integer(value.get<std::int64_t>(), sink);
            break;
        case JsonValue::value_t::number_float:
            write_float(value.get<double>(), sink);
            break;
        // Binary and discarded values are never part of a system value.
        case JsonValue::value_t::null:
        case JsonValue::value_t::binary:
        case JsonValue::value_t::discarded:
            sink.put("null");
            break;
    }
    return false;
}

// Iterative, so values built in memory may nest as deep as they like.
template <class Sink>
void write_value(const JsonValue& root, Sink& sink) {
    struct Open {
        const JsonValue* container;
        std::size_t next;
    };
    std::vector<Open> open;
    if (write_or_open(root, sink)) open.push_back({&root, 0});
    while (!open.empty()) {
        const JsonValue& container = *open.back().container;
        const std::size_t next = open.back().next++;
        const JsonValue* child = nullptr;
        if (container.is_array()) {
            const auto& elements = container.get_ref<const ArrayElements&>();
            if (next == elements.size()) {
                sink.put(']');
                open.pop_back();
                continue;
            }
            if (next > 0) sink.put(',');
            child = &elements[next];
        } else {
            const auto& members = container.get_ref<const ObjectMembers&>();
            if (next == members.size()) {
                sink.put('}');
                open.pop_back();
                continue;
            }
            if (next > 0) sink.put(',');
            const auto& member = *(members.begin() + static_cast<std::ptrdiff_t>(next));
            write_string(member.first, sink);
            sink.put(':');
            child = &member.second;
        }
        if (write_or_open(*child, sink)) open.push_back({child, 0});
    }
}

}  // namespace

Result<JsonValue> read_json(std::string_view text) {
    // The parser would skip a byte order mark; JSON text allows only white
    // space around the value.
    if (text.starts_with("\xEF\xBB\xBF"))
        return fail("syntax error while parsing value - unexpected byte order mark" +
                    position_text(text, 0));
    ValueBuilder builder(text);
    bool complete = false;
    try {
        complete = JsonValue::sax_parse(text.begin(), text.end(), &builder);
    } catch (const nlohmann::json::exception& error) {
        return fail(error_description(error.what()));
    }
    if (!complete) return fail(std::move(builder.error()));
    return std::move(builder.result());
}

std::string write_compact_json(const JsonValue& value) {
    std::string out;
    out.reserve(compact_json_size(value));
    StringSink sink{out};
    write_value(value, sink);
    return out;
}

std::size_t compact_json_size(const JsonValue& value) {
    CountingSink sink;
    write_value(value, sink);
    return sink.size;
}

std::size_t compact_json_string_size(std::string_view text) {
    CountingSink sink;
    write_string(text, sink);
    return sink.size;
}

bool json_equal(const JsonValue& a, const JsonValue& b) {
    // Pairs still to compare; iterative, like the writer.
    std::vector<std::pair<const JsonValue*, const JsonValue*>> pending{{&a, &b}};
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        if (x->type() != y->type()) return false;
        switch (x->type()) {
            case JsonValue::value_t::null:
                break;
            case JsonValue::value_t::boolean:
                if (x->get<bool>() != y->get<bool>()) return false;
                break;
            case JsonValue::value_t::number_unsigned:
                if (x->get<std::uint64_t>() != y->get<std::uint64_t>()) return false;
                break;
            case JsonValue::value_t::number_integer:
                if (x->get<std::int64_t>() != y->get<std::int64_t>()) return false;
                break;
            case JsonValue::value_t::number_float:
                if (x->get<double>() != y->get<double>()) return false;
                break;
            case JsonValue::value_t::string:
                if (x->get_ref<const std::string&>() != y->get_ref<const std::string&>())
                    return false;
                break;
            case JsonValue::value_t::array: {
                const auto& xs = x->get_ref<const ArrayElements&>();
                const auto& ys = y->get_ref<const ArrayElements&>();
                if (xs.size() != ys.size()) return false;
                for (std::size_t i = 0; i < xs.size(); ++i) pending.emplace_back(&xs[i], &ys[i]);
                break;
            }
            case JsonValue::value_t::object: {
                const auto& xs = x->get_ref<const ObjectMembers&>();
                const auto& ys = y->get_ref<const ObjectMembers&>();
                if (xs.size() != ys.size()) return false;
                const auto key_at = [&ys](std::size_t i) -> std::string_view {
                    return (ys.begin() + static_cast<std::ptrdiff_t>(i))->first;
                };
                MemberIndex index;
                if (ys.size() > linear_search_limit)
                    while (index.size() < ys.size()) index.add_next(key_at);
                for (const auto& [name, value] : xs) {
                    std::optional<std::size_t> found;
                    if (ys.size() > linear_search_limit) {
                        found = index.find(name, key_at);
                    } else {
                        for (std::size_t i = 0; i < ys.size() && !found; ++i)
                            if (key_at(i) == name) found = i;
                    }
                    if (!found) return false;
                    pending.emplace_back(
                        &value, &(ys.begin() + static_cast<std::ptrdiff_t>(*found))->second);
                }
                break;
            }
            case JsonValue::value_t::binary:
                if (*x != *y) return false;
                break;
            case JsonValue::value_t::discarded:
                return false;
        }
    }
    return true;
}

std::optional<std::uint64_t> json_non_negative_integer(const JsonValue& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    return std::nullopt;
}

namespace {

// Walks a value beside the parser's events for a JSON text and stops at the
// first event that does not match it. Nothing of the text is built.
class TextComparer {
public:
    explicit TextComparer(const JsonValue& root) : root_(root) {}

    bool null() {
        return take([](const JsonValue& v) { return v.is_null(); });
    }
    bool boolean(bool b) {
        return take([b](const JsonValue& v) { return v.is_boolean() && v.get<bool>() == b; });
    }
    // Integers written with a minus sign; "-0" is the integer zero, which
    // read_json gives the unsigned kind.
    bool number_integer(std::int64_t i) {
        if (i >= 0) return number_unsigned(static_cast<std::uint64_t>(i));
        return take([i](const JsonValue& v) {
            return v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() == i;
        });
    }
    bool number_unsigned(std::uint64_t u) {
        return take([u](const JsonValue& v) {
            return v.is_number_unsigned() && v.get<std::uint64_t>() == u;
        });
    }
    bool number_float(double d, const std::string& /*lexeme*/) {
        return take(
            [d](const JsonValue& v) { return v.is_number_float() && v.get<double>() == d; });
    }
    bool string(std::string& text) {
        return take([&text](const JsonValue& v) {
            return v.is_string() && v.get_ref<const std::string&>() == text;
        });
    }
    bool binary(JsonValue::binary_t& /*value*/) { return false; }

    bool start_object(std::size_t /*size*/) { return open(true); }
    bool start_array(std::size_t /*size*/) { return open(false); }

    bool key(std::string& name) {
        Open& top = open_.back();
        const auto& members = top.node->get_ref<const ObjectMembers&>();
        const auto key_at = [&members](std::size_t i) -> std::string_view {
            return (members.begin() + static_cast<std::ptrdiff_t>(i))->first;
        };
        std::optional<std::size_t> found;
        if (members.size() > linear_search_limit) {
            found = top.index.find(name, key_at);
        } else {
            for (std::size_t i = 0; i < members.size() && !found; ++i)
                if (key_at(i) == name) found = i;
        }
        // A key met twice would leave its first value unchecked.
        if (!found || top.seen[*found]) return false;
        top.seen[*found] = true;
        ++top.next;
        pending_ = &(members.begin() + static_cast<std::ptrdiff_t>(*found))->second;
        return true;
    }

    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

    bool finished() const { return root_taken_ && open_.empty(); }

private:
    struct Open {
        const JsonValue* node = nullptr;
        std::size_t next = 0;  // elements or members matched so far
        MemberIndex index;
        std::vector<bool> seen;
    };

    // The value the next event stands for, if the text has one there.
    const JsonValue* expected() {
        if (open_.empty()) {
            if (root_taken_) return nullptr;
            root_taken_ = true;
            return &root_;
        }
        Open& top = open_.back();
        if (top.node->is_object()) return std::exchange(pending_, nullptr);
        const auto& elements = top.node->get_ref<const ArrayElements&>();
        return top.next < elements.size() ? &elements[top.next++] : nullptr;
    }

    template <class Test>
    bool take(const Test& test) {
        const JsonValue* v = expected();
        return v != nullptr && test(*v);
    }

    bool open(bool is_object) {
        const JsonValue* v = expected();
        if (v == nullptr || (is_object ? !v->is_object() : !v->is_array())) return false;
        Open& top = open_.emplace_back();
        top.node = v;
        if (is_object) {
            const auto& members = v->get_ref<const ObjectMembers&>();
            top.seen.assign(members.size(), false);
            if (members.size() > linear_search_limit) {
                const auto key_at = [&members](std::size_t i) -> std::string_view {
                    return (members.begin() + static_cast<std::ptrdiff_t>(i))->first;
                };
                while (top.index.size() < members.size()) top.index.add_next(key_at);
            }
        }
        return true;
    }

    bool close() {
        const bool whole = open_.back().next == open_.back().node->size();
        open_.pop_back();
        return whole;
    }

    const JsonValue& root_;
    bool root_taken_ = false;
    const JsonValue* pending_ = nullptr;
    std::vector<Open> open_;
};

}  // namespace

bool json_text_equal(std::string_view text, const JsonValue& value) {
    if (text.starts_with("\xEF\xBB\xBF")) return false;
    TextComparer comparer(value);
    try {
        return JsonValue::sax_parse(text.begin(), text.end(), &comparer) && comparer.finished();
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

const JsonValue& json_member(const JsonValue& object, std::string_view key) {
    static const JsonValue null_value;
    if (!object.is_object()) return null_value;
    const auto found = object.find(key);
    return found == object.end() ? null_value : *found;
}

std::optional<JsonValue> take_member(JsonValue& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    auto& members = object.get_ref<ObjectMembers&>();
    const auto found = std::find_if(members.begin(), members.end(),
                                    [key](const auto& member) { return member.first == key; });
    if (found == members.end()) return std::nullopt;
    std::optional<JsonValue> taken(std::move(found->second));
    const auto last = std::prev(members.end());
    if (found != last) {
        // Member keys are const, so the last member is rebuilt in the removed
        // one's storage; the key is copied first so nothing after can throw.
        std::string last_key = last->first;
        std::destroy_at(std::addressof(*found));
        std::construct_at(std::addressof(*found), std::move(last_key), std::move(last->second));
    }
    members.pop_back();
    return taken;
}

}  // namespace kelu

#include "kelu/json_write.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace kelu {
namespace {

using ObjectMembers = JsonValue::object_t;
using ArrayElements = JsonValue::array_t;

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

// Counts what the text will take at least: every string as if it needed no
// escape, so that sizing the text costs no scan of its strings.
struct LowerBoundSink : CountingSink {
    void put_string(std::string_view s) { size += s.size() + 2; }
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
    if constexpr (std::is_same_v<Sink, LowerBoundSink>) {
        sink.put_string(text);
        return;
    }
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

std::string write_compact_json(const JsonValue& value) {
    // One scan of each string, as it is written; the text rarely needs to
    // grow past its lower bound, since few strings hold escapes.
    LowerBoundSink bound;
    write_value(value, bound);
    std::string out;
    out.reserve(bound.size);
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

}  // namespace kelu

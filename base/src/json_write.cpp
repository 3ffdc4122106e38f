#include "kelu/json_write.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "kelu/json_escape.hpp"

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

template <class Sink>
void write_string(std::string_view text, Sink& sink) {
    if constexpr (std::is_same_v<Sink, LowerBoundSink>) {
        sink.put_string(text);
        return;
    }
    sink.put('"');
    std::array<char, 6> buffer{};
    for (std::size_t plain = 0;;) {  // plain: the start of the run not yet written
        const std::size_t i = next_json_escape(text, plain);
        sink.put(text.substr(plain, i - plain));
        if (i == text.size()) break;
        plain = i + 1;
        sink.put(json_escape_of(static_cast<unsigned char>(text[i]), JsonEscapes::Short, buffer));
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

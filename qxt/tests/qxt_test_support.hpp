// Helpers for the QXT tests: documents from lines, and an exact view of a
// JSON value in which number kinds and member order show.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "kelu/json_value.hpp"
#include "kelu/qxt/decode.hpp"

namespace kelu::qxt::testing {

// The header line, then each line ended by a line feed.
inline std::string document(std::initializer_list<std::string_view> lines) {
    std::string text = "QXT profile=generic\n";
    for (const auto line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

// Compact JSON with every number marked by its kind (u unsigned, i signed,
// f float), so that 1, -1 and 1.0 differ and member order counts.
inline std::string typed(const JsonValue& value) {
    switch (value.type()) {
        case JsonValue::value_t::number_unsigned:
            return value.dump() + "u";
        case JsonValue::value_t::number_integer:
            return value.dump() + "i";
        case JsonValue::value_t::number_float:
            return value.dump() + "f";
        case JsonValue::value_t::array: {
            std::string out = "[";
            for (const auto& element : value) {
                if (out.size() > 1) out += ',';
                out += typed(element);
            }
            return out + "]";
        }
        case JsonValue::value_t::object: {
            std::string out = "{";
            for (const auto& [key, member] : value.items()) {
                if (out.size() > 1) out += ',';
                out += JsonValue(key).dump() + ":" + typed(member);
            }
            return out + "}";
        }
        default:
            return value.dump();
    }
}

// The JSON reader gives non-negative integers the unsigned kind, negative
// ones the signed kind and fractions the float kind, as the QXT reader must.
inline std::string typed_json(std::string_view json) {
    return typed(JsonValue::parse(json));
}

inline std::string decode_error(std::string_view text) {
    const auto result = decode_qxt(text);
    if (result) return "(decoded " + typed(*result) + ")";
    return result.error().message;
}

inline std::string decode_typed(std::string_view text) {
    const auto result = decode_qxt(text);
    if (!result) return "(error " + result.error().message + ")";
    return typed(*result);
}

struct DocumentCase {
    std::string text;
    std::string expected;  // JSON for decode cases, the error text for error cases
};

inline void expect_decodes(const std::vector<DocumentCase>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(decode_typed(c.text), typed_json(c.expected)) << c.text;
    }
}

inline void expect_errors(const std::vector<DocumentCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(decode_error(c.text), c.expected) << c.text;
}

}  // namespace kelu::qxt::testing

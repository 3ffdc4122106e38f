/*
 * Pins down the exact text or error message that render_structured_output gives for JSON, QXT and
 * Auto. One helper parses the test values and another folds text and error into a single string,
 * so one table column can expect either. The table passes each value both as an lvalue and as a
 * temporary, because the two are checked by different routes that must agree. Later tests cover
 * integer kinds, equal lengths, unknown formats and the byte limit.
 */
#include <string>

#include <gtest/gtest.h>

#include "kelu/qxt/encode.hpp"
#include "kelu/structured_io.hpp"

namespace kelu {
namespace {

// On bad input this records a failure and returns a default value, so the calling test goes on.
// EXPECT is needed because gtest's ASSERT macros work only in functions returning void.
JsonValue json(std::string_view text) {
    auto value = read_json(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? std::move(*value) : JsonValue();
}

// The forwarding reference keeps the value category: an lvalue stays with the caller, while a
// temporary is handed over to the renderer.
template <class Value>
std::string rendered(Value&& value, StructuredFormat format) {
    auto text = render_structured_output(std::forward<Value>(value), format);
    return text ? *text : "error: " + text.error().message;
}

// The number is 2^64 - 1. QXT refuses it, while JSON writes it and Auto falls back to that JSON.
const std::string out_of_range =
    "error: out_of_range: integer 18446744073709551615 is outside the canonical int64 domain "
    "[-9223372036854775808, 9223372036854775807]; model larger values as strings (SPEC 2.3.2)";

TEST(StructuredOutput, RendersEachFormat) {
    const struct {
        std::string_view value;
        std::string json;
        std::string qxt;
        // Equals the QXT column only where that text is shorter: the three-row array takes 41
        // bytes as QXT against 52 as JSON.
        std::string automatic;
    } cases[] = {
        {R"({"a":1.5})", R"({"a":1.5})", "QXT profile=generic\na=1.5\n", R"({"a":1.5})"},
        // An integral float is written like an integer and so reads back as one.
        {R"({"a":1.0})", R"({"a":1.0})", "error: QXT output cannot round-trip exactly",
         R"({"a":1.0})"},
        {R"({"n":18446744073709551615})", R"({"n":18446744073709551615})", out_of_range,
         R"({"n":18446744073709551615})"},
        {R"([{"id":1,"k":"v"},{"id":2,"k":"v"},{"id":3,"k":"v"}])",
         R"([{"id":1,"k":"v"},{"id":2,"k":"v"},{"id":3,"k":"v"}])",
         "QXT profile=generic\n## [3]{id,k=v}\n1\n2\n3\n",
         "QXT profile=generic\n## [3]{id,k=v}\n1\n2\n3\n"},
        // After a nested object the next member is back at the outer depth.
        {R"({"b":{"x":1},"a":[2]})", R"({"b":{"x":1},"a":[2]})",
         "QXT profile=generic\n## b\n  x=1\na[1]: 2\n", R"({"b":{"x":1},"a":[2]})"},
        // Rows read back with their members in column order: still equal.
        {R"([{"a":1,"b":2},{"b":3,"a":4}])", R"([{"a":1,"b":2},{"b":3,"a":4}])",
         "QXT profile=generic\n## [2]{a,b}\n1|2\n4|3\n", R"([{"a":1,"b":2},{"b":3,"a":4}])"},
        {R"({"a":{"x":1,"y":2},"b":{"y":3,"x":4}})", R"({"a":{"x":1,"y":2},"b":{"y":3,"x":4}})",
         "QXT profile=generic\n## [2:]{key,x,y}\na|1|2\nb|4|3\n",
         R"({"a":{"x":1,"y":2},"b":{"y":3,"x":4}})"},
        // -0.0 is written "0", which reads back as the integer 0.
        {"[-0.0]", "[-0.0]", "error: QXT output cannot round-trip exactly", "[-0.0]"},
    };
    for (const auto& c : cases) {
        const JsonValue value = json(c.value);
        EXPECT_EQ(rendered(value, StructuredFormat::Json), c.json) << c.value;
        EXPECT_EQ(rendered(value, StructuredFormat::Qxt), c.qxt) << c.value;
        EXPECT_EQ(rendered(value, StructuredFormat::Auto), c.automatic) << c.value;
        // A value handed over is checked against its JSON text instead: the same results.
        EXPECT_EQ(rendered(JsonValue(value), StructuredFormat::Json), c.json) << c.value;
        // Each call gets its own copy, since a value handed over may be consumed.
        EXPECT_EQ(rendered(JsonValue(value), StructuredFormat::Qxt), c.qxt) << c.value;
        EXPECT_EQ(rendered(JsonValue(value), StructuredFormat::Auto), c.automatic) << c.value;
    }
}

TEST(StructuredOutput, NumberKindsThatJsonTextCannotShowStillFailTheCheck) {
    // A non-negative integer of the signed kind reads back from QXT unsigned.
    JsonValue value = JsonValue::object();
    // The signed type matters: JSON shows 5 for either kind, so comparing JSON texts alone would
    // miss the change.
    value["n"] = std::int64_t{5};
    EXPECT_EQ(rendered(value, StructuredFormat::Qxt),
              "error: QXT output cannot round-trip exactly");
    EXPECT_EQ(rendered(JsonValue(value), StructuredFormat::Qxt),
              "error: QXT output cannot round-trip exactly");
    // Auto must not pass on the failed QXT check as an error.
    EXPECT_EQ(rendered(JsonValue(value), StructuredFormat::Auto), R"({"n":5})");
    // Same number, now of the unsigned kind that QXT reads back, so the check passes.
    value["n"] = std::uint64_t{5};
    EXPECT_EQ(rendered(JsonValue(value), StructuredFormat::Qxt), "QXT profile=generic\nn=5\n");
}

TEST(StructuredOutput, AutoPicksQxtOnlyWhenStrictlyShorter) {
    // Both forms of this value are 76 bytes long.
    const JsonValue value =
        json(R"({"o":{"k":1},"k0":1,"k1":1,"k2":1,"k3":1,"k4":1,"k5":1,"k6":1,"k7":1,"k8":1})");
    const std::string qxt = rendered(value, StructuredFormat::Qxt);
    // Guards the premise: if the sizes drift apart, the next line no longer tests a tie.
    ASSERT_EQ(qxt.size(), write_compact_json(value).size()) << qxt;
    EXPECT_EQ(rendered(value, StructuredFormat::Auto), write_compact_json(value));

    JsonValue shorter = value;
    // One more member adds 7 bytes to the JSON but 5 to the QXT, giving 83 against 81. It must be
    // unsigned, or the round-trip check would fail and Auto would return JSON.
    shorter["k9"] = std::uint64_t{1};
    EXPECT_EQ(rendered(shorter, StructuredFormat::Auto), rendered(shorter, StructuredFormat::Qxt));
}

TEST(StructuredOutput, RefusesUnknownFormats) {
    for (const unsigned format : {3u, 4u, 255u}) {
        EXPECT_EQ(rendered(JsonValue(1), static_cast<StructuredFormat>(format)),
                  "error: Unknown structured format");
    }
}

TEST(StructuredOutput, CompactJsonOver64MiBFailsEveryFormat) {
    // A text of n characters is n + 2 bytes as JSON.
    JsonValue value(JsonValue::value_t::string);
    // The two quotes bring limit - 1 characters to limit + 1 bytes, one too many.
    value.get_ref<std::string&>().assign(structured_byte_limit - 1, 'x');
    for (const auto format :
         {StructuredFormat::Json, StructuredFormat::Qxt, StructuredFormat::Auto}) {
        const auto over = render_structured_output(value, format);
        ASSERT_FALSE(over.has_value());
        EXPECT_EQ(over.error().message, "Structured output exceeds byte limit");
    }

    // One character fewer makes exactly the limit, which must still be accepted.
    value.get_ref<std::string&>().pop_back();
    const auto exact = render_structured_output(value, StructuredFormat::Json);
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->size(), structured_byte_limit);
}

}  // namespace
}  // namespace kelu

/*
 * Checks reading, compact writing, comparing and searching of JSON values. Most cases take a text
 * through read_ok() to a value and back through write_compact_json(), so member order, number
 * kinds and escapes show up in one string comparison. Refused texts go through read_json() or
 * message_of(), which give the exact wording and position. The comparison that works straight on a
 * text is held against reading that text and comparing the two values.
 */
#include "kelu/json.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "kelu/text.hpp"

namespace kelu {
namespace {

// A refused text records a failure and yields a null value, so the remaining rows of a table still
// run. An ASSERT could not be used here, because it needs a function returning void.
JsonValue read_ok(std::string_view text) {
    auto value = read_json(text);
    EXPECT_TRUE(value.has_value()) << text << " -> " << (value ? "" : value.error().message);
    return value ? *value : JsonValue();
}

// The innermost empty array counts as a level: depth 2 gives "[[]]".
std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// ------------------------------------------------------------------ reading

struct KindCase {
    const char* text;
    JsonValue::value_t kind;
    // What the writer gives for the value, which may differ from the text read: "2E3" comes back
    // as "2000.0".
    const char* compact;
};

TEST(ReadJson, GivesEachNumberItsKind) {
    // The integer rows sit on the 64-bit limits. 18446744073709551615 still fits the unsigned kind
    // and one more turns into a float; -9223372036854775809 becomes a float too and rounds to
    // -9223372036854775808.0. A number too small for a float, such as 1e-400, is accepted as zero,
    // unlike one that is too large.
    const KindCase cases[] = {
        {"0", JsonValue::value_t::number_unsigned, "0"},
        {"-0", JsonValue::value_t::number_unsigned, "0"},  // the integer zero
        {"-1", JsonValue::value_t::number_integer, "-1"},
        {"18446744073709551615", JsonValue::value_t::number_unsigned, "18446744073709551615"},
        {"18446744073709551616", JsonValue::value_t::number_float, "18446744073709551616.0"},
        {"-9223372036854775808", JsonValue::value_t::number_integer, "-9223372036854775808"},
        {"-9223372036854775809", JsonValue::value_t::number_float, "-9223372036854775808.0"},
        {"1.0", JsonValue::value_t::number_float, "1.0"},
        {"-0.0", JsonValue::value_t::number_float, "-0.0"},
        {"2E3", JsonValue::value_t::number_float, "2000.0"},
        {"1e-400", JsonValue::value_t::number_float, "0.0"},
        {"true", JsonValue::value_t::boolean, "true"},
        {"null", JsonValue::value_t::null, "null"},
        {R"("\u00e9\ud83c\udfb5\/")", JsonValue::value_t::string, "\"\xC3\xA9\xF0\x9F\x8E\xB5/\""},
    };
    for (const auto& c : cases) {
        const JsonValue value = read_ok(c.text);
        EXPECT_EQ(value.type(), c.kind) << c.text;
        EXPECT_EQ(write_compact_json(value), c.compact) << c.text;
    }
}

TEST(ReadJson, RepeatedKeyKeepsFirstPlaceAndLastValue) {
    // In the first row "a" keeps its place before "b" but takes the value 3. The second row
    // repeats a key inside a value that itself replaces an earlier one of another kind.
    const struct {
        std::string text;
        std::string compact;
    } cases[] = {
        {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
        {R"({"a":[1],"b":0,"a":{"x":1,"x":[2]}})", R"({"a":{"x":[2]},"b":0})"},
        // Past the size where members are found through the key index.
        {R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k3":"x","k9":[]})",
         R"({"k0":0,"k1":1,"k2":2,"k3":"x","k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":[]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(write_compact_json(read_ok(c.text)), c.compact) << c.text;
}

TEST(ReadJson, AcceptsJsonWhiteSpaceAroundTheValue) {
    EXPECT_EQ(write_compact_json(read_ok(" \t\r\n {\n\t\"a\" : [ 1 , 2 ]\r\n} \n\t")),
              R"({"a":[1,2]})");
}

TEST(ReadJson, AllowsNestingOf128AndRefuses129) {
    EXPECT_TRUE(read_json(nested_arrays(128)));
    // 127 objects around one array make 128 levels, which shows that both kinds count towards the
    // same limit.
    std::string objects;
    for (int i = 0; i < 127; ++i) objects += "{\"a\":";
    objects += "[]" + std::string(127, '}');
    EXPECT_TRUE(read_json(objects));

    // The column is that of the bracket opening the 129th level, not the end of the text.
    const auto deep = read_json(nested_arrays(129));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message,
              "nesting deeper than 128 arrays and objects at line 1 column 129");

    const auto deep_object =
        read_json("\n [\"\\\"[\"," + std::string(126, '[') + "{\"k\": {}}" + std::string(127, ']'));
    ASSERT_FALSE(deep_object);
    EXPECT_EQ(deep_object.error().message,
              "nesting deeper than 128 arrays and objects at line 2 column 141");
}

struct ErrorCase {
    // A std::string and not a pointer, because one row holds a NUL byte that would cut a C string
    // short.
    std::string text;
    const char* ending;
};

TEST(ReadJson, ErrorsEndWithLineAndColumn) {
    // The position is that of the character refused. When the text simply ends, it is one past the
    // last character: "tru" gives column 4. A line feed starts a new line at column 1.
    const ErrorCase cases[] = {
        {"", " at line 1 column 1"},
        {"   ", " at line 1 column 4"},
        {"[1,]", " at line 1 column 4"},
        {"tru", " at line 1 column 4"},
        {"{\n  \"a\": 1,\n  \"b\" 2\n}", " at line 3 column 7"},
        {"[\n\n]\n]", " at line 4 column 1"},
        {"1 x", " at line 1 column 3"},
        {"{} {}", " at line 1 column 4"},
        {"[] // note", " at line 1 column 4"},
        {"\"a\nb\"", " at line 1 column 3"},           // a raw line feed inside a text
        {"[\"\xC3\xA9\", x]", " at line 1 column 7"},  // columns count characters
        {"\xC2\xA0"
         "1",
         " at line 1 column 1"},  // U+00A0 is not JSON white space
        {"\xEF\xBB\xBF{}", " at line 1 column 1"},
        {"[01]", " at line 1 column 3"},
        {"\"\\ud800\"", " at line 1 column 8"},
        {"\"\xFF\"", " at line 1 column 2"},
        {std::string("[\0]", 3), " at line 1 column 2"},
    };
    for (const auto& c : cases) {
        const auto value = read_json(c.text);
        ASSERT_FALSE(value) << c.text;
        EXPECT_TRUE(value.error().message.ends_with(c.ending))
            << c.text << " -> " << value.error().message;
        // A message longer than its ending has some description before the position.
        EXPECT_GT(value.error().message.size(), std::string_view(c.ending).size()) << c.text;
    }
}

TEST(ReadJson, RefusesNumbersBeyondTheFloatRange) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"1e400", "number overflow parsing '1e400' at line 1 column 5"},
        {"{\"a\":\n [1, -1.5E999]}", "number overflow parsing '-1.5E999' at line 2 column 13"},
    };
    for (const auto& c : cases) {
        const auto value = read_json(c.text);
        ASSERT_FALSE(value) << c.text;
        EXPECT_EQ(value.error().message, c.message);
    }
}

TEST(ReadJson, DescribesTheFaultBeforeThePosition) {
    const auto value = read_json("[1,]");
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().message,
              "syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal"
              " at line 1 column 4");
}

// Gives the whole error message of a text that must be refused. An accepted text records a failure
// and gives an empty string, so callers need no check of their own.
std::string message_of(std::string_view text) {
    const auto value = read_json(text);
    EXPECT_FALSE(value) << text;
    return value ? "" : value.error().message;
}

// The parser quotes what it read last byte by byte and stops inside a
// character it refuses; the message quotes that character whole.
TEST(ReadJson, MessagesQuoteWholeCharacters) {
    // Although several bytes are quoted, the position is that of the refused character. In the
    // third row the bracket, the quote and the backslash take columns 1 to 3, so the euro sign is
    // at column 4 whatever its byte count.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"\xC2\xA0{}",
         "syntax error while parsing value - invalid literal; last read: '\xC2\xA0'"
         " at line 1 column 1"},
        {"{\"a\":1}\xC2\xA0",
         "syntax error while parsing value - invalid literal; last read: '1}\xC2\xA0';"
         " expected end of input at line 1 column 8"},
        {"[\"\\\xE2\x82\xAC\"]",
         "syntax error while parsing value - invalid string: forbidden character after"
         " backslash; last read: '\"\\\xE2\x82\xAC' at line 1 column 4"},
        {"{\xF0\x9F\x8E\xB5:1}",
         "syntax error while parsing object key - invalid literal; last read: "
         "'{\xF0\x9F\x8E\xB5'; expected string literal at line 1 column 2"},
        // Bytes that are no whole character in the text show as U+FFFD.
        {"\"a\xC3(\"",
         "syntax error while parsing value - invalid string: ill-formed UTF-8 byte;"
         " last read: '\"a\xEF\xBF\xBD(' at line 1 column 4"},
        {"[\xC2",
         "syntax error while parsing value - invalid literal; last read: '[\xEF\xBF\xBD'"
         " at line 1 column 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(message_of(c.text), c.message) << c.text;
}

TEST(ReadJson, MessagesAreUtf8WhereverAMultiByteCharacterStands) {
    // Characters of two, three and four bytes. U+FFFD is among them because one that really stands
    // in the text has to be quoted like the others.
    const std::string_view characters[] = {"\xC2\xA0", "\xC3\xA9", "\xE2\x80\xA8", "\xEF\xBF\xBD",
                                           "\xF0\x9F\x8E\xB5"};
    // X marks the place of the character: at the start, inside literals,
    // numbers, strings and escapes, as a key, and after a value.
    const std::string_view places[] = {
        "X",         "X1",        "[X]", "{X:1}", "{\"a\"X:1}",   "{\"a\":X}", "[1,X]",
        "trX",       "nulX",      "-X",  "1.X",   "1eX",          "\"\\X\"",   "\"\\u1X\"",
        "\"X\x01\"", "[\"X\" X]", "1 X", "[1]X",  "{\"a\":1}\nX",
    };
    for (const std::string_view character : characters) {
        for (const std::string_view place : places) {
            std::string text(place);
            // Some places hold X twice. The search restarts at the front each time and ends
            // because no replacement contains an X.
            for (std::size_t at; (at = text.find('X')) != std::string::npos;)
                text.replace(at, 1, character);
            const std::string message = message_of(text);
            EXPECT_TRUE(is_valid_utf8(message)) << text << " -> " << message;
            // Valid UTF-8 alone would also hold if the character had been replaced by U+FFFD, so
            // the character itself must be found.
            EXPECT_NE(message.find(character), std::string::npos) << text << " -> " << message;
        }
    }
}

// The parser underneath would take a NUL byte for the end of the text.
TEST(ReadJson, ANulByteIsRefusedWhereverItStands) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"{\"a\":1}\0{\"b\":2} and more"s,
         "syntax error while parsing value - invalid literal; last read: '1}<U+0000>';"
         " expected end of input at line 1 column 8"},
        {"12 \n\0"s,
         "syntax error while parsing value - invalid literal; last read: '12 <U+000A><U+0000>';"
         " expected end of input at line 2 column 1"},
        {"\0{}"s,
         "syntax error while parsing value - invalid literal; last read: '<U+0000>'"
         " at line 1 column 1"},
        {"[\"a\0\"]"s,
         "syntax error while parsing value - invalid string: control character U+0000 (NUL)"
         " must be escaped to \\u0000; last read: '\"a<U+0000>' at line 1 column 4"},
        {"[1,\0]"s,
         "syntax error while parsing value - invalid literal; last read: '1,<U+0000>'"
         " at line 1 column 4"},
    };
    for (const auto& c : cases) EXPECT_EQ(message_of(c.text), c.message) << c.text;
}

// A NUL gets the message any other character the reader refuses would get.
TEST(ReadJson, ANulByteIsReportedLikeOtherControlCharacters) {
    // Z marks where the control character goes. It does not stand directly among a string's
    // characters here, because that message also names the character in words and swapping the
    // quoted code would not be enough.
    const std::string_view places[] = {
        "Z",         "Z{}",        "[Z]",    "[1,Z]",     "{Z}",      "{\"a\"Z:1}",
        "{\"a\":Z}", "{\"a\":1Z}", "12Z",    "12 Z",      "1.5Z",     "trZ",
        "nulZ",      "[1]Z",       "{} Z{}", "[\"\\Z\"]", "\"\\uZ\"", "[[1]\n,\tZ]",
    };
    for (const std::string_view place : places) {
        std::string with_nul(place);
        with_nul[with_nul.find('Z')] = '\0';
        std::string with_soh(place);
        with_soh[with_soh.find('Z')] = '\x01';
        // The message for U+0001 serves as the model, so the wording is not repeated for every
        // place.
        std::string expected = message_of(with_soh);
        // The refused character is the last thing quoted, so the search runs from the end. The
        // replacement below covers the eight characters of "<U+0001>".
        const std::size_t soh = expected.rfind("<U+0001>");
        ASSERT_NE(soh, std::string::npos) << place << " -> " << expected;
        expected.replace(soh, 8, "<U+0000>");
        EXPECT_EQ(message_of(with_nul), expected) << place;
    }
}

// Large enough that building objects by linear key search would not finish;
// the rate is measured by the benchmark.
TEST(ReadJson, ReadsAVeryLargeObject) {
    constexpr std::size_t count = 200'000;
    std::string text = "{";
    for (std::size_t i = 0; i < count; ++i)
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // The loop leaves a trailing comma, and this last member makes the text valid. It repeats
    // "k5", so the object still has exactly 200,000 members.
    text += "\"k5\":-1}";
    const JsonValue value = read_ok(text);
    ASSERT_EQ(value.size(), count);
    const auto& members = value.get_ref<const JsonValue::object_t&>();
    EXPECT_EQ(members.begin()->first, "k0");
    // The repeated key stays in sixth place and holds the later value, -1.
    EXPECT_EQ((members.begin() + 5)->first, "k5");
    EXPECT_EQ((members.begin() + 5)->second, -1);
    EXPECT_EQ(members.rbegin()->first, "k199999");
}

// ------------------------------------------------------------------ writing

struct WriteCase {
    JsonValue value;
    const char* compact;
};

TEST(WriteCompactJson, WritesTheCompactForm) {
    const double inf = std::numeric_limits<double>::infinity();
    // Floats are written with digits that read back to the same value, and the magnitude alone
    // does not choose the form: 1e15 gets an exponent while 123456789012345678901.0 is written out
    // in full. The number inside the nested row is unsigned because a signed one would read back
    // as another kind, and the check below looks at the outermost value only.
    const WriteCase cases[] = {
        {"\"\\/\b\t\n\f\r\x01\x1f\x7f \xC3\xA9\xF0\x9F\x8E\xB5",
         "\"\\\"\\\\/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f \xC3\xA9\xF0\x9F\x8E\xB5\""},
        {std::string("a\0b", 3), "\"a\\u0000b\""},
        {0.1, "0.1"},
        {1.0, "1.0"},
        {-0.0, "-0.0"},
        {1e300, "1e+300"},
        {5e-324, "5e-324"},
        {1e21, "1e+21"},
        {123456.0, "123456.0"},
        {1e15, "1e+15"},
        {123456789012345678901.0, "123456789012345683968.0"},
        {0.30000000000000004, "0.30000000000000004"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {inf, "null"},
        {-inf, "null"},
        {std::nan(""), "null"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {std::int64_t{5}, "5"},
        {JsonValue::object(), "{}"},
        {JsonValue::array(), "[]"},
        {JsonValue{{"z", JsonValue::array({1u, JsonValue{{"c", nullptr}}, JsonValue::array()})},
                   {"a", true},
                   {"", false}},
         R"({"z":[1,{"c":null},[]],"a":true,"":false})"},
    };
    for (const auto& c : cases) {
        const std::string compact = write_compact_json(c.value);
        EXPECT_EQ(compact, c.compact);
        // The measured size has to match the written text byte for byte, escapes included.
        EXPECT_EQ(compact_json_size(c.value), compact.size()) << c.compact;
        // Infinities and NaN are written as null, which reads back as a null and not as a float,
        // so there is no round trip to check.
        if (c.value.is_number_float() && !std::isfinite(c.value.get<double>())) continue;
        const auto again = read_json(compact);
        ASSERT_TRUE(again) << c.compact;
        // Signed non-negative integers read back as the unsigned kind.
        if (!c.value.is_number_integer() || c.value.get<std::int64_t>() < 0) {
            // The largest unsigned value is compared as well: as a signed 64-bit number it is -1,
            // so the condition above lets it through.
            EXPECT_TRUE(json_equal(*again, c.value)) << c.compact;
        }
    }
}

TEST(WriteCompactJson, MeasuresTexts) {
    EXPECT_EQ(compact_json_string_size(""), 2u);
    EXPECT_EQ(compact_json_string_size("a\"b\x01\xC3\xA9"), 14u);
}

// Escapes one character at a time, as the compact form defines them.
std::string escaped_by_hand(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        // Where char is signed, a byte such as 0xC3 is negative and would pass the test for values
        // below 0x20, so it would be escaped by mistake.
        const auto c = static_cast<unsigned char>(ch);
        const char* named = c == '"'    ? "\\\""
                            : c == '\\' ? "\\\\"
                            : c == '\b' ? "\\b"
                            : c == '\t' ? "\\t"
                            : c == '\n' ? "\\n"
                            : c == '\f' ? "\\f"
                            : c == '\r' ? "\\r"
                                        : nullptr;
        if (named != nullptr) {
            out += named;
        } else if (c < 0x20) {
            // Backslash, u, four hex digits and the closing NUL take seven bytes.
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", c);
            out += code;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

TEST(WriteCompactJson, FindsEveryEscapeWhereverItStandsInALongText) {
    // Each byte that needs an escape, and bytes next to those values, at every
    // place of texts longer than the eight bytes scanned at once.
    const std::string filler = "abcdefgh\xC3\xA9ijklmnop\x7F\xFFqrs";
    for (int byte = 0; byte < 0x100; ++byte) {
        // The filler has 23 bytes, so the places are 0, 3, 6 and so on up to 21. Taken modulo
        // eight these are all different, so the byte lands once on each offset within an
        // eight-byte step. Place 9 falls inside the two-byte character, and the filler holds a
        // 0xFF, so the writer must copy bytes without judging them as UTF-8.
        for (std::size_t at = 0; at <= filler.size(); at += 3) {
            std::string text = filler;
            text.insert(at, 1, static_cast<char>(byte));
            const std::string expected = escaped_by_hand(text);
            EXPECT_EQ(write_compact_json(JsonValue(text)), expected) << byte << " at " << at;
            EXPECT_EQ(compact_json_string_size(text), expected.size()) << byte << " at " << at;
        }
    }
}

// Values built in memory may nest far deeper than the reader allows.
JsonValue deeply_nested(std::size_t depth) {
    // The empty array is the first level, which is why the loop starts at 1.
    JsonValue value = JsonValue::array();
    for (std::size_t i = 1; i < depth; ++i) {
        JsonValue outer = JsonValue::array();
        // Moving hands over the whole inner value at once; a copy would walk all the levels built
        // so far on every turn.
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    return value;
}

TEST(WriteCompactJson, WritesAndComparesVeryDeepValues) {
    // A function calling itself once per level would need 200,000 stack frames, so the writer and
    // the comparison have to keep their pending work off the call stack.
    constexpr std::size_t depth = 200'000;
    const JsonValue a = deeply_nested(depth);
    const JsonValue b = deeply_nested(depth);
    EXPECT_EQ(write_compact_json(a), nested_arrays(depth));
    EXPECT_TRUE(json_equal(a, b));
}

// ------------------------------------------------------------------ equality

TEST(JsonEqual, ComparesKindsValuesAndMembersInAnyOrder) {
    // Numbers of different kinds are unequal even when their values agree, as with 1 and 1.0,
    // while the two float zeros are equal. Strings are compared after escapes are decoded but
    // without Unicode normalization: an accented letter differs from the plain letter followed by
    // a combining accent.
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"1", "1.0", false},
        {"1", "1", true},
        {"0.0", "-0.0", true},
        {"1.5", "15e-1", true},
        {"null", "false", false},
        {"[]", "{}", false},
        {R"("\u00e9")", "\"\xC3\xA9\"", true},
        {"\"\xC3\xA9\"", "\"e\xCC\x81\"", false},
        {"[1,2]", "[2,1]", false},
        {"[1,2]", "[1,2,2]", false},
        {R"({"a":1,"b":2})", R"({"b":2,"a":1})", true},
        {R"({"a":1})", R"({"a":1,"b":2})", false},
        {R"({"a":1,"b":2})", R"({"a":1,"c":2})", false},
        {R"({"x":[{"p":1,"q":[true]}],"y":{}})", R"({"y":{},"x":[{"q":[true],"p":1}]})", true},
        {R"({"x":[{"p":1,"q":[true]}]})", R"({"x":[{"q":[false],"p":1}]})", false},
        {R"({"x":[{"p":1}]})", R"({"x":[{"p":1.0}]})", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_equal(read_ok(c.a), read_ok(c.b)), c.equal) << c.a << " vs " << c.b;
        // The swapped call catches a comparison that looks at one side only, such as one that
        // finds every member of {"a":1} in the larger object and stops there.
        EXPECT_EQ(json_equal(read_ok(c.b), read_ok(c.a)), c.equal) << c.b << " vs " << c.a;
    }
}

TEST(JsonEqual, KeepsTheIntegerKindsApart) {
    // Both values would be written as 1, so equal text does not imply equal values.
    EXPECT_FALSE(json_equal(JsonValue(std::uint64_t{1}), JsonValue(std::int64_t{1})));
    EXPECT_FALSE(json_equal(JsonValue(std::int64_t{-1}), JsonValue(-1.0)));
    EXPECT_TRUE(json_equal(JsonValue(std::int64_t{-1}), read_ok("-1")));
}

TEST(JsonEqual, ComparesLargeObjectsInAnyOrder) {
    JsonValue forward = JsonValue::object();
    JsonValue backward = JsonValue::object();
    for (int i = 0; i < 100; ++i) forward["m" + std::to_string(i)] = i;
    for (int i = 99; i >= 0; --i) backward["m" + std::to_string(i)] = i;
    EXPECT_TRUE(json_equal(forward, backward));
    // Size and keys still match; one value out of a hundred differs.
    backward["m42"] = 43;
    EXPECT_FALSE(json_equal(forward, backward));
}

TEST(JsonNonNegativeInteger, TakesEitherIntegerKindOnly) {
    EXPECT_EQ(json_non_negative_integer(read_ok("7")), 7u);
    EXPECT_EQ(json_non_negative_integer(read_ok("18446744073709551615")), UINT64_MAX);
    // A signed integer is accepted if it is not negative; the reader itself gives 3 the unsigned
    // kind, so this one is built by hand.
    EXPECT_EQ(json_non_negative_integer(JsonValue(std::int64_t{3})), 3u);
    // 3.0 and 1e2 are whole numbers in value but of the float kind, so they give nothing, and the
    // string "3" is not converted.
    for (const char* text : {"-1", "3.0", "1e2", "\"3\"", "null", "true", "[1]"}) {
        EXPECT_EQ(json_non_negative_integer(read_ok(text)), std::nullopt) << text;
    }
}

// ------------------------------------------------------------------ member removal

TEST(JsonTextEqual, AgreesWithReadingTheTextAndComparing) {
    std::string large_forward = "{";
    std::string large_backward = "{";
    for (int i = 0; i < 20; ++i) {
        large_forward +=
            (i ? "," : "") + std::string("\"m") + std::to_string(i) + "\":" + std::to_string(i);
        // Counting down from 19 gives the same twenty members in reverse order.
        large_backward += (i ? "," : "") + std::string("\"m") + std::to_string(19 - i) +
                          "\":" + std::to_string(19 - i);
    }
    large_forward += "}";
    large_backward += "}";
    // The search text is six characters long, hence the 6. Its opening quote keeps it from
    // matching inside "m17", so a single value changes from 7 to 8.
    const std::string large_changed =
        std::string(large_backward).replace(large_backward.find("\"m7\":7"), 6, "\"m7\":8");
    const std::pair<std::string, std::string> cases[] = {
        {R"({"a":1,"b":[1,2.5,"x",null,true,{}]})", R"({"b":[1,2.5,"x",null,true,{}],"a":1})"},
        {"[1,2]", "[2,1]"},
        {"[1,2]", "[1,2,3]"},
        {"[1,2,3]", "[1,2]"},
        {R"({"a":1})", R"({"a":1,"b":2})"},
        {R"({"a":1,"b":2})", R"({"a":1})"},
        {R"({"a":1})", R"({"b":1})"},
        {"1", "1.0"},
        {"-1", "-1"},
        {"-0", "0"},
        {"0.0", "-0.0"},
        {"1e2", "100.0"},
        {"\"x\"", "\"x \""},
        {"null", "false"},
        {"{}", "[]"},
        {large_forward, large_backward},
        {large_forward, large_changed},
    };
    for (const auto& [text, other] : cases) {
        const auto a = read_json(text);
        const auto b = read_json(other);
        ASSERT_TRUE(a.has_value() && b.has_value()) << text << " vs " << other;
        // The rows carry no expected result: reading both texts and comparing the values decides,
        // so the shortcut on the text must agree with the longer way.
        EXPECT_EQ(json_text_equal(text, *b), json_equal(*a, *b)) << text << " vs " << other;
    }

    // Neither the reader's nesting limit nor a failed read is equality.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    // read_json refuses 200 levels, so the value to compare with is built in memory, one array
    // around the last on each turn.
    JsonValue deep_value = JsonValue::array();
    for (int i = 1; i < 200; ++i) deep_value = JsonValue::array({std::move(deep_value)});
    EXPECT_TRUE(json_text_equal(deep, deep_value));
    // Each of these holds [1,2] or its beginning, so matching the elements is not enough: the text
    // must also be complete and have nothing before or after the value.
    for (const std::string_view bad : {"[1,2", "[1,2] x", "", "\xEF\xBB\xBF[1,2]"})
        EXPECT_FALSE(json_text_equal(bad, *read_json("[1,2]"))) << bad;
}

TEST(JsonTextEqual, KeepsTheNumberKindsOfTheReader) {
    // A number in the text takes the kind read_json would give it. A plain 1 is unsigned and so
    // differs from a signed 1, and -0 is the unsigned zero.
    EXPECT_FALSE(json_text_equal("1", JsonValue(std::int64_t{1})));
    EXPECT_TRUE(json_text_equal("1", JsonValue(std::uint64_t{1})));
    EXPECT_TRUE(json_text_equal("-0", JsonValue(std::uint64_t{0})));
    EXPECT_TRUE(json_text_equal("-5", JsonValue(std::int64_t{-5})));
    EXPECT_FALSE(json_text_equal("2.0", JsonValue(std::uint64_t{2})));
}

TEST(JsonTextEqual, ATextWithANulByteIsUnequal) {
    using namespace std::string_literals;
    const JsonValue value = read_ok(R"({"a":"b"})");
    EXPECT_TRUE(json_text_equal(R"({"a":"b"})", value));
    // The NUL stands after the value, between the value and more text, before the value and inside
    // a string, in that order.
    for (const std::string& text :
         {"{\"a\":\"b\"}\0"s, "{\"a\":\"b\"}\0 x"s, "\0{\"a\":\"b\"}"s, "{\"a\":\"b\0\"}"s})
        EXPECT_FALSE(json_text_equal(text, value)) << text;
}

TEST(JsonTextEqual, ARepeatedKeyIsUnequal) {
    // read_json would keep the last value; the first is never compared here.
    EXPECT_FALSE(json_text_equal(R"({"a":2,"a":1})", *read_json(R"({"a":1})")));
    // Even a repeat with the same value is unequal, so here the result differs from reading the
    // text first, which would leave one member and compare equal.
    EXPECT_FALSE(json_text_equal(R"({"a":1,"a":1})", *read_json(R"({"a":1})")));
}

TEST(TakeMember, MovesTheLastMemberIntoTheRemovedPlace) {
    // Removal does not keep the order. Taking "b" out of a, b, c, d puts "d" in its place and
    // gives a, d, c; taking "d", the last, moves nothing, and a missing key leaves the object as
    // it was.
    const struct {
        const char* key;
        bool found;
        const char* rest;
    } cases[] = {
        {"b", true, R"({"a":1,"d":4,"c":[3]})"},
        {"a", true, R"({"d":4,"b":{"x":2},"c":[3]})"},
        {"d", true, R"({"a":1,"b":{"x":2},"c":[3]})"},
        {"e", false, R"({"a":1,"b":{"x":2},"c":[3],"d":4})"},
    };
    for (const auto& c : cases) {
        JsonValue object = read_ok(R"({"a":1,"b":{"x":2},"c":[3],"d":4})");
        // A copy made before the removal, because the member's value is gone from the object
        // afterwards.
        const JsonValue original = object;
        const auto taken = take_member(object, c.key);
        EXPECT_EQ(taken.has_value(), c.found) << c.key;
        if (taken) {
            EXPECT_TRUE(json_equal(*taken, original.at(c.key))) << c.key;
        }
        EXPECT_EQ(write_compact_json(object), c.rest) << c.key;
        // The moved member is still found under its key.
        if (std::string_view(c.key) != "d") {
            EXPECT_EQ(object.at("d"), 4u) << c.key;
        }
    }
}

TEST(TakeMember, TakesTheOnlyMemberAndIgnoresOtherKinds) {
    // The value is null on purpose: a member holding null must still count as taken, which differs
    // from finding no member.
    JsonValue single = read_ok(R"({"only":null})");
    ASSERT_TRUE(take_member(single, "only"));
    EXPECT_EQ(write_compact_json(single), "{}");
    // The array holds the string "a", but an element is not a member, so nothing is taken and the
    // list keeps it.
    JsonValue list = read_ok(R"(["a"])");
    EXPECT_FALSE(take_member(list, "a"));
    EXPECT_EQ(write_compact_json(list), R"(["a"])");
}

TEST(FindJsonMember, GivesTheMemberOnlyWhenItIsThereWithTheKindAsked) {
    const JsonValue object = read_ok(R"({"text":"x","list":[1],"none":null})");
    // Comparing addresses shows that the result points into the object itself and is no copy, so
    // it is good only while that member stays in place.
    EXPECT_EQ(find_json_member(object, "text"), &object.at("text"));
    // A member whose value is null gives a pointer to that null; a null pointer means there is no
    // such member.
    EXPECT_EQ(find_json_member(object, "none"), &object.at("none"));
    EXPECT_EQ(find_json_member(object, "missing"), nullptr);
    EXPECT_EQ(find_json_member(object, "list", JsonValue::value_t::array), &object.at("list"));
    EXPECT_EQ(find_json_member(object, "list", JsonValue::value_t::string), nullptr);
    EXPECT_EQ(find_json_member(object, "none", JsonValue::value_t::object), nullptr);
    // Asking for the null kind does not turn a missing member into a match.
    EXPECT_EQ(find_json_member(object, "missing", JsonValue::value_t::null), nullptr);
    for (const char* other : {R"(["text"])", R"("text")", "null"}) {
        // The value read here lives until the end of this statement, which is enough because the
        // result is only compared with nullptr.
        EXPECT_EQ(find_json_member(read_ok(other), "text"), nullptr) << other;
        EXPECT_EQ(find_json_member(read_ok(other), "text", JsonValue::value_t::string), nullptr)
            << other;
    }
}

}  // namespace
}  // namespace kelu

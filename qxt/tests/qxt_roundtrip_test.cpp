// QXT write and read back: generated values (fixed seed) come back equal,
// member order aside and number kinds exact; the values QXT cannot carry are
// refused by the writer or read back unequal, never silently changed into an
// equal-looking value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "kelu/json.hpp"
#include "kelu/qxt/decode.hpp"
#include "kelu/qxt/encode.hpp"

namespace kelu {
namespace {

// A small deterministic generator, the same on every platform.
class Random {
public:
    // The seed is the whole state, so equal seeds give equal sequences and a failing case comes
    // back on each run.
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // This is the SplitMix64 step. Unsigned arithmetic wraps by definition, and adding an odd
        // constant passes through all 2^64 states before one repeats. Changing a constant or a
        // shift changes the values that the tests below generate.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // n must not be zero, because the remainder would be undefined. Results run from 0 to n - 1.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool chance(std::size_t percent) { return below(100) < percent; }
    template <class T>
    const T& pick(const std::vector<T>& items) {
        // The list must not be empty. The result refers into the list, so it is valid only as long
        // as the list is; texts() and keys() return static lists for this reason.
        return items[below(items.size())];
    }

private:
    std::uint64_t state_;
};

// Texts that exercise quoting: markers, number look-alikes, separators,
// spaces at the ends, controls, Unicode spaces, and plain words.
const std::vector<std::string>& texts() {
    // Adding or moving an entry changes what later draws select, and so the generated values. A
    // hex escape swallows every hex digit after it, so a letter from a to f right after one needs
    // a split literal.
    static const std::vector<std::string> items = {"a",
                                                   "x y",
                                                   "null",
                                                   "True",
                                                   "1.",
                                                   "--",
                                                   "^{",
                                                   "a=b",
                                                   "a#b",
                                                   "\x7f",
                                                   "",
                                                   "-",
                                                   "~",
                                                   "^",
                                                   "true",
                                                   "false",
                                                   "^{}",
                                                   "^{a,b}",
                                                   "0",
                                                   "-1",
                                                   "1e5",
                                                   "01",
                                                   "+1",
                                                   ".5",
                                                   "-.5",
                                                   " a",
                                                   "a ",
                                                   "#a",
                                                   ".a",
                                                   "@a",
                                                   "@0 x",
                                                   "a[1]: b",
                                                   "[x] :",
                                                   "a,b",
                                                   "a|b",
                                                   "say \"hi\"",
                                                   "back\\slash",
                                                   "tab\there",
                                                   "line\nend",
                                                   "cr\r",
                                                   "\x1b",
                                                   "\x01",
                                                   "\xc2\x85",
                                                   "\xc2\xa0",
                                                   "\xef\xbb\xbf",
                                                   "\xe2\x80\xa8",
                                                   "\xe3\x80\x80",
                                                   "caf\xc3\xa9",
                                                   "\xf0\x9f\x98\x80",
                                                   "## x",
                                                   "# x",
                                                   "=x",
                                                   "}",
                                                   "{}",
                                                   "x}y",
                                                   "a>b",
                                                   ">",
                                                   "q\"",
                                                   "\"",
                                                   "  ",
                                                   "k=v|w",
                                                   "[2]: a",
                                                   "[?]",
                                                   "{a}",
                                                   "Love Night",
                                                   "media/1.mp3"};
    return items;
}

// Member names: identifiers, and names that must be quoted or that look
// like the writer's own key column and path columns.
const std::vector<std::string>& keys() {
    // Several names look like syntax: "k[1]:" like an array member, "a=b" like a member with its
    // value, "-" and "~" like cell marks. "key" and "_key" make the writer choose another name for
    // its key column.
    static const std::vector<std::string> items = {
        "a", "b", "c",   "id",  "name",  "x",   "y", "z",  "t",  "m",           "key", "_key",
        "o", "",  "a b", "1x",  "a>b",   "m>x", ">", "x>", "\"", "caf\xc3\xa9", "@",   "#",
        ".", "=", "[",   "a=b", "k[1]:", "-",   "~", "^",  " k", "tab\t"};
    return items;
}

// The depth argument bounds the recursion: at 0 the value is a scalar, and value() passes depth -
// 1 to the containers it builds. All draws come from the one Random, so an added or reordered draw
// shifts everything generated after it.
struct Generator {
    Random random;
    bool allow_mark_keys = true;  // keys with ">"

    // Draws again until a name fits; this ends because keys() also holds names without ">".
    std::string key() {
        for (;;) {
            const std::string& k = random.pick(keys());
            if (allow_mark_keys || k.find('>') == std::string::npos) return k;
        }
    }

    // A float QXT writes as a float: a fraction, or beyond 2^53, or tiny.
    double float_value() {
        // None of these may be a whole number small enough to be written like an integer, since it
        // would come back as one. Halves and quarters are exact in binary, so the first two cases
        // keep their fraction.
        switch (random.below(5)) {
            case 0:
                return static_cast<double>(random.below(2000000)) + 0.5;
            case 1:
                return -(static_cast<double>(random.below(1000)) + 0.25);
            case 2:
                // The factor lies from 1 up to, but not including, 2, and the exponent from 53 to
                // 952, so the result is at least 2^53 and stays finite. These are whole numbers
                // that must still read back as floats.
                return std::ldexp(1.0 + static_cast<double>(random.below(1000)) / 1024.0,
                                  53 + static_cast<int>(random.below(900)));
            case 3:
                // The exponent runs from -1 to -1000, so the result is below 1 and never rounds to
                // zero.
                return std::ldexp(1.0 + static_cast<double>(random.below(1000)) / 1024.0,
                                  -1 - static_cast<int>(random.below(1000)));
            default:
                return 1e-7 * static_cast<double>(1 + random.below(9));
        }
    }

    JsonValue scalar() {
        switch (random.below(10)) {
            case 0:
                return nullptr;
            case 1:
                return random.chance(50);
            case 2:
                return static_cast<std::uint64_t>(random.below(1000));
            case 3:
                // The shift clears the top bit, giving 0 to 2^63 - 1. A larger number would be
                // refused by the writer and break the round trip.
                return random.next() >> 1;  // up to the signed maximum
            case 4:
                return -static_cast<std::int64_t>(1 + random.below(1000));
            case 5:
                // Setting the top bit makes the signed result negative, from -2^63 to -1, so the
                // low end of the range is reached too.
                return static_cast<std::int64_t>(random.next() | (std::uint64_t{1} << 63));
            case 6:
                return float_value();
            default:
                return random.pick(texts());
        }
    }

    JsonValue object_of(std::size_t members, std::size_t depth) {
        JsonValue object = JsonValue::object();
        // A name drawn twice overwrites its earlier value, so the object may have fewer members
        // than asked. The right side of the assignment is evaluated first, which fixes the order
        // of draws: value, then name.
        for (std::size_t k = 0; k < members; ++k) object[key()] = value(depth);
        return object;
    }

    // Objects that share member names (some rows lacking some), to make
    // tables, schemas, constant columns and path columns.
    JsonValue rows(std::size_t depth) {
        const std::size_t n = 1 + random.below(5);
        std::vector<std::string> names;
        // Names may repeat here as well; the later position then wins within a row.
        for (std::size_t k = 1 + random.below(4); k > 0; --k) names.push_back(key());
        const bool ragged = random.chance(40);
        std::vector<JsonValue> fixed(names.size());
        // One value is kept for each column, to be repeated across rows. Without such repeats a
        // constant column would hardly ever arise.
        for (auto& v : fixed) v = random.chance(50) ? scalar() : value(depth);
        JsonValue array = JsonValue::array();
        for (std::size_t r = 0; r < n; ++r) {
            JsonValue row = JsonValue::object();
            for (std::size_t k = 0; k < names.size(); ++k) {
                // Tested per cell, so a ragged row can lose all its members and become an empty
                // object.
                if (ragged && random.chance(30)) continue;
                // A quarter of the cells take the kept value. In two full rows, a column takes it
                // in both about one time in sixteen.
                row[names[k]] = random.chance(25) ? fixed[k] : shaped(depth, k);
            }
            array.push_back(std::move(row));
        }
        return array;
    }

    // Values of one shape per column position (objects with the same
    // members, arrays of such objects), or anything else.
    JsonValue shaped(std::size_t depth, std::size_t position) {
        if (depth == 0) return scalar();
        // The position steers the shape without fixing it. Position 0 can reach 0, 1 or 2: an
        // object, an array or anything. Position 1 reaches 1, 2 or 3, so it never takes the object
        // case, and position 2 reaches 2, 3 or 0 and never takes the array case.
        switch ((position + random.below(3)) % 4) {
            case 0: {
                JsonValue object = JsonValue::object();
                object["x"] = scalar();
                object["y"] = random.chance(80) ? scalar() : value(depth - 1);
                // The optional z makes the objects of one column differ in shape now and then, so
                // the writer cannot always share a schema or flatten them.
                if (random.chance(60)) object["z"] = scalar();
                return random.chance(10) ? JsonValue() : object;
            }
            case 1: {
                JsonValue array = JsonValue::array();
                // Gives 0 to 2 elements, so empty arrays occur among tables of the same column.
                for (std::size_t k = random.below(3); k > 0; --k) {
                    JsonValue element = JsonValue::object();
                    element["p"] = scalar();
                    if (random.chance(70)) element["q"] = scalar();
                    array.push_back(std::move(element));
                }
                return array;
            }
            default:
                return value(depth - 1);
        }
    }

    JsonValue value(std::size_t depth) {
        // This test must come first: depth is unsigned, and depth - 1 below would wrap to a huge
        // number at 0.
        if (depth == 0) return scalar();
        switch (random.below(9)) {
            case 0:
            case 1:
                return scalar();
            case 2:
                return object_of(random.below(5), depth - 1);
            case 3: {  // an object of objects: a keyed map when it can be
                JsonValue object = JsonValue::object();
                for (std::size_t k = random.below(4); k > 0; --k) {
                    // The inner objects get the same reduced depth as other containers, though
                    // they add a level of their own. Depth therefore bounds the recursion but is
                    // not the exact nesting.
                    object[key()] = object_of(random.below(3), depth - 1);
                }
                return object;
            }
            case 4:
            case 5:
                return rows(depth - 1);
            case 6: {
                JsonValue array = JsonValue::array();
                for (std::size_t k = random.below(5); k > 0; --k) array.push_back(scalar());
                return array;
            }
            default: {
                JsonValue array = JsonValue::array();
                for (std::size_t k = random.below(4); k > 0; --k) array.push_back(value(depth - 1));
                return array;
            }
        }
    }
};

std::string show(const JsonValue& value, const std::string& text) {
    return "value " + write_compact_json(value) + "\ntext:\n" + text;
}

// Writes and reads back; the test's message names the value and the text.
void expect_round_trip(const JsonValue& value, const qxt::EncodeOptions& options) {
    // The assertions return from this function only, not from the test that called it, so a loop
    // that should stop has to check for failure itself. They also stand before each dereference,
    // since a failed result holds no value to read.
    const auto text = qxt::encode_qxt(value, options);
    ASSERT_TRUE(text.has_value()) << write_compact_json(value) << ": " << text.error().message;
    const auto read = qxt::decode_qxt(*text);
    ASSERT_TRUE(read.has_value()) << show(value, *text) << "\nerror " << read.error().message;
    EXPECT_TRUE(json_equal(*read, value))
        << show(value, *text) << "\nread " << write_compact_json(*read);
}

// Replaces one scalar somewhere in the value (a leaf chosen at random).
void plant(JsonValue& value, JsonValue leaf, Random& random) {
    // A pointer is used because it can move down the tree, which a reference cannot. It ends on a
    // node inside value, so the change below is made in place.
    JsonValue* at = &value;
    // The emptiness test keeps below() from getting zero. At each level there is a 15 percent
    // chance to stop early, so the walk can end at a container as well as at a scalar.
    while (at->is_structured() && !at->empty() && random.chance(85)) {
        const std::size_t k = random.below(at->size());
        auto it = at->begin();
        std::advance(it, static_cast<std::ptrdiff_t>(k));
        at = &it.value();
    }
    // An object or array is kept and gains the leaf, and only a scalar is replaced. "planted" is
    // not among keys(), so it does not overwrite a generated member. The leaf is thus present in
    // the value whichever branch runs.
    if (at->is_object()) {
        (*at)["planted"] = std::move(leaf);
    } else if (at->is_array()) {
        at->push_back(std::move(leaf));
    } else {
        *at = std::move(leaf);
    }
}

class QxtRoundTrip : public ::testing::TestWithParam<bool> {
protected:
    // The suite's parameter selects how nested objects are written; other options keep their
    // defaults.
    qxt::EncodeOptions options() const {
        qxt::EncodeOptions o;
        o.nested_as_attachments = GetParam();
        return o;
    }
};

TEST_P(QxtRoundTrip, GeneratedValuesReadBackEqual) {
    // One generator serves the whole loop, so a value depends on all the draws before it and
    // cannot be produced alone from its index.
    Generator generate{Random(20260614)};
    for (int k = 0; k < 4000; ++k) {
        const JsonValue value = generate.value(1 + generate.random.below(5));
        expect_round_trip(value, options());
        // Stops at the first bad value, so one fault does not print thousands of reports.
        if (::testing::Test::HasFailure()) return;
    }
}

TEST_P(QxtRoundTrip, IntegralFloatsReadBackAsIntegers) {
    Generator generate{Random(7)};
    // These floats have the same text as integers: 1.0 is written as 1. The last one is 2^53 - 1,
    // just under the range where float_value() makes whole floats.
    const std::vector<double> integral = {0.0, -0.0, 1.0, 2.0, -3.0, 1e3, 9007199254740991.0};
    for (int k = 0; k < 1000; ++k) {
        JsonValue value = generate.value(1 + generate.random.below(4));
        plant(value, generate.random.pick(integral), generate.random);
        const auto text = qxt::encode_qxt(value, options());
        ASSERT_TRUE(text.has_value()) << write_compact_json(value);
        const auto read = qxt::decode_qxt(*text);
        ASSERT_TRUE(read.has_value()) << show(value, *text) << "\nerror " << read.error().message;
        // Reading succeeds, but the planted number has changed from float to integer, so a strict
        // comparison must find a difference. Equality here would mean that json_equal overlooks
        // the number's kind.
        EXPECT_FALSE(json_equal(*read, value)) << show(value, *text);
        if (::testing::Test::HasFailure()) return;
    }
}

TEST_P(QxtRoundTrip, IntegersAboveTheSignedRangeAreRefused) {
    Generator generate{Random(11)};
    for (int k = 0; k < 1000; ++k) {
        JsonValue value = generate.value(1 + generate.random.below(4));
        // Gives 2^63 to 2^63 + 999, starting one above the largest signed value. The generator
        // itself makes no such number, so the refusal can only come from the planted one.
        const std::uint64_t big = (std::uint64_t{1} << 63) + generate.random.below(1000);
        plant(value, big, generate.random);
        const auto text = qxt::encode_qxt(value, options());
        ASSERT_FALSE(text.has_value()) << write_compact_json(value);
        EXPECT_TRUE(text.error().message.starts_with("out_of_range: integer "))
            << text.error().message;
    }
}

// Values nested to the reader's limit in each form that nests: object
// bodies, list items, table attachments, keyed maps, path columns.
TEST_P(QxtRoundTrip, ValuesNestedToTheLimitReadBack) {
    // The leaf object counts as the first level, so the loop wraps levels - 1 times: chain(3,
    // wrap) wraps at k = 1 and k = 2. This holds only if wrap adds exactly one level.
    const auto chain = [](std::size_t levels, auto wrap) {
        JsonValue value = JsonValue::object({{"leaf", "end"}});
        for (std::size_t k = 1; k < levels; ++k) value = wrap(std::move(value), k);
        return value;
    };
    // The sibling n comes after the nested member, so the reader also has to find its way back to
    // each outer depth.
    const auto in_object = [](JsonValue inner, std::size_t) {
        return JsonValue::object({{"k", std::move(inner)}, {"n", 1u}});
    };
    const auto in_list = [](JsonValue inner, std::size_t) {
        return JsonValue::array({std::move(inner), 2u});
    };
    // Alternating array and row object: a table whose cell holds the rest.
    const auto in_table = [](JsonValue inner, std::size_t k) {
        // At k = 1 the leaf becomes a row beside a second object, so every element is an object
        // and a table is possible. At k = 2 that array becomes the cell t of a new row, and so on.
        if (k % 2 == 1) return JsonValue::array({std::move(inner), JsonValue::object({{"i", 3u}})});
        return JsonValue::object({{"t", std::move(inner)}, {"i", 4u}});
    };
    // The second entry matters: a map with a single entry is written as a plain object body, not
    // as a keyed map.
    const auto in_keyed_map = [](JsonValue inner, std::size_t) {
        return JsonValue::object({{"a", std::move(inner)}, {"b", JsonValue::object({{"x", 5u}})}});
    };
    const auto in_path = [](JsonValue inner, std::size_t) {
        return JsonValue::object({{"m", std::move(inner)}});
    };
    // The last value starts one level shorter because the array around it adds the missing one.
    // The array is needed, as path columns exist only in tables.
    for (const auto& value :
         {chain(qxt::max_nesting, in_object), chain(qxt::max_nesting, in_list),
          chain(qxt::max_nesting, in_table), chain(qxt::max_nesting, in_keyed_map),
          JsonValue::array({chain(qxt::max_nesting - 1, in_path)})}) {
        expect_round_trip(value, options());
    }
}

// Runs the suite once for each way of writing nested objects. Without the name function the two
// runs would be told apart by index only.
INSTANTIATE_TEST_SUITE_P(Attachments, QxtRoundTrip, ::testing::Values(true, false),
                         [](const auto& info) {
                             return info.param ? std::string("NestedAsAttachments")
                                               : std::string("PathColumns");
                         });

}  // namespace
}  // namespace kelu

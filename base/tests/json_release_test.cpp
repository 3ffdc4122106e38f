/*
 * Reads JSON, releases the value either directly or through a scope guard, and writes what is
 * left. A released array or object stays a usable empty container of its kind, while scalars keep
 * their value.
 */
#include "kelu/json_release.hpp"

#include <string>

#include <gtest/gtest.h>

#include "kelu/json.hpp"

namespace kelu {
namespace {

TEST(JsonRelease, EmptiesEveryContainerAndLeavesScalarsAsTheyAre) {
    const struct {
        std::string json;
        std::string released;
    } cases[] = {
        {R"({"a":[1,{"b":[[],{}]}],"c":"text"})", "{}"},
        {R"([[[["deep"]]],{"k":null}])", "[]"},
        {R"("a text long enough to live on the heap")",
         R"("a text long enough to live on the heap")"},
        {"2.5", "2.5"},
        {"null", "null"},
    };
    for (const auto& c : cases) {
        JsonValue value = read_json(c.json).value();
        release_json_value(value);
        EXPECT_EQ(write_compact_json(value), c.released) << c.json;
    }
}

TEST(JsonRelease, ReleaseOnExitEmptiesTheValueWhenItsScopeEnds) {
    // 128 levels is the deepest nesting read_json accepts.
    JsonValue value = read_json(std::string(128, '[') + std::string(128, ']')).value();
    { const ReleaseOnExit release(value); }
    EXPECT_EQ(write_compact_json(value), "[]");
}

}  // namespace
}  // namespace kelu

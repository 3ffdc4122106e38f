// The shared tag and picture builders in the ID3 tests' namespace, and the
// checks that parse what they build or what a test expects.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <utility>
#include <vector>

#include "kelu/id3/tag.hpp"
#include "kelu/json.hpp"
#include "kelu/test_support/id3_tags.hpp"
#include "kelu/test_support/images.hpp"

namespace kelu::id3::test {

using namespace std::literals;
using namespace kelu::test_support;

// The parsed tag of the frames; a frame list the parser refuses fails the test.
inline Id3v2Tag tag_of(int version, const std::vector<std::string>& frames) {
    auto tag = parse_id3v2_tag(tag_bytes(version, frames));
    EXPECT_TRUE(tag) << tag.error().message;
    return tag ? std::move(*tag) : Id3v2Tag{};
}

inline JsonValue json(std::string_view text) {
    auto value = read_json(text);
    EXPECT_TRUE(value) << value.error().message << " in " << text;
    return value ? std::move(*value) : JsonValue();
}

}  // namespace kelu::id3::test

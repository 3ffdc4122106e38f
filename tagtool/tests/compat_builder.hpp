// Source tags and plans for the compatibility tests, and short forms of the
// report's issues and changes that a row can state in one line.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kelu/id3/tag.hpp"
#include "kelu/json.hpp"
#include "kelu/platform/files.hpp"
#include "kelu/tagtool/compatibility.hpp"
#include "kelu/test_support/id3_tags.hpp"
#include "tail_builder.hpp"

namespace kelu::tagtool::test {

using test_support::frame;

// The parsed tag of the frames; a frame list the parser refuses fails the test.
inline id3::Id3v2Tag tag_of(int version, const std::vector<std::string>& frames) {
    auto tag = id3::parse_id3v2_tag(test_support::tag_bytes(version, frames));
    EXPECT_TRUE(tag) << tag.error().message;
    return tag ? std::move(*tag) : id3::Id3v2Tag{};
}

// The outcome of a plan that must be accepted.
inline CompatibilityOutcome converted(const id3::Id3v2Tag& tag, std::string_view plan) {
    auto outcome = convert_compatibility(tag, json(plan));
    EXPECT_TRUE(outcome) << outcome.error().message << " for " << plan;
    return outcome ? std::move(*outcome) : CompatibilityOutcome{};
}

inline std::string words(const JsonValue& list) {
    std::string out;
    for (const JsonValue& word : list) out += (out.empty() ? "" : ",") + word.get<std::string>();
    return out;
}

// "index frame: reason [choices]" for each issue, one a line.
inline std::string issues_of(const JsonValue& report) {
    std::string out;
    for (const JsonValue& issue : report["issues"]) {
        out += std::to_string(issue["index"].get<std::uint64_t>()) + " " +
               issue["frame"].get<std::string>() + ": " + issue["reason"].get<std::string>() +
               " [" + words(issue["choices"]) + "]\n";
    }
    return out;
}

// "index frame action -> outputs" for each change, one a line.
inline std::string changes_of(const JsonValue& report) {
    std::string out;
    for (const JsonValue& change : report["changes"]) {
        out += std::to_string(change["index"].get<std::uint64_t>()) + " " +
               change["frame"].get<std::string>() + " " + change["action"].get<std::string>();
        if (change.contains("output")) out += " -> " + words(change["output"]);
        out += "\n";
    }
    return out;
}

// One of the legacy tag fixtures that taglib/id3/tests/legacy_interop.py makes.
inline std::string legacy_fixture(std::string_view name) {
    auto bytes = read_file(
        std::string(KELU_SOURCE_DIR) + "/taglib/id3/tests/fixtures/legacy/" + std::string(name),
        1 << 20);
    EXPECT_TRUE(bytes) << bytes.error().message;
    return bytes ? std::move(*bytes) : std::string();
}

// The frames of a converted tag, parsed again.
inline std::vector<id3::Id3Frame> frames_of(const std::string& tag) {
    auto parsed = id3::parse_id3v2_tag(tag);
    EXPECT_TRUE(parsed) << parsed.error().message;
    return parsed ? std::move(parsed->frames) : std::vector<id3::Id3Frame>{};
}

}  // namespace kelu::tagtool::test

// Every file the program is given (the audio file, a plan, a data input) is
// opened without waiting and read only when it is a regular file: whatever
// else stands at its path, a run ends at once with that path's error and
// status 1, standard output stays empty, and no file is written.
#include "kelu/json_value.hpp"
#include "kelu/json_write.hpp"
#include "kelu/test_support/unreadable_inputs.hpp"
#include "program.hpp"

namespace kelu::tagtool {
namespace {

using namespace test;
using namespace std::literals;

// A run ends in a moment; the watchdog only turns one that would wait for
// ever into a failed row, with room for a loaded machine. The program runs as
// an ordinary user, for whom a file without read permission is unreadable.
constexpr RunAs briefly{.watchdog_seconds = 10, .ordinary_user = true};

TEST_F(Program, AnInputThatCannotBeReadEndsTheRunAtOnceInEveryRole) {
    file("empty-tag.mp3", "ID3\x04\x00\x00\x00\x00\x00\x00"s);
    // That user reaches the files through the scratch directory.
    ASSERT_EQ(::chmod(scratch.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(path("").c_str(), 0711), 0);
    const test_support::UnreadableInputs unreadable(
        scratch + "/files", test_support::UnreadableInputs::Reader::OrdinaryUser);
    ASSERT_TRUE(unreadable.made());
    for (const auto& input : unreadable.inputs()) {
        SCOPED_TRACE(input.what);
        const std::vector<std::vector<std::string>> commands = {
            {"inspect", input.path},
            {"id3v1", input.path},
            {"legacy", input.path},
            {"compatibility", "empty-tag.mp3", input.path},
            {"id3v1", "empty-tag.mp3", input.path},
            {"legacy", "empty-tag.mp3", input.path},
        };
        for (const auto& args : commands) {
            SCOPED_TRACE(::testing::PrintToString(args));
            expect_failure(run(args, "", briefly), input.error);
        }
        const Outcome data = run({"data", "decode", input.path}, "", briefly);
        EXPECT_EQ(data.status, 1);
        EXPECT_EQ(data.out, "");
        EXPECT_EQ(data.err, R"({"schemaVersion":1,"status":"error","message":)" +
                                write_compact_json(JsonValue(input.error)) + "}\n");
    }
}

}  // namespace
}  // namespace kelu::tagtool

// Every file the program is given (the audio file, a plan, a data input) is
// opened without waiting and read only when it is a regular file: whatever
// else stands at its path, a run ends within a second with that path's error
// and status 1, standard output stays empty, and no file is written.
#include <chrono>

#include "kelu/json_value.hpp"
#include "kelu/json_write.hpp"
#include "kelu/test_support/unreadable_inputs.hpp"
#include "program.hpp"

namespace kelu::tagtool {
namespace {

using namespace test;
using namespace std::literals;

// A run that ends at once takes a few milliseconds, its start-up included;
// one that waits on what stands at the path would wait for ever, and is
// killed at the deadline: a second leaves room for a loaded machine and the
// sanitizers. The program runs as an ordinary user, for whom a file without
// read permission is unreadable.
constexpr RunAs within_a_second{.deadline = 1s, .ordinary_user = true};

// Where a file stands in a command line; "INPUT" is the path of the input
// under test, the other files are readable ones in the directory.
struct Role {
    std::string what;
    std::vector<std::string> args;
    // The error comes as the automation layer's JSON report, not as a line.
    bool automation = false;
};

const std::vector<Role>& roles() {
    static const std::vector<Role> table = {
        {"the audio file of inspect", {"inspect", "INPUT"}},
        {"the audio file of compatibility", {"compatibility", "INPUT", "plan.json"}},
        {"the audio file of id3v1", {"id3v1", "INPUT"}},
        {"the audio file of legacy", {"legacy", "INPUT"}},
        {"the plan of compatibility", {"compatibility", "empty-tag.mp3", "INPUT"}},
        {"the plan of id3v1", {"id3v1", "empty-tag.mp3", "INPUT"}},
        {"the plan of legacy", {"legacy", "empty-tag.mp3", "INPUT"}},
        {"the input of data decode", {"data", "decode", "INPUT"}, true},
        {"the input of data encode", {"data", "encode", "INPUT"}, true},
        {"the input of data stats", {"data", "stats", "INPUT"}, true},
    };
    return table;
}

std::vector<std::string> with_input(std::vector<std::string> args, const std::string& path) {
    for (auto& word : args) {
        if (word == "INPUT") word = path;
    }
    return args;
}

// One row for each role and each input: the run ends before the deadline
// with the input's error and status 1, and writes nothing (run() checks
// that every file in the directory, the audio file and the plan among them,
// keeps its bytes and that none appears).
TEST_F(Program, AnInputThatCannotBeReadEndsTheRunWithinASecondInEveryRole) {
    file("empty-tag.mp3", "ID3\x04\x00\x00\x00\x00\x00\x00"s);
    file("plan.json", "{}");
    // That user reaches the files through the scratch directory.
    ASSERT_EQ(::chmod(scratch.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(path("").c_str(), 0711), 0);
    const test_support::UnreadableInputs unreadable(
        scratch + "/files", test_support::UnreadableInputs::Reader::OrdinaryUser);
    ASSERT_TRUE(unreadable.made());
    ASSERT_EQ(unreadable.inputs().size(), 7u);
    for (const auto& input : unreadable.inputs()) {
        for (const Role& role : roles()) {
            SCOPED_TRACE(input.what + " as " + role.what);
            const Outcome r = run(with_input(role.args, input.path), "", within_a_second);
            EXPECT_FALSE(r.overran) << "still running after a second";
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, role.automation
                                 ? R"({"schemaVersion":1,"status":"error","message":)" +
                                       write_compact_json(JsonValue(input.error)) + "}\n"
                                 : "Kelu Marlix: " + input.error + "\n");
        }
    }
}

}  // namespace
}  // namespace kelu::tagtool

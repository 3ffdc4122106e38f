// The input of kelu-indexer's data commands is opened without waiting and
// read only when it is a regular file: whatever else stands at its path, a
// run ends within a second with that path's error report and status 1,
// standard output stays empty, and no file is written.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "kelu/json_value.hpp"
#include "kelu/json_write.hpp"
#include "kelu/test_support/program_runs.hpp"
#include "kelu/test_support/temp_tree_fixture.hpp"
#include "kelu/test_support/unreadable_inputs.hpp"

namespace kelu::indexer {
namespace {

using namespace std::literals;
using test_support::RunAs;

// A run that ends at once takes a few milliseconds, its start-up included;
// one that waits on what stands at the path would wait for ever, and is
// killed at the deadline: a second leaves room for a loaded machine and the
// sanitizers. The program runs as an ordinary user, for whom a file without
// read permission is unreadable.
constexpr RunAs within_a_second{.deadline = 1s, .ordinary_user = true};

// The data commands, each given the input under test as its FILE.
const std::vector<std::string> data_commands = {"decode", "encode", "stats"};

// The automation layer's report of an error, on standard error.
std::string error_report(const std::string& message) {
    return R"({"schemaVersion":1,"status":"error","message":)" +
           write_compact_json(JsonValue(message)) + "}\n";
}

using ProgramInputs = test_support::TempTreeFixture;

// One row for each data command and each input: the run ends before the
// deadline with the input's error report and status 1, and writes nothing
// (every entry of the directory it runs in keeps its bytes, and none appears).
TEST_F(ProgramInputs, AnInputThatCannotBeReadEndsADataCommandWithinASecond) {
    const std::string program = KELU_INDEXER_PROGRAM;
    ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program << " is not built";
    dir("files");
    file("empty", "");
    // That user reaches the files through the tree, and writes nothing there.
    ASSERT_EQ(::chmod(root.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(path("files").c_str(), 0711), 0);
    const test_support::UnreadableInputs unreadable(
        path("files"), test_support::UnreadableInputs::Reader::OrdinaryUser);
    ASSERT_TRUE(unreadable.made());
    ASSERT_EQ(unreadable.inputs().size(), 7u);
    for (const auto& input : unreadable.inputs()) {
        for (const std::string& command : data_commands) {
            SCOPED_TRACE(input.what + " as the input of data " + command);
            const auto before = test_support::directory_state(path("files"));
            const test_support::RunEnd end = test_support::run_program(
                program, {"data", command, input.path}, path("files"),
                {path("empty"), path("stdout"), path("stderr")}, within_a_second);
            const auto after = test_support::directory_state(path("files"));
            EXPECT_FALSE(end.overran) << "still running after a second";
            EXPECT_EQ(end.status, 1);
            EXPECT_EQ(read(path("stdout")), "");
            EXPECT_EQ(read(path("stderr")), error_report(input.error));
            EXPECT_EQ(test_support::changes_between(before, after), "");
        }
    }
}

}  // namespace
}  // namespace kelu::indexer

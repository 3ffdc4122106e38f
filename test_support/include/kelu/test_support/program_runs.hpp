// A program run as a user runs it: in a child process, standard input read
// from a file and standard output and error written to files, as this
// process's user or as an ordinary one, and perhaps under a deadline. And the
// state of a directory, to show that a run wrote nothing there.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelu::test_support {

// How a program is run.
struct RunAs {
    // A run still going after this long (from its start, the program's own
    // start-up included) is killed; zero waits as long as it takes.
    std::chrono::milliseconds deadline{0};
    // When this process runs as root, the child takes nobody's ids before the
    // program starts, so that file permissions hold for it. The program is
    // opened first, so the directories above it need not be open to that user.
    bool ordinary_user = false;
};

// Where the standard streams go: paths, the input read, the others made anew.
struct ProgramStreams {
    std::string input;
    std::string output;
    std::string error;
};

struct RunEnd {
    // The exit status, or -1 when the program did not run or end normally.
    int status = -1;
    // The deadline passed and the run was killed.
    bool overran = false;
    // The most memory the run held at once (its peak resident set), in bytes.
    // A child starts out with what this process holds as its own, so the
    // figure is at least that much.
    std::uint64_t peak_bytes = 0;
};

// Runs the program (a path, or a name looked for in PATH when it is not run
// as an ordinary user) with the arguments in the working directory cwd.
RunEnd run_program(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd, const ProgramStreams& streams, RunAs how = {});

// What stands at one name in a directory: its type and permissions, size and
// modification time, and a regular file's bytes (read only when this process
// may read it; nothing else is read, which could block).
struct EntryState {
    std::uint32_t mode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::string bytes;
    bool operator==(const EntryState&) const = default;
};
using DirectoryState = std::map<std::string, EntryState>;

// Every entry of the directory by name (an empty state when it cannot be listed).
DirectoryState directory_state(const std::string& directory);

// How the later state differs from the earlier one, one clause per name
// ("x.mp3 changed", "out.json appeared", "plan.json went"), or nothing.
std::string changes_between(const DirectoryState& before, const DirectoryState& after);

}  // namespace kelu::test_support

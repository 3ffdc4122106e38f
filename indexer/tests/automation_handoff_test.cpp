#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <vector>

#include "kelu/indexer/cli.hpp"
#include "kelu/test_support/sanitizers.hpp"
#include "kelu/test_support/temp_tree_fixture.hpp"

namespace kelu::indexer {
namespace {

using test_support::TempTreeFixture;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

Outcome run(const std::vector<std::string>& words) {
    std::ostringstream out, err;
    Outcome r;
    r.status = indexer_main(words, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string capabilities_json =
    R"({"schemaVersion":1,"tool":"kelu-indexer","version":"0.1.0","formats":["json","qxt","auto"],)"
    R"("commands":["capabilities","data encode","data decode","data stats","build","watch",)"
    R"("search","bench"],"maximumBytes":67108864,"dataCommandsReadOnly":true,)"
    R"("mediaCommandsReadOnly":true})"
    "\n";

using AutomationHandoff = TempTreeFixture;

TEST_F(AutomationHandoff, AutomationCommandsComeBeforeTheIndexersOwn) {
    Outcome r = run({"kelu-indexer", "capabilities"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, capabilities_json);
    EXPECT_EQ(r.err, "");

    // The arguments reach the automation layer before they must be text.
    file("in\xFF.json", "{\"a\": [true, null]}");
    r = run({"kelu-indexer", "data", "decode", path("in\xFF.json"), "\xFE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              R"({"schemaVersion":1,"status":"error","message":"Usage: data encode|decode|stats )"
              R"(FILE|- [--format json|qxt|auto]"})"
              "\n");
    r = run({"kelu-indexer", "data", "decode", path("in\xFF.json")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"a\":[true,null]}\n");

    // The indexer's usage, spelled out here rather than taken from the program:
    // users and their scripts read it.
    r = run({"kelu-indexer", "Capabilities"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "usage:\n"
              "  kelu-indexer build --media-root <dir> [--media-root <dir> ...] --out <index-dir>\n"
              "  kelu-indexer watch --media-root <dir> [--media-root <dir> ...] --out <index-root> "
              "[--interval-seconds <n>]\n"
              "  kelu-indexer search --index <index-dir-or-root> --query <text> [--distance <n>]\n"
              "  kelu-indexer bench --media-root <dir>\n");
}

// How the program is started.
struct Launch {
    std::string input = "";  // standard input, unless input_path is given
    std::string input_path = "";
    std::string output_path = "";  // standard output, read back when empty ...
    int output_fd = -1;            // ... unless standard output is this descriptor
    // A limit on the address space, in KiB (ulimit -v), or none.
    std::size_t address_space_kib = 0;
};

// The program itself, with its standard streams on files.
class Program : public TempTreeFixture {
protected:
    void SetUp() override {
        TempTreeFixture::SetUp();
        ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program << " is not built";
    }

    // Runs the program with `input` as standard input, or the file at
    // input_path when one is given.
    Outcome spawn(const std::vector<std::string>& args, const std::string& input,
                  const std::string& output_path = "", const std::string& input_path = "") {
        return spawn(args,
                     Launch{.input = input, .input_path = input_path, .output_path = output_path});
    }

    // The status is the exit status, or 128 and the signal that ended the run.
    Outcome spawn(const std::vector<std::string>& args, const Launch& launch) {
        if (launch.input_path.empty()) file("stdin", launch.input);
        const std::string in_path = launch.input_path.empty() ? path("stdin") : launch.input_path;
        const bool read_back = launch.output_path.empty() && launch.output_fd < 0;
        const std::string out_path =
            launch.output_path.empty() ? path("stdout") : launch.output_path;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
        if (launch.output_fd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, launch.output_fd, 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        posix_spawn_file_actions_addopen(&actions, 2, path("stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The program starts with the default signal dispositions, as from a
        // shell, whatever the test runner ignores.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

        std::vector<std::string> words = args;
        words.insert(words.begin(), program);
        if (launch.address_space_kib != 0) {
            // The shell sets the limit and becomes the program.
            words.insert(words.begin(), {"/bin/sh", "-c",
                                         "ulimit -v " + std::to_string(launch.address_space_kib) +
                                             " && exec \"$0\" \"$@\""});
        }
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        Outcome r;
        if (::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (read_back) r.out = read_whole(out_path);
        r.err = read_whole(path("stderr"));
        return r;
    }

    const std::string program = KELU_INDEXER_PROGRAM;
};

TEST_F(Program, DataCommandsReadStandardInput) {
    const Outcome r = spawn({"data", "decode", "-"}, "QXT profile=generic\nb[2]: 1,-2\na=x\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"b\":[1,-2],\"a\":\"x\"}\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Program, AnUnreadableStandardInputIsReported) {
    dir("folder");
    const Outcome r = spawn({"data", "stats", "-"}, "", "", path("folder"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "{\"schemaVersion\":1,\"status\":\"error\",\"message\":\"read standard input: "
              "Is a directory (os error 21)\"}\n");
}

TEST_F(Program, AFullStandardOutputIsReported) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const Outcome r = spawn({"capabilities"}, "", "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "{\"schemaVersion\":1,\"status\":\"error\",\"message\":\"write to standard "
              "output: No space left on device (os error 28)\"}\n");
}

// A pipe whose read end is already closed, as when the reader of a command's
// output has gone away.
class ClosedPipe {
public:
    ClosedPipe() {
        int ends[2];
        if (::pipe(ends) != 0) return;
        ::close(ends[0]);
        write_end_ = ends[1];
    }
    ClosedPipe(const ClosedPipe&) = delete;
    ClosedPipe& operator=(const ClosedPipe&) = delete;
    ~ClosedPipe() {
        if (write_end_ >= 0) ::close(write_end_);
    }
    int write_end() const { return write_end_; }

private:
    int write_end_ = -1;
};

TEST_F(Program, AClosedStandardOutputIsReportedLikeAFullOne) {
    const ClosedPipe pipe;
    ASSERT_GE(pipe.write_end(), 0);
    const std::string broken_pipe =
        "{\"schemaVersion\":1,\"status\":\"error\",\"message\":\"write to standard "
        "output: Broken pipe (os error 32)\"}\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"capabilities"}, {"data", "decode", "-"}}) {
        const Outcome r = spawn(args, Launch{.input = "[1,2]", .output_fd = pipe.write_end()});
        EXPECT_EQ(r.status, 1) << ::testing::PrintToString(args);
        EXPECT_EQ(r.err, broken_pipe) << ::testing::PrintToString(args);
    }

    // The indexer's own commands report it in their own form.
    dir("media");
    const Outcome r = spawn({"build", "--media-root", path("media"), "--out", path("index")},
                            Launch{.output_fd = pipe.write_end()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: writing the result to standard output failed\n");
}

TEST_F(Program, RunningOutOfMemoryIsReportedNotAnAbort) {
    // The sanitizer's shadow memory alone is far beyond any such limit.
    if (kelu::test::address_sanitized)
        GTEST_SKIP() << "an address-sanitized program cannot run under ulimit -v";
    // 20 MB of records take some 200 MB as values: far over a limit of 96 MiB, of
    // which the program itself needs about a third (its libraries, ICU's data
    // among them, are mapped whole). Memory runs out amid
    // many small allocations, when the values read so far still hold the most:
    // letting go of them must not need more.
    std::string document = "[";
    for (int i = 0; i < 400000; ++i) {
        if (i > 0) document += ",";
        document += R"({"id":)" + std::to_string(i) + R"(,"name":"track )" + std::to_string(i) +
                    R"(","tags":["a","b","c"]})";
    }
    document += "]";
    file("large.json", document);
    const Outcome r =
        spawn({"data", "decode", path("large.json")}, Launch{.address_space_kib = 96 * 1024});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "{\"schemaVersion\":1,\"status\":\"error\",\"message\":\"out of memory\"}\n");
}

}  // namespace
}  // namespace kelu::indexer

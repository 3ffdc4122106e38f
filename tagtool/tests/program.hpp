// The kelu-marlix program itself, run from its build place on files in a
// scratch directory. Every run also checks that no file in the directory was
// written: each keeps its bytes and its modification time.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelu/platform/directories.hpp"
#include "kelu/platform/files.hpp"
#include "kelu/test_support/id3_tags.hpp"

namespace kelu::tagtool::test {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string read_whole(const std::string& path) {
    return read_file_up_to(path, std::size_t{1} << 30).value_or("");
}

// Waits for the child to end; with a watchdog, one still running after that
// many seconds is killed, so that a run that would hang fails its test
// instead of holding up the suite. The exit status, or -1 when it did not end
// normally.
inline int wait_for_program(pid_t pid, int watchdog_seconds) {
    int status = 0;
    if (watchdog_seconds <= 0) {
        ::waitpid(pid, &status, 0);
    } else {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(watchdog_seconds);
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// How a program is run: under a watchdog (seconds; 0 waits as long as it
// takes), and perhaps as an ordinary user: when the tests run as root, the
// child then takes nobody's ids before the program starts, so that file
// permissions hold for it.
struct RunAs {
    int watchdog_seconds = 0;
    bool ordinary_user = false;
};

// The child of a run as nobody. The program is opened first, so the
// directories above it need not be open to that user.
inline pid_t spawn_as_nobody(const std::string& program, char* const argv[], const std::string& cwd,
                             const std::string& input, const std::string& output,
                             const std::string& error) {
    constexpr uid_t nobody = 65534;
    const int binary = ::open(program.c_str(), O_PATH | O_CLOEXEC);
    if (binary < 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open(input.c_str(), O_RDONLY);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in >= 0 && out >= 0 && err >= 0 && ::dup2(in, 0) == 0 && ::dup2(out, 1) == 1 &&
            ::dup2(err, 2) == 2 && ::chdir(cwd.c_str()) == 0 && ::setgroups(0, nullptr) == 0 &&
            ::setgid(nobody) == 0 && ::setuid(nobody) == 0) {
            ::fexecve(binary, argv, environ);
        }
        ::_exit(127);
    }
    ::close(binary);
    return pid;
}

// Runs a program with the arguments, standard input from `input` (a path),
// standard output to `output` and standard error to `error`, in the working
// directory `cwd`; the exit status, or -1 when it did not run or end normally
// (or the watchdog ended it).
inline int spawn_program(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, const std::string& input,
                         const std::string& output, const std::string& error, RunAs how = {}) {
    std::vector<std::string> words = args;
    words.insert(words.begin(), program);
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (how.ordinary_user && ::geteuid() == 0) {
        const pid_t pid = spawn_as_nobody(program, argv.data(), cwd, input, output, error);
        return pid < 0 ? -1 : wait_for_program(pid, how.watchdog_seconds);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, error.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    int result = -1;
    if (::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0)
        result = wait_for_program(pid, how.watchdog_seconds);
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program << " is not built";
        std::string pattern = ::testing::TempDir() + "kelu-marlix-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        scratch = pattern;
        ASSERT_EQ(::mkdir((scratch + "/files").c_str(), 0700), 0);
        ASSERT_TRUE(write_file(scratch + "/empty", ""));
    }
    void TearDown() override {
        if (!scratch.empty()) std::system(("rm -rf '" + scratch + "'").c_str());
    }

    // A path among the files the program is given.
    std::string path(const std::string& name) const { return scratch + "/files/" + name; }

    std::string file(const std::string& name, std::string_view bytes) const {
        EXPECT_TRUE(write_file(path(name), bytes));
        return path(name);
    }

    // Runs kelu-marlix in the files directory, standard input from `input`.
    Outcome run(const std::vector<std::string>& args, const std::string& input = "",
                RunAs how = {}) const {
        const auto before = snapshot();
        Outcome r;
        r.status = spawn_program(program, args, scratch + "/files",
                                 input.empty() ? scratch + "/empty" : input, scratch + "/stdout",
                                 scratch + "/stderr", how);
        r.out = read_whole(scratch + "/stdout");
        r.err = read_whole(scratch + "/stderr");
        EXPECT_EQ(snapshot(), before) << "a file changed under " << ::testing::PrintToString(args);
        return r;
    }

    // Runs another program (a tag writer) on the files.
    void tool(const std::vector<std::string>& args) const {
        const std::string log = scratch + "/tool.log";
        const int status = spawn_program(args.front(), {args.begin() + 1, args.end()},
                                         scratch + "/files", scratch + "/empty", log, log);
        ASSERT_EQ(status, 0) << ::testing::PrintToString(args) << ": " << read_whole(log);
    }

    // Every entry's size and modification time, and a hash of each regular
    // file's bytes (nothing else is read, which could block).
    struct FileState {
        std::size_t size = 0;
        std::int64_t mtime_ns = 0;
        std::size_t hash = 0;
        bool operator==(const FileState&) const = default;
    };
    std::map<std::string, FileState> snapshot() const {
        std::map<std::string, FileState> files;
        auto listing = DirectoryListing::open(scratch + "/files");
        if (!listing) return files;
        while (auto entry = listing->next()) {
            if (!*entry) break;
            const std::string full = path((*entry)->name);
            struct stat st {};
            ::lstat(full.c_str(), &st);
            files[(*entry)->name] = {
                static_cast<std::size_t>(st.st_size),
                st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                S_ISREG(st.st_mode) ? std::hash<std::string>{}(read_whole(full)) : 0};
        }
        return files;
    }

    const std::string program = KELU_MARLIX_PROGRAM;
    std::string scratch;
};

// "Kelu Marlix: " and the message on standard error, nothing on standard
// output, status 1.
inline void expect_failure(const Outcome& r, const std::string& message) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Kelu Marlix: " + message + "\n");
}

// Silent MPEG frames: audio after the tags.
inline std::string mpeg_frames(int count = 4) {
    return test_support::mpeg_frames(count);
}

}  // namespace kelu::tagtool::test

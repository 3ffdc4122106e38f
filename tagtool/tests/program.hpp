// The kelu-marlix program itself, run from its build place on files in a
// scratch directory. Every run also checks that no file in the directory was
// written: each keeps its bytes and its modification time, and none appears.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelu/platform/files.hpp"
#include "kelu/test_support/id3_tags.hpp"
#include "kelu/test_support/program_runs.hpp"

namespace kelu::tagtool::test {

struct Outcome {
    int status = -1;
    bool overran = false;  // the run outlived its deadline and was killed
    std::string out;
    std::string err;
};

inline std::string read_whole(const std::string& path) {
    return read_file_up_to(path, std::size_t{1} << 30).value_or("");
}

using test_support::RunAs;

// Runs a program with the arguments, standard input from `input` (a path),
// standard output to `output` and standard error to `error`, in the working
// directory `cwd` (see test_support::run_program).
inline test_support::RunEnd spawn_program(const std::string& program,
                                          const std::vector<std::string>& args,
                                          const std::string& cwd, const std::string& input,
                                          const std::string& output, const std::string& error,
                                          RunAs how = {}) {
    return test_support::run_program(program, args, cwd, {input, output, error}, how);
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
        const test_support::RunEnd end = spawn_program(
            program, args, scratch + "/files", input.empty() ? scratch + "/empty" : input,
            scratch + "/stdout", scratch + "/stderr", how);
        r.status = end.status;
        r.overran = end.overran;
        r.out = read_whole(scratch + "/stdout");
        r.err = read_whole(scratch + "/stderr");
        EXPECT_EQ(test_support::changes_between(before, snapshot()), "")
            << "under " << ::testing::PrintToString(args);
        return r;
    }

    // Runs another program (a tag writer) on the files.
    void tool(const std::vector<std::string>& args) const {
        const std::string log = scratch + "/tool.log";
        const int status = spawn_program(args.front(), {args.begin() + 1, args.end()},
                                         scratch + "/files", scratch + "/empty", log, log)
                               .status;
        ASSERT_EQ(status, 0) << ::testing::PrintToString(args) << ": " << read_whole(log);
    }

    // Every entry in the files directory: its type, size, modification time
    // and a regular file's bytes.
    test_support::DirectoryState snapshot() const {
        return test_support::directory_state(scratch + "/files");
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

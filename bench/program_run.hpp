// Running a program as a user runs it, for benchmarks that compare a whole
// command with another tool: its time and its peak resident memory.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "kelu/platform/clock.hpp"

extern char** environ;

namespace kelu::bench {

struct ProgramRun {
    bool ok = false;  // it ran and exited with status 0
    double ms = 0;
    double peak_mib = 0;
};

// Runs argv[0] (a path) with standard output on `output`, waiting for it.
inline ProgramRun run_program(std::vector<std::string> words, const std::string& output) {
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    ProgramRun run;
    const MonotonicInstant start = monotonic_now();
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        if (::wait4(pid, &status, 0, &usage) == pid) {
            run.ms = elapsed_ms(start);
            run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024;  // reported in KiB
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

}  // namespace kelu::bench

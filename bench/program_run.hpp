// Running a program as a user runs it, for benchmarks that compare a whole
// command with another tool: its time, its CPU time and its peak resident
// memory, optionally on one chosen core.
#pragma once

#include <fcntl.h>
#include <sched.h>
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
    double cpu_ms = 0;  // user and system time of the process
    double peak_mib = 0;
};

inline double milliseconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) * 1000 + static_cast<double>(time.tv_usec) / 1000;
}

// Runs argv[0] (a path) with standard output on `output`, waiting for it;
// with a core (0 and up), the program runs on that core alone.
inline ProgramRun run_program(std::vector<std::string> words, const std::string& output,
                              int core = -1) {
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    ProgramRun run;
    // The child takes the affinity its parent has while it is spawned.
    cpu_set_t before;
    CPU_ZERO(&before);
    const bool pinned = core >= 0 && ::sched_getaffinity(0, sizeof before, &before) == 0;
    if (pinned) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        ::sched_setaffinity(0, sizeof one, &one);
    }
    const MonotonicInstant start = monotonic_now();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    if (pinned) ::sched_setaffinity(0, sizeof before, &before);
    if (spawned == 0) {
        int status = 0;
        rusage usage{};
        if (::wait4(pid, &status, 0, &usage) == pid) {
            run.ms = elapsed_ms(start);
            run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            run.cpu_ms = milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
            run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024;  // reported in KiB
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

}  // namespace kelu::bench

#include "kelu/test_support/program_runs.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "kelu/platform/directories.hpp"
#include "kelu/platform/files.hpp"

namespace kelu::test_support {
namespace {

// Waits for the child to end; under a deadline, one still running when it
// passes is killed, so that a run that would hang fails its test instead of
// holding up the suite.
RunEnd wait_for(pid_t pid, std::chrono::steady_clock::time_point started,
                std::chrono::milliseconds deadline) {
    int status = 0;
    rusage usage{};
    bool overran = false;
    if (deadline <= std::chrono::milliseconds::zero()) {
        ::wait4(pid, &status, 0, &usage);
    } else {
        while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
            if (std::chrono::steady_clock::now() - started >= deadline) {
                ::kill(pid, SIGKILL);
                ::wait4(pid, &status, 0, &usage);
                overran = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    const auto peak = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // counted in KiB
    if (overran) return {-1, true, peak};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, false, peak};
}

// A spawned child shares this process's memory until it starts the program,
// and the system takes this process's peak resident set for the child's own
// then: the peak is set back to what this process holds now, so that the
// child's figure counts that at most.
void reset_peak_memory() {
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)!::write(fd, "5", 1);
    ::close(fd);
}

// The child of a run as nobody.
pid_t spawn_as_nobody(const std::string& program, char* const argv[], const std::string& cwd,
                      const ProgramStreams& streams) {
    constexpr uid_t nobody = 65534;
    const int binary = ::open(program.c_str(), O_PATH | O_CLOEXEC);
    if (binary < 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open(streams.input.c_str(), O_RDONLY);
        const int out = ::open(streams.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(streams.error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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

}  // namespace

RunEnd run_program(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd, const ProgramStreams& streams, RunAs how) {
    std::vector<std::string> words = args;
    words.insert(words.begin(), program);
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    reset_peak_memory();
    const auto started = std::chrono::steady_clock::now();
    if (how.ordinary_user && ::geteuid() == 0) {
        const pid_t pid = spawn_as_nobody(program, argv.data(), cwd, streams);
        return pid < 0 ? RunEnd{} : wait_for(pid, started, how.deadline);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, streams.input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, streams.output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, streams.error.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    RunEnd end;
    if (::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0)
        end = wait_for(pid, started, how.deadline);
    posix_spawn_file_actions_destroy(&actions);
    return end;
}

DirectoryState directory_state(const std::string& directory) {
    DirectoryState state;
    auto listing = DirectoryListing::open(directory);
    if (!listing) return state;
    while (auto entry = listing->next()) {
        if (!*entry) break;
        const std::string full = directory + "/" + (*entry)->name;
        struct stat st {};
        ::lstat(full.c_str(), &st);
        EntryState& held = state[(*entry)->name];
        held.mode = st.st_mode;
        held.size = static_cast<std::uint64_t>(st.st_size);
        held.mtime_ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        if (S_ISREG(st.st_mode))
            held.bytes = read_file_up_to(full, std::size_t{1} << 30).value_or("");
    }
    return state;
}

std::string changes_between(const DirectoryState& before, const DirectoryState& after) {
    std::string changes;
    const auto note = [&changes](const std::string& name, const char* what) {
        changes += (changes.empty() ? "" : ", ") + name + what;
    };
    for (const auto& [name, earlier] : before) {
        const auto later = after.find(name);
        if (later == after.end()) {
            note(name, " went");
        } else if (!(later->second == earlier)) {
            note(name, " changed");
        }
    }
    for (const auto& entry : after) {
        if (!before.contains(entry.first)) note(entry.first, " appeared");
    }
    return changes;
}

}  // namespace kelu::test_support

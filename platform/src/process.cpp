#include "kelu/platform/process.hpp"

#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include "descriptor_io.hpp"

namespace kelu {
namespace {

Error stream_error(std::string_view operation, int errnum) {
    return Error{std::string(operation) + ": " + std::strerror(errnum) + " (os error " +
                     std::to_string(errnum) + ")",
                 ErrorKind::Described};
}

// Gives the advice for the whole pages inside the memory. It is advice, not a
// demand: a system that lacks what it asks for refuses it, and the memory then
// works as before.
void advise_whole_pages(void* start, std::size_t bytes, int advice) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t end = (begin + bytes) / page * page;
    if (first < end) (void)::madvise(reinterpret_cast<void*>(first), end - first, advice);
}

}  // namespace

void ignore_broken_pipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

bool process_exists(std::int64_t pid) {
    if (pid < 1 || pid > std::numeric_limits<pid_t>::max()) return false;
    // Signal 0 is only checked, never sent. EPERM: it exists, but is another
    // user's; anything but ESRCH is taken for a process that exists.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

void release_free_memory() {
    ::malloc_trim(0);
}

void give_back_large_blocks() {
    // Setting the threshold also stops the allocator from moving it.
    (void)::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // With the threshold fixed, the trim threshold stays at 128 KiB, and a
    // heap would give back the pages of every freed tag or picture buffer at
    // its top, to fault them in afresh for the next file.
    (void)::mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

void prefer_large_pages(void* start, std::size_t bytes) {
    advise_whole_pages(start, bytes, MADV_HUGEPAGE);
}

void fault_in_pages(void* start, std::size_t bytes) {
    advise_whole_pages(start, bytes, MADV_POPULATE_WRITE);
}

Result<std::string> read_standard_input_up_to(std::size_t max_bytes) {
    return read_up_to(STDIN_FILENO, max_bytes,
                      [](int errnum) { return stream_error("read standard input", errnum); });
}

Status write_locked(std::ostream& out, std::initializer_list<std::string_view> pieces) {
    // The process's own lock, and the C stream's beneath the standard streams.
    static std::mutex standard_output_lock;
    const std::lock_guard guard(standard_output_lock);
    ::flockfile(stdout);
    errno = 0;
    for (const std::string_view piece : pieces)
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    out.flush();
    const int errnum = errno;
    ::funlockfile(stdout);
    if (out) return {};
    if (errnum != 0) return std::unexpected(stream_error("write to standard output", errnum));
    return fail("write to standard output failed", ErrorKind::Described);
}

}  // namespace kelu

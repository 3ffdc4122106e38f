#include "kelu/platform/process.hpp"

#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "descriptor_io.hpp"

namespace kelu {
namespace {

Error stream_error(std::string_view operation, int errnum) {
    return Error{std::string(operation) + ": " + std::strerror(errnum) + " (os error " +
                     std::to_string(errnum) + ")",
                 ErrorKind::Described};
}

}  // namespace

void ignore_broken_pipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

void release_free_memory() {
    ::malloc_trim(0);
}

void give_back_large_blocks() {
    // Setting the threshold also stops the allocator from moving it.
    (void)::mallopt(M_MMAP_THRESHOLD, 1 << 20);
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

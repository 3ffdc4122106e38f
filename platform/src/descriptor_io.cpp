/*
 * Reads bytes from open descriptors in two ways. read_up_to goes on from the descriptor's own
 * position and collects a string through read_bounded, which keeps the buffer and the limit while
 * a callback does each read. read_at_offset uses pread, so that position stays put, and fills
 * memory the caller supplies. Both try again when a signal interrupts a read.
 */
#include "descriptor_io.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>

#include "kelu/platform/system_error.hpp"

namespace kelu {

// Reads into the text's own storage. A size the input only claims (a sparse
// file can claim far more than memory holds) reserves no more than a bound.
Result<std::string> read_bounded(std::optional<std::uint64_t> size, std::size_t max_bytes,
                                 const ReadSome& read_some) {
    constexpr std::uint64_t most_sized = std::uint64_t{1} << 27;
    std::string bytes;
    if (size) {
        // The extra byte leaves room for the read that finds the end: a 10-byte file gets 11
        // bytes, the first read can fill 10, and the next returns 0 without the buffer growing.
        const std::uint64_t expected = std::min(*size, most_sized) + 1;
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(expected, max_bytes)));
    }
    constexpr std::size_t first_size = 1 << 16;
    std::size_t used = 0;
    while (used < max_bytes) {
        // Growth also serves input that holds more than its size says: a 1-byte buffer becomes
        // 65536, then 131072, doubling up to max_bytes.
        if (used == bytes.size())
            bytes.resize(std::min(max_bytes, std::max(first_size, bytes.size() * 2)));
        KELU_TRY_ASSIGN(const std::size_t n,
                        read_some(used, std::span(bytes.data() + used, bytes.size() - used)));
        if (n == 0) break;
        used += n;
    }
    bytes.resize(used);
    return bytes;
}

Result<std::string> read_up_to(int fd, std::size_t max_bytes,
                               const std::function<Error(int)>& read_error) {
    std::optional<std::uint64_t> size;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
    // The offset goes unused because read moves the descriptor's position itself.
    return read_bounded(
        size, max_bytes, [&](std::uint64_t, std::span<char> destination) -> Result<std::size_t> {
            for (;;) {
                const ssize_t n = ::read(fd, destination.data(), destination.size());
                if (n >= 0) return static_cast<std::size_t>(n);
                if (errno != EINTR) return std::unexpected(read_error(errno));
            }
        });
}

Error not_regular_file(const std::string& path) {
    return file_error("read", path, "Not a regular file");
}

Result<std::uint64_t> regular_file_size(int fd, const std::string& path) {
    struct stat st {};
    // Asking the descriptor rather than the path judges the very file that is open.
    if (::fstat(fd, &st) != 0) return std::unexpected(system_error("read", path, errno));
    if (S_ISDIR(st.st_mode)) return std::unexpected(system_error("read", path, EISDIR));
    if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular_file(path));
    return static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
}

Result<std::size_t> read_at_offset(int fd, const std::string& path, std::uint64_t offset,
                                   std::span<char> destination) {
    // No byte lies beyond the largest offset the system can name.
    constexpr auto last_offset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    std::size_t done = 0;
    // Subtracting done from last_offset, rather than adding it to offset, cannot wrap around: the
    // cap on wanted keeps done within last_offset.
    while (done < destination.size() && offset <= last_offset - done) {
        const std::uint64_t at = offset + done;
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(
            {destination.size() - done, static_cast<std::uint64_t>(SSIZE_MAX), last_offset - at}));
        if (wanted == 0) break;
        const ssize_t n = ::pread(fd, destination.data() + done, wanted, static_cast<off_t>(at));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error("read", path, errno));
        }
        if (n == 0) break;  // the end of the file
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace kelu

#include "descriptor_io.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kelu {

// Reads into the text's own storage. A size the input only claims (a sparse
// file can claim far more than memory holds) reserves no more than a bound.
Result<std::string> read_bounded(std::optional<std::uint64_t> size, std::size_t max_bytes,
                                 const ReadSome& read_some) {
    constexpr std::uint64_t most_sized = std::uint64_t{1} << 27;
    std::string bytes;
    if (size) {
        const std::uint64_t expected = std::min(*size, most_sized) + 1;
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(expected, max_bytes)));
    }
    constexpr std::size_t first_size = 1 << 16;
    std::size_t used = 0;
    while (used < max_bytes) {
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
    return read_bounded(
        size, max_bytes, [&](std::uint64_t, std::span<char> destination) -> Result<std::size_t> {
            for (;;) {
                const ssize_t n = ::read(fd, destination.data(), destination.size());
                if (n >= 0) return static_cast<std::size_t>(n);
                if (errno != EINTR) return std::unexpected(read_error(errno));
            }
        });
}

}  // namespace kelu

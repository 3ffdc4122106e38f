/*
 * Keeps an existing file open for reading and writing, together with the path that its error
 * messages name. Writes carry their own offset, so they leave the descriptor's file position
 * alone. The size is asked for anew each time, not remembered.
 */
#include "kelu/platform/read_write_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include "descriptor_io.hpp"
#include "kelu/platform/system_error.hpp"

namespace kelu {

Result<ReadWriteFile> ReadWriteFile::open(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return std::unexpected(system_error("open", path, errno));
    KELU_TRY(regular_file_size(fd.get(), path));
    return ReadWriteFile(std::move(fd), path);
}

Result<std::uint64_t> ReadWriteFile::size() const {
    return regular_file_size(fd_.get(), path_);
}

Result<std::size_t> ReadWriteFile::read_at(std::uint64_t offset,
                                           std::span<char> destination) const {
    return read_at_offset(fd_.get(), path_, offset, destination);
}

// Writes the whole span or fails, perhaps after an earlier part was written. If pwrite takes 4 of
// 10 bytes at offset 100, the next turn writes 6 at 104.
Status ReadWriteFile::write_at(std::uint64_t offset, std::span<const char> source) const {
    std::size_t done = 0;
    while (done < source.size()) {
        const std::size_t wanted = std::min<std::size_t>(source.size() - done, SSIZE_MAX);
        const ssize_t n =
            ::pwrite(fd_.get(), source.data() + done, wanted, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error("write", path_, errno));
        }
        // A regular file takes at least one byte of a write or fails it.
        if (n == 0) return std::unexpected(system_error("write", path_, EIO));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Cuts off the end or extends the file with zero bytes.
Status ReadWriteFile::set_size(std::uint64_t size) const {
    if (::ftruncate(fd_.get(), static_cast<off_t>(size)) != 0) {
        return std::unexpected(system_error("truncate", path_, errno));
    }
    return {};
}

}  // namespace kelu

#include "kelu/platform/read_only_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "kelu/platform.hpp"

namespace kelu {

Result<ReadOnlyFile> ReadOnlyFile::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(system_error("open", path, errno));
    return ReadOnlyFile(fd, path);
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
    close();
}

void ReadOnlyFile::close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Result<std::uint64_t> ReadOnlyFile::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::unexpected(system_error("size", path_, errno));
    if (!S_ISREG(st.st_mode) || st.st_size < 0) return std::uint64_t{0};
    return static_cast<std::uint64_t>(st.st_size);
}

Status ReadOnlyFile::seek(std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return std::unexpected(system_error("seek", path_, EOVERFLOW));
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
        return std::unexpected(system_error("seek", path_, errno));
    return {};
}

Result<std::string> ReadOnlyFile::read_up_to(std::size_t max_bytes) {
    std::string bytes;
    KELU_TRY(append_up_to(bytes, max_bytes));
    return bytes;
}

Status ReadOnlyFile::append_up_to(std::string& bytes, std::size_t max_bytes) {
    // What a regular file holds past the read position sizes the storage at
    // once; anything else (or a file that grows meanwhile) grows it as bytes
    // arrive.
    std::size_t expected = 0;
    struct stat st {};
    const off_t position = ::lseek(fd_, 0, SEEK_CUR);
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && position >= 0 && st.st_size > position)
        expected = static_cast<std::size_t>(st.st_size - position);
    constexpr std::size_t first_size = 1 << 16;
    const std::size_t start = bytes.size();
    // One byte past the expected end lets the read that finds the end fit.
    std::size_t wanted = std::min(max_bytes, expected > 0 ? expected + 1 : first_size);
    std::size_t used = 0;
    while (used < max_bytes) {
        if (used == wanted) wanted = std::min(max_bytes, std::max(first_size, wanted * 2));
        bytes.resize(start + wanted);
        const ssize_t n = ::read(fd_, bytes.data() + start + used, wanted - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            bytes.resize(start + used);
            return std::unexpected(system_error("read", path_, errno));
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(start + used);
    return {};
}

}  // namespace kelu

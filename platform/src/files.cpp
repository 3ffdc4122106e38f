#include "kelu/platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "descriptor_io.hpp"
#include "kelu/text.hpp"

namespace kelu {
namespace {

Status write_all(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error("write", path, errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<int> open_for_writing(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(system_error("create", path, errno));
    return fd;
}

Status close_file(int fd, const std::string& path) {
    if (::close(fd) != 0 && errno != EINTR) {
        return std::unexpected(system_error("close", path, errno));
    }
    return {};
}

}  // namespace

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Status write_file(const std::string& path, std::string_view bytes) {
    const auto fd = open_for_writing(path);
    if (!fd) return std::unexpected(fd.error());
    if (auto written = write_all(*fd, bytes, path); !written) {
        ::close(*fd);
        return written;
    }
    return close_file(*fd, path);
}

Result<BufferedFileWriter> BufferedFileWriter::create(const std::string& path,
                                                      std::size_t buffer_size) {
    const auto fd = open_for_writing(path);
    if (!fd) return std::unexpected(fd.error());
    return BufferedFileWriter(*fd, path, buffer_size);
}

BufferedFileWriter::BufferedFileWriter(int fd, std::string path, std::size_t buffer_size)
    : fd_(fd), path_(std::move(path)), capacity_(buffer_size) {
    buffer_.reserve(buffer_size);
}

BufferedFileWriter::BufferedFileWriter(BufferedFileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      buffer_(std::move(other.buffer_)),
      capacity_(other.capacity_) {}

BufferedFileWriter& BufferedFileWriter::operator=(BufferedFileWriter&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        buffer_ = std::move(other.buffer_);
        capacity_ = other.capacity_;
    }
    return *this;
}

BufferedFileWriter::~BufferedFileWriter() {
    if (fd_ >= 0) ::close(fd_);
}

Status BufferedFileWriter::drain() {
    auto written = write_all(fd_, buffer_, path_);
    buffer_.clear();
    return written;
}

Status BufferedFileWriter::write(std::string_view bytes) {
    if (fd_ < 0) return std::unexpected(system_error("write", path_, EBADF));
    if (buffer_.size() + bytes.size() > capacity_) {
        if (auto drained = drain(); !drained) return drained;
        if (bytes.size() >= capacity_) return write_all(fd_, bytes, path_);
    }
    buffer_.append(bytes);
    return {};
}

Status BufferedFileWriter::flush() {
    if (fd_ < 0) return std::unexpected(system_error("write", path_, EBADF));
    auto drained = drain();
    const int fd = std::exchange(fd_, -1);
    if (!drained) {
        ::close(fd);
        return drained;
    }
    return close_file(fd, path_);
}

Result<BufferedFileReader> BufferedFileReader::open(const std::string& path,
                                                    std::size_t buffer_size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(system_error("open", path, errno));
    return BufferedFileReader(fd, path, buffer_size);
}

BufferedFileReader::BufferedFileReader(int fd, std::string path, std::size_t buffer_size)
    : fd_(fd), path_(std::move(path)), buffer_(std::max<std::size_t>(buffer_size, 1), '\0') {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        size_at_open_ = static_cast<std::uint64_t>(st.st_size);
    }
}

BufferedFileReader::BufferedFileReader(BufferedFileReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_at_open_(other.size_at_open_),
      path_(std::move(other.path_)),
      buffer_(std::move(other.buffer_)),
      start_(other.start_),
      end_(other.end_),
      at_end_(other.at_end_) {}

BufferedFileReader& BufferedFileReader::operator=(BufferedFileReader&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_at_open_ = other.size_at_open_;
        path_ = std::move(other.path_);
        buffer_ = std::move(other.buffer_);
        start_ = other.start_;
        end_ = other.end_;
        at_end_ = other.at_end_;
    }
    return *this;
}

BufferedFileReader::~BufferedFileReader() {
    if (fd_ >= 0) ::close(fd_);
}

Result<bool> BufferedFileReader::read_line(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        if (start_ == end_) {
            if (at_end_ || fd_ < 0) return any;
            const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(system_error("read", path_, errno));
            }
            start_ = 0;
            end_ = static_cast<std::size_t>(n);
            if (n == 0) {
                at_end_ = true;
                return any;
            }
        }
        any = true;
        const char* begin = buffer_.data() + start_;
        const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', end_ - start_));
        if (lf == nullptr) {
            line.append(begin, end_ - start_);
            start_ = end_;
            continue;
        }
        line.append(begin, static_cast<std::size_t>(lf - begin));
        start_ += static_cast<std::size_t>(lf - begin) + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }
}

Result<std::string> read_file(const std::string& path, std::size_t max_bytes) {
    // O_NONBLOCK keeps the open from waiting on a FIFO; it is refused below anyway.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(system_error("open", path, errno));
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    } else if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        error = EFBIG;
    }
    std::string bytes;
    if (error == 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    while (error == 0) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno != EINTR) error = errno;
            continue;
        }
        if (n == 0) break;
        if (static_cast<std::size_t>(n) > max_bytes - bytes.size()) {
            error = EFBIG;  // the file grew while it was read
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (error != 0) return std::unexpected(system_error("read", path, error));
    return bytes;
}

Result<std::string> read_file_up_to(const std::string& path, std::size_t max_bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(system_error("open", path, errno));
    auto bytes = read_up_to(fd, max_bytes,
                            [&path](int errnum) { return system_error("read", path, errnum); });
    ::close(fd);
    return bytes;
}

Status rename_over(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return std::unexpected(
            system_error("rename to " + quote_diagnostic(lossy_utf8(to)), from, errno));
    }
    return {};
}

}  // namespace kelu

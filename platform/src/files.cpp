#include "kelu/platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <span>
#include <utility>

#include "descriptor_io.hpp"
#include "kelu/platform/read_only_file.hpp"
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

Result<FileDescriptor> open_for_writing(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.valid()) return std::unexpected(system_error("create", path, errno));
    return fd;
}

// O_EXCL refuses whatever stands at the path, a link too (even a dangling one).
Result<FileDescriptor> create_new(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid()) return std::unexpected(system_error("create", path, errno));
    return fd;
}

// Numbers for temporary names: the process id and a counter make a clash
// unlikely; a clash with a file left by another process is tried past.
std::string temporary_path(const std::string& final_path, std::uint64_t attempt) {
    static std::atomic<std::uint64_t> counter{0};
    const std::size_t slash = final_path.rfind('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    std::string path = final_path.substr(0, name_start);
    path += '.';
    path.append(final_path, name_start);
    path += '.' + std::to_string(::getpid()) + '-' + std::to_string(counter++ + attempt) + ".tmp";
    return path;
}

// Closes a file that was written, where a failed close can mean lost bytes.
Status close_written(FileDescriptor& fd, const std::string& path) {
    if (::close(fd.release()) != 0 && errno != EINTR) {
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
    KELU_TRY_ASSIGN(auto fd, open_for_writing(path));
    KELU_TRY(write_all(fd.get(), bytes, path));
    return close_written(fd, path);
}

Status write_new_file(const std::string& path, std::string_view bytes) {
    KELU_TRY_ASSIGN(auto fd, create_new(path));
    KELU_TRY(write_all(fd.get(), bytes, path));
    return close_written(fd, path);
}

Result<BufferedFileWriter> BufferedFileWriter::create(const std::string& path,
                                                      std::size_t buffer_size) {
    KELU_TRY_ASSIGN(auto fd, open_for_writing(path));
    return BufferedFileWriter(std::move(fd), path, buffer_size);
}

Result<BufferedFileWriter> BufferedFileWriter::create_temporary(const std::string& final_path,
                                                                std::size_t buffer_size) {
    constexpr std::uint64_t attempts = 100;
    for (std::uint64_t attempt = 0;; ++attempt) {
        std::string path = temporary_path(final_path, attempt);
        FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.valid()) {
            BufferedFileWriter writer(std::move(fd), final_path, buffer_size);
            writer.temporary_path_ = std::move(path);
            return writer;
        }
        if (errno != EEXIST || attempt + 1 == attempts)
            return std::unexpected(system_error("create", final_path, errno));
    }
}

BufferedFileWriter::BufferedFileWriter(FileDescriptor fd, std::string path, std::size_t buffer_size)
    : fd_(std::move(fd)), path_(std::move(path)), capacity_(buffer_size) {
    buffer_.reserve(buffer_size);
}

Status BufferedFileWriter::drain() {
    auto written = write_all(fd_.get(), buffer_, path_);
    buffer_.clear();
    return written;
}

Status BufferedFileWriter::write(std::string_view bytes) {
    if (!fd_.valid()) return std::unexpected(system_error("write", path_, EBADF));
    if (buffer_.size() + bytes.size() > capacity_) {
        KELU_TRY(drain());
        if (bytes.size() >= capacity_) return write_all(fd_.get(), bytes, path_);
    }
    buffer_.append(bytes);
    return {};
}

Status BufferedFileWriter::flush() {
    if (!fd_.valid()) return std::unexpected(system_error("write", path_, EBADF));
    if (auto drained = drain(); !drained) {
        fd_.reset();
        return drained;
    }
    return close_written(fd_, path_);
}

Result<std::string> read_file(const std::string& path, std::size_t max_bytes) {
    KELU_TRY_ASSIGN(const auto file, ReadOnlyFile::open(path));
    return read_file(file, max_bytes);
}

namespace {

Result<std::string> read_from_start(const ReadOnlyFile& file, std::size_t max_bytes) {
    bool ended = false;  // read_at gives fewer bytes than asked only at the end
    return read_bounded(
        file.size(), max_bytes,
        [&](std::uint64_t offset, std::span<char> destination) -> Result<std::size_t> {
            if (ended) return 0;
            KELU_TRY_ASSIGN(const std::size_t n, file.read_at(offset, destination));
            ended = n < destination.size();
            return n;
        });
}

}  // namespace

Result<std::string> read_file(const ReadOnlyFile& file, std::size_t max_bytes) {
    const auto too_large = [&file] {
        return std::unexpected(system_error("read", file.path(), EFBIG));
    };
    if (file.size() > max_bytes) return too_large();
    // One byte more than allowed shows a file that grew while it was read.
    const std::size_t bound = max_bytes == SIZE_MAX ? max_bytes : max_bytes + 1;
    KELU_TRY_ASSIGN(std::string bytes, read_from_start(file, bound));
    if (bytes.size() > max_bytes) return too_large();
    return bytes;
}

Result<std::string> read_file_up_to(const std::string& path, std::size_t max_bytes) {
    KELU_TRY_ASSIGN(const auto file, ReadOnlyFile::open(path));
    return read_from_start(file, max_bytes);
}

namespace {

Error rename_error(const std::string& from, const std::string& to, int errnum) {
    return system_error("rename to " + quote_diagnostic(lossy_utf8(to)), from, errnum);
}

}  // namespace

Status rename_over(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return std::unexpected(rename_error(from, to, errno));
    return {};
}

Status rename_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        return std::unexpected(rename_error(from, to, errno));
    return {};
}

}  // namespace kelu

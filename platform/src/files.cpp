#include "kelu/platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "descriptor_io.hpp"
#include "kelu/platform/directories.hpp"
#include "kelu/platform/directory.hpp"
#include "kelu/platform/process.hpp"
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

namespace {

// A number as std::to_string writes one: digits only, no sign, no leading zero.
std::optional<std::uint64_t> plain_decimal(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The id of the process that made the entry, when it is named exactly as
// temporary_path names a file for final_name.
std::optional<std::int64_t> temporary_owner(std::string_view entry, std::string_view final_name) {
    const std::string prefix = "." + std::string(final_name) + ".";
    constexpr std::string_view suffix = ".tmp";
    if (entry.size() < prefix.size() + suffix.size() || !entry.starts_with(prefix) ||
        !entry.ends_with(suffix))
        return std::nullopt;
    const std::string_view numbers =
        entry.substr(prefix.size(), entry.size() - prefix.size() - suffix.size());
    const std::size_t dash = numbers.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto pid = plain_decimal(numbers.substr(0, dash));
    if (!pid || *pid < 1 || *pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max()) ||
        !plain_decimal(numbers.substr(dash + 1)))
        return std::nullopt;
    return static_cast<std::int64_t>(*pid);
}

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Which file stands at the name, when it is a regular one; a link is not
// followed.
std::optional<FileIdentity> regular_file_at(const Directory& folder, const std::string& name) {
    struct stat st {};
    if (::fstatat(folder.descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

// The file is looked at before its owner is: it was made by a process of the
// id in its name, so once no process has that id, its maker has ended. A
// process that takes the id later cannot make a file of this name while this
// one stands (each is made exclusively), so the file goes only if it is still
// the one looked at.
Status remove_if_abandoned(const Directory& folder, const std::string& name, std::int64_t owner) {
    const auto seen = regular_file_at(folder, name);
    if (!seen || process_exists(owner) || regular_file_at(folder, name) != seen) return {};
    if (::unlinkat(folder.descriptor(), name.c_str(), 0) != 0 && errno != ENOENT)
        return std::unexpected(system_error("remove", join_path(folder.path(), name), errno));
    return {};
}

}  // namespace

Status remove_abandoned_temporaries(const std::string& directory,
                                    std::span<const std::string_view> final_names) {
    KELU_TRY_ASSIGN(const Directory folder, Directory::open(directory));
    KELU_TRY_ASSIGN(DirectoryListing listing, DirectoryListing::open(folder));
    std::vector<std::pair<std::string, std::int64_t>> found;  // name and owner
    for (;;) {
        KELU_TRY_ASSIGN(const auto entry, listing.next_view());
        if (!entry) break;
        for (const std::string_view final_name : final_names) {
            if (const auto owner = temporary_owner(entry->name, final_name)) {
                found.emplace_back(entry->name, *owner);
                break;
            }
        }
    }
    Status first;
    for (const auto& [name, owner] : found) {
        Status removed = remove_if_abandoned(folder, name, owner);
        if (!removed && first) first = std::move(removed);
    }
    return first;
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

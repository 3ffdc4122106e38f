#include "kelu/platform/directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kelu/platform/system_error.hpp"

namespace kelu {
namespace {

constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

Result<Directory> Directory::open(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), directory_flags));
    if (!fd.valid()) return std::unexpected(system_error("open directory", path, errno));
    return Directory(std::move(fd), path);
}

Result<Directory> Directory::open_no_follow(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), directory_flags | O_NOFOLLOW));
    if (!fd.valid()) return std::unexpected(system_error("open directory", path, errno));
    return Directory(std::move(fd), path);
}

Result<Directory> Directory::open_child(std::string_view name) const {
    std::string path = join_path(path_, name);
    const std::string child(name);
    FileDescriptor fd(::openat(fd_.get(), child.c_str(), directory_flags | O_NOFOLLOW));
    if (!fd.valid()) return std::unexpected(system_error("open directory", path, errno));
    return Directory(std::move(fd), std::move(path));
}

std::optional<EntryType> Directory::entry_type(std::string_view name) const {
    const std::string child(name);
    struct stat st {};
    if (::fstatat(fd_.get(), child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return S_ISDIR(st.st_mode)   ? EntryType::Directory
           : S_ISLNK(st.st_mode) ? EntryType::SymbolicLink
           : S_ISREG(st.st_mode) ? EntryType::RegularFile
                                 : EntryType::Other;
}

bool Directory::is_regular_file(std::string_view name) const {
    const std::string child(name);
    struct stat st {};
    return ::fstatat(fd_.get(), child.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::uint64_t> Directory::regular_file_size(std::string_view name) const {
    const std::string child(name);
    // statx asks for the type and the size only, which costs less than a full stat.
    struct statx st {};
    if (::statx(fd_.get(), child.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE, &st) != 0)
        return std::nullopt;
    constexpr unsigned wanted = STATX_TYPE | STATX_SIZE;
    if ((st.stx_mask & wanted) != wanted || !S_ISREG(st.stx_mode)) return std::nullopt;
    return st.stx_size;
}

Status Directory::create_child(std::string_view name, unsigned mode) const {
    const std::string child(name);
    if (::mkdirat(fd_.get(), child.c_str(), static_cast<mode_t>(mode)) != 0)
        return std::unexpected(system_error("create directory", join_path(path_, name), errno));
    return {};
}

Status Directory::create_file(std::string_view name, std::string_view bytes) const {
    const std::string child(name);
    const std::string shown = join_path(path_, name);
    FileDescriptor fd(
        ::openat(fd_.get(), child.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid()) return std::unexpected(system_error("create", shown, errno));
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(system_error("write", shown, errno));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd.release()) != 0 && errno != EINTR)
        return std::unexpected(system_error("close", shown, errno));
    return {};
}

}  // namespace kelu

/*
 * Opens directories and works on their entries relative to the open descriptor, so a Directory
 * keeps reaching the same folder even if its path is renamed. The stored path serves error
 * messages and the paths of children. Both type lookups go through entry_type_at, one from the
 * working directory and one from the descriptor.
 */
#include "kelu/platform/directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kelu/platform/system_error.hpp"

namespace kelu {
namespace {

// O_DIRECTORY makes opening anything but a directory fail.
constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// What stands at the name relative to the folder open at fd (AT_FDCWD: the
// working directory), the last component not followed.
std::optional<EntryType> entry_type_at(int fd, const std::string& name) {
    struct stat st {};
    // Every failure gives nullopt, not just a missing name.
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return S_ISDIR(st.st_mode)   ? EntryType::Directory
           : S_ISLNK(st.st_mode) ? EntryType::SymbolicLink
           : S_ISREG(st.st_mode) ? EntryType::RegularFile
                                 : EntryType::Other;
}

}  // namespace

Result<Directory> Directory::open(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), directory_flags));
    if (!fd.valid()) return std::unexpected(system_error("open directory", path, errno));
    return Directory(std::move(fd), path);
}

// Fails when the last component is a link, which open would follow.
Result<Directory> Directory::open_no_follow(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), directory_flags | O_NOFOLLOW));
    if (!fd.valid()) return std::unexpected(system_error("open directory", path, errno));
    return Directory(std::move(fd), path);
}

Result<Directory> Directory::open_child(std::string_view name) const {
    std::string path = join_path(path_, name);
    // The system call needs a terminated string, which a string_view does not promise.
    const std::string child(name);
    FileDescriptor fd(::openat(fd_.get(), child.c_str(), directory_flags | O_NOFOLLOW));
    if (!fd.valid()) return std::unexpected(system_error("open directory", path, errno));
    return Directory(std::move(fd), std::move(path));
}

std::optional<EntryType> path_entry_type(const std::string& path) {
    return entry_type_at(AT_FDCWD, path);
}

std::optional<EntryType> Directory::entry_type(std::string_view name) const {
    return entry_type_at(fd_.get(), std::string(name));
}

// Flags of 0 follow links, so a link to a regular file counts here, though entry_type calls it a
// SymbolicLink.
bool Directory::is_regular_file(std::string_view name) const {
    const std::string child(name);
    struct stat st {};
    return ::fstatat(fd_.get(), child.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
}

Status Directory::create_child(std::string_view name, unsigned mode) const {
    const std::string child(name);
    if (::mkdirat(fd_.get(), child.c_str(), static_cast<mode_t>(mode)) != 0)
        return std::unexpected(system_error("create directory", join_path(path_, name), errno));
    return {};
}

// O_EXCL makes an existing name an error, so no file is overwritten. Empty bytes leave an empty
// file.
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
        // A write may take only part: after 4 of 10 bytes the next pass offers the other 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // Closed by hand because a failed close can report lost bytes; release keeps fd from closing
    // it again. After EINTR Linux has already freed the descriptor, so that counts as closed.
    if (::close(fd.release()) != 0 && errno != EINTR)
        return std::unexpected(system_error("close", shown, errno));
    return {};
}

}  // namespace kelu

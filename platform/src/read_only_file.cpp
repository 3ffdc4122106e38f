#include "kelu/platform/read_only_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>
#include <utility>

#include "kelu/platform/directories.hpp"
#include "kelu/platform/directory.hpp"

namespace kelu {
namespace {

Error not_regular_file(const std::string& path) {
    return file_error("read", path, "Not a regular file");
}

// A socket, or a device without its driver, fails the open at once instead of
// blocking it; it is refused as every kind that is not a regular file is.
Error open_error(const std::string& path, int errnum, int at, const char* name, int stat_flags) {
    struct stat st {};
    if ((errnum == ENXIO || errnum == ENODEV) && ::fstatat(at, name, &st, stat_flags) == 0 &&
        !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        return not_regular_file(path);
    }
    return system_error("open", path, errnum);
}

}  // namespace

Result<ReadOnlyFile> ReadOnlyFile::open(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return std::unexpected(open_error(path, errno, AT_FDCWD, path.c_str(), 0));
    KELU_TRY_ASSIGN(ReadOnlyFile file, checked(std::move(fd), path));
    // Only the open was not to wait: the reads of a file the user named wait
    // as any read does, whatever the file system makes of the flag (the one
    // status flag the open set). The scan's many opens in a directory skip
    // this call; a failed read there only leaves a track without a tag code.
    if (::fcntl(file.fd_.get(), F_SETFL, 0) != 0)
        return std::unexpected(system_error("read", path, errno));
    return file;
}

Result<ReadOnlyFile> ReadOnlyFile::open_in(const Directory& directory, std::string_view name) {
    std::string path = join_path(directory.path(), name);
    const std::string child(name);
    FileDescriptor fd(::openat(directory.descriptor(), child.c_str(),
                               O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.valid()) {
        return std::unexpected(
            open_error(path, errno, directory.descriptor(), child.c_str(), AT_SYMLINK_NOFOLLOW));
    }
    return checked(std::move(fd), std::move(path));
}

// Only a regular file is kept: the open did not wait, and nothing is read
// from anything else.
Result<ReadOnlyFile> ReadOnlyFile::checked(FileDescriptor fd, std::string path) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(system_error("read", path, errno));
    if (S_ISDIR(st.st_mode)) return std::unexpected(system_error("read", path, EISDIR));
    if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular_file(path));
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
    return ReadOnlyFile(std::move(fd), size, std::move(path));
}

Result<std::size_t> ReadOnlyFile::read_at(std::uint64_t offset, std::span<char> destination) const {
    // No byte lies beyond the largest offset the system can name.
    constexpr auto last_offset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    std::size_t done = 0;
    while (done < destination.size() && offset <= last_offset - done) {
        const std::uint64_t at = offset + done;
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(
            {destination.size() - done, static_cast<std::uint64_t>(SSIZE_MAX), last_offset - at}));
        if (wanted == 0) break;
        const ssize_t n =
            ::pread(fd_.get(), destination.data() + done, wanted, static_cast<off_t>(at));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error("read", path_, errno));
        }
        if (n == 0) break;  // the end of the file
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace kelu

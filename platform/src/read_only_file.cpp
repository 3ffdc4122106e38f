#include "kelu/platform/read_only_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "descriptor_io.hpp"
#include "kelu/platform/directories.hpp"
#include "kelu/platform/directory.hpp"

namespace kelu {
namespace {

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
    KELU_TRY_ASSIGN(const std::uint64_t size, regular_file_size(fd.get(), path));
    return ReadOnlyFile(std::move(fd), size, std::move(path));
}

Result<std::size_t> ReadOnlyFile::read_at(std::uint64_t offset, std::span<char> destination) const {
    return read_at_offset(fd_.get(), path_, offset, destination);
}

}  // namespace kelu

#include "kelu/platform/read_only_file.hpp"

#include <fcntl.h>

#include <cerrno>
#include <utility>

#include "descriptor_io.hpp"
#include "kelu/platform/directories.hpp"
#include "kelu/platform/directory.hpp"

namespace kelu {

Result<ReadOnlyFile> ReadOnlyFile::open(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return std::unexpected(system_error("open", path, errno));
    return checked(std::move(fd), path);
}

Result<ReadOnlyFile> ReadOnlyFile::open_in(const Directory& directory, std::string_view name) {
    std::string path = join_path(directory.path(), name);
    const std::string child(name);
    FileDescriptor fd(::openat(directory.descriptor(), child.c_str(),
                               O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.valid()) return std::unexpected(system_error("open", path, errno));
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

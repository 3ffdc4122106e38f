// A regular file opened for reading at chosen offsets, as a parser of media
// files reads one: nothing it does moves a shared position, and it never writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "kelu/platform/file_descriptor.hpp"
#include "kelu/platform/system_error.hpp"
#include "kelu/result.hpp"

namespace kelu {

class Directory;

class ReadOnlyFile {
public:
    // Opens the path read-only, links followed, without waiting: a FIFO or a
    // device named like a media file, a plan or an index file cannot block
    // the open. This is how every file a user names is opened. Only a regular
    // file is kept, and its reads then wait as any read does; anything else
    // is refused unread, as a failed read: a directory with EISDIR, every
    // other kind (a FIFO, a device, a socket) as not a regular file:
    //   read "/media/x.mp3": Not a regular file
    static Result<ReadOnlyFile> open(const std::string& path);
    // The same for a name in an open directory, except that a link there is
    // not followed (it fails with ELOOP) and the reads keep the open's flag
    // not to wait, which local file systems ignore for regular files (the
    // scan opens its media files this way, one call fewer each); the path is
    // the directory's joined with the name.
    static Result<ReadOnlyFile> open_in(const Directory& directory, std::string_view name);

    ReadOnlyFile(ReadOnlyFile&& other) noexcept = default;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept = default;

    // False once the file has been moved away from this object.
    bool valid() const { return fd_.valid(); }
    // The file's size when it was opened.
    std::uint64_t size() const { return size_; }
    const std::string& path() const { return path_; }

    // Reads the bytes from offset on into destination until it is full or the
    // file ends, and returns how many were placed: fewer than asked only at
    // the end of the file, 0 at or past it. Interrupted and short reads are
    // continued; a failure is a read error naming the path.
    Result<std::size_t> read_at(std::uint64_t offset, std::span<char> destination) const;

private:
    friend class MappedFile;
    static Result<ReadOnlyFile> checked(FileDescriptor fd, std::string path);
    ReadOnlyFile(FileDescriptor fd, std::uint64_t size, std::string path)
        : fd_(std::move(fd)), size_(size), path_(std::move(path)) {}
    FileDescriptor fd_;
    std::uint64_t size_ = 0;
    std::string path_;
};

}  // namespace kelu

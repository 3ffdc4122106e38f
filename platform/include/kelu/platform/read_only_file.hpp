// A file opened for reading only, for readers that take a few bounded pieces
// of a file (a tag at its start, a tail at its end) rather than all of it.
// Nothing here can write: the descriptor is opened O_RDONLY.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "kelu/result.hpp"

namespace kelu {

class ReadOnlyFile {
public:
    // Errors name the operation, the path and the operating system's reason,
    // as system_error gives them ("open", "size", "seek", "read").
    static Result<ReadOnlyFile> open(const std::string& path);

    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile();

    // The length the file system records for the file (0 for what is not a
    // regular file, such as a device).
    Result<std::uint64_t> size() const;

    // Moves the read position to `offset` bytes from the start.
    Status seek(std::uint64_t offset);

    // Reads from the read position until max_bytes are read or the file
    // ends; a shorter result means the end came first. Storage is sized by
    // what the file holds, so a large max_bytes costs nothing on a short file.
    Result<std::string> read_up_to(std::size_t max_bytes);

    // The same, appended to `bytes`.
    Status append_up_to(std::string& bytes, std::size_t max_bytes);

    // Closes the file now rather than at destruction.
    void close() noexcept;

private:
    ReadOnlyFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::string path_;
};

}  // namespace kelu

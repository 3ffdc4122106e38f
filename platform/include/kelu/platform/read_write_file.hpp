// A regular file opened for reading and writing at chosen offsets, as a host
// hands a staged copy of a media file to an editor: nothing it does moves a
// shared position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "kelu/platform/file_descriptor.hpp"
#include "kelu/result.hpp"

namespace kelu {

class ReadWriteFile {
public:
    // Opens an existing path for reading and writing, links followed, without
    // waiting; only a regular file is kept, as `ReadOnlyFile::open` keeps one.
    static Result<ReadWriteFile> open(const std::string& path);

    ReadWriteFile(ReadWriteFile&& other) noexcept = default;
    ReadWriteFile& operator=(ReadWriteFile&& other) noexcept = default;

    const std::string& path() const { return path_; }
    // The file's size now (writes and `set_size` change it).
    Result<std::uint64_t> size() const;
    // As `ReadOnlyFile::read_at`: fewer bytes than asked only at the end.
    Result<std::size_t> read_at(std::uint64_t offset, std::span<char> destination) const;
    // Writes every byte of source from offset on, growing the file as needed.
    Status write_at(std::uint64_t offset, std::span<const char> source) const;
    // Cuts the file to size bytes, or grows it with zero bytes.
    Status set_size(std::uint64_t size) const;

private:
    ReadWriteFile(FileDescriptor fd, std::string path)
        : fd_(std::move(fd)), path_(std::move(path)) {}
    FileDescriptor fd_;
    std::string path_;
};

}  // namespace kelu

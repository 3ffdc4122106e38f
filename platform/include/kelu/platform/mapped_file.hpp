// The bytes of a regular file opened read-only, mapped into memory rather than
// copied: reading them takes the system's cached pages as they are, so a large
// file costs no fresh memory. The mapping is private and read-only; the file
// is never written through it.
#pragma once

#include <cstddef>
#include <string_view>

#include "kelu/platform/read_only_file.hpp"
#include "kelu/result.hpp"

namespace kelu {

class MappedFile {
public:
    // Maps the file's bytes, as many as it held when it was opened (none for
    // an empty file). Fails with a read error naming the path.
    static Result<MappedFile> map(const ReadOnlyFile& file);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

private:
    MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace kelu

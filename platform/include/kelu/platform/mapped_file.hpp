// The bytes of a regular file opened read-only, mapped into memory rather than
// copied: reading them takes the system's cached pages as they are, so a large
// file costs no fresh memory. The mapping is private and read-only; the file
// is never written through it.
//
// A mapped file that shrinks while it is mapped (someone else truncates it)
// has no bytes behind its last pages, and the system ends a process that
// reads them with SIGBUS. Each mapping therefore carries the error report its
// program gives for that case: a read of a byte the file no longer holds
// writes that report to standard error and ends the process with status 1.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "kelu/platform/read_only_file.hpp"
#include "kelu/result.hpp"

namespace kelu {

class MappedFile {
public:
    // Maps the file's bytes, as many as it held when it was opened (none for
    // an empty file). Fails with a read error naming the path. `shrink_report`
    // is the whole text (line feed included) written to standard error when a
    // byte the file no longer holds is read.
    static Result<MappedFile> map(const ReadOnlyFile& file, std::string shrink_report);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

private:
    MappedFile(void* data, std::size_t size, std::unique_ptr<const std::string> report)
        : data_(data), size_(size), report_(std::move(report)) {}
    void release();
    void* data_ = nullptr;
    std::size_t size_ = 0;
    std::unique_ptr<const std::string> report_;  // where the fault handler finds it
};

}  // namespace kelu

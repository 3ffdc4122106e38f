#include "kelu/platform/mapped_file.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <utility>

#include "kelu/platform/system_error.hpp"

namespace kelu {

Result<MappedFile> MappedFile::map(const ReadOnlyFile& file) {
    if (file.size() == 0) return MappedFile(nullptr, 0);
    if (file.size() > std::numeric_limits<std::size_t>::max())
        return std::unexpected(system_error("read", file.path(), EFBIG));
    const auto size = static_cast<std::size_t>(file.size());
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd_.get(), 0);
    if (data == MAP_FAILED) return std::unexpected(system_error("read", file.path(), errno));
    return MappedFile(data, size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        if (data_ != nullptr) ::munmap(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (data_ != nullptr) ::munmap(data_, size_);
}

}  // namespace kelu

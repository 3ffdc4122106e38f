#include "kelu/platform/bulk_memory.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <utility>

namespace kelu {
namespace {

std::size_t whole_granules(std::size_t bytes) {
    const std::size_t granules = bytes == 0 ? 1 : (bytes - 1) / bulk_granule + 1;
    if (granules > SIZE_MAX / bulk_granule - 1) throw std::bad_alloc();
    return granules * bulk_granule;
}

}  // namespace

// The mapping is made one granule larger than asked and trimmed to an aligned
// start: only aligned 2 MiB ranges can be backed by huge pages.
BulkMemory::BulkMemory(std::size_t bytes) : size_(whole_granules(bytes)) {
    const std::size_t mapped = size_ + bulk_granule;
    void* start = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) throw std::bad_alloc();
    auto* const first = static_cast<std::byte*>(start);
    const auto address = reinterpret_cast<std::uintptr_t>(first);
    const std::size_t lead = (bulk_granule - address % bulk_granule) % bulk_granule;
    if (lead != 0) ::munmap(first, lead);
    const std::size_t trail = mapped - lead - size_;
    if (trail != 0) ::munmap(first + lead + size_, trail);
    data_ = first + lead;
    // Only advice: without it the memory is ordinary pages.
    (void)::madvise(data_, size_, MADV_HUGEPAGE);
}

BulkMemory::BulkMemory(BulkMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

BulkMemory& BulkMemory::operator=(BulkMemory&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

BulkMemory::~BulkMemory() {
    release();
}

void BulkMemory::release() noexcept {
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace kelu

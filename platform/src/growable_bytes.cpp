#include "kelu/platform/growable_bytes.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "kelu/platform/process.hpp"

namespace kelu {
namespace {

// The first mapping's size: small enough that a small buffer costs little,
// large enough that it rarely grows again.
constexpr std::size_t min_capacity = std::size_t{64} << 10;
// From this size on a mapping can be given transparent huge pages.
constexpr std::size_t huge_page_size = std::size_t{2} << 20;

std::size_t page_size() {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// Twice the capacity, or the wanted one when that is more; whole pages.
std::size_t grown_capacity(std::size_t capacity, std::size_t wanted) {
    std::size_t grown = capacity < min_capacity ? min_capacity : capacity;
    while (grown < wanted) {
        if (grown > SIZE_MAX / 2) throw std::bad_alloc();
        grown *= 2;
    }
    const std::size_t page = page_size();
    if (grown > SIZE_MAX - page) throw std::bad_alloc();
    return (grown + page - 1) / page * page;
}

}  // namespace

GrowableBytes::GrowableBytes(GrowableBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

GrowableBytes& GrowableBytes::operator=(GrowableBytes&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

GrowableBytes::~GrowableBytes() {
    release();
}

void GrowableBytes::release() {
    if (data_ != nullptr) ::munmap(data_, capacity_);
}

void GrowableBytes::grow(std::size_t capacity) {
    const std::size_t grown = grown_capacity(capacity_, capacity);
    void* data = data_ == nullptr ? ::mmap(nullptr, grown, PROT_READ | PROT_WRITE,
                                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                  : ::mremap(data_, capacity_, grown, MREMAP_MAYMOVE);
    if (data == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char*>(data);
    capacity_ = grown;
    if (capacity_ >= huge_page_size) prefer_large_pages(data_, capacity_);
}

void GrowableBytes::append(std::string_view bytes) {
    if (bytes.size() > SIZE_MAX - size_) throw std::bad_alloc();
    reserve(size_ + bytes.size());
    if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
}

}  // namespace kelu

// Large blocks of memory taken straight from the system, for tables that a
// build fills once and drops whole.
//
// A fresh page costs a page fault when it is first touched, and on some
// machines that fault costs as much as thousands of instructions. A block
// therefore asks for transparent huge pages: filling it costs one fault per
// 2 MiB instead of one per 4 KiB. Where the system grants no huge pages the
// block is ordinary memory and works the same.
#pragma once

#include <cstddef>

namespace kelu {

// The granule in which blocks are handed out, and their alignment.
inline constexpr std::size_t bulk_granule = std::size_t{2} << 20;

class BulkMemory {
public:
    // At least `bytes` bytes (a whole number of granules, never fewer than
    // one), zero-filled and aligned to the granule. Throws std::bad_alloc
    // when the system refuses, as operator new does.
    explicit BulkMemory(std::size_t bytes);
    BulkMemory() = default;
    BulkMemory(BulkMemory&& other) noexcept;
    BulkMemory& operator=(BulkMemory&& other) noexcept;
    BulkMemory(const BulkMemory&) = delete;
    BulkMemory& operator=(const BulkMemory&) = delete;
    ~BulkMemory();

    std::byte* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void release() noexcept;
    std::byte* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace kelu

// A byte buffer that grows without copying what it holds: the bytes live in an
// anonymous mapping of the process's memory that the system enlarges in place
// or moves whole, so a large output that is built piece by piece costs each
// byte written once and no copies.
//
// Pages are given to the buffer as they are first written; a buffer of at
// least 2 MiB asks for transparent huge pages, so a large output costs few page
// faults. Growing doubles what the buffer can hold.
//
// Running out of memory (the system refusing to make or enlarge the mapping)
// throws std::bad_alloc, as the standard containers do; the bytes held stay
// valid and unchanged.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelu {

class GrowableBytes {
public:
    // Holds nothing and has mapped nothing; so does a buffer moved from.
    GrowableBytes() = default;
    GrowableBytes(GrowableBytes&& other) noexcept;
    GrowableBytes& operator=(GrowableBytes&& other) noexcept;
    GrowableBytes(const GrowableBytes&) = delete;
    GrowableBytes& operator=(const GrowableBytes&) = delete;
    ~GrowableBytes();

    // The bytes held; data() is null while nothing was ever mapped.
    char* data() { return data_; }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data_, size_}; }
    // How many bytes the buffer holds before it must grow again.
    std::size_t capacity() const { return capacity_; }

    // Makes the capacity at least `capacity`; size and bytes stay as they are,
    // and data() may change.
    void reserve(std::size_t capacity) {
        if (capacity > capacity_) grow(capacity);
    }
    // Sets the size. Bytes past the old size are those last written there
    // through data() (after a reserve), and zero where none was ever written.
    void resize(std::size_t size) {
        reserve(size);
        size_ = size;
    }
    void append(std::string_view bytes);

private:
    void grow(std::size_t capacity);
    void release();

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // bytes mapped at data_
};

}  // namespace kelu

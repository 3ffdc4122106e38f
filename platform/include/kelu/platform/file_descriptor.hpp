// The one owner of an open file descriptor in the platform layer: it closes the
// descriptor when it goes, and only moves, so exactly one owner closes it.
#pragma once

namespace kelu {

class FileDescriptor {
public:
    FileDescriptor() = default;
    // Takes ownership of fd; a negative fd is no descriptor.
    explicit FileDescriptor(int fd) noexcept : fd_(fd < 0 ? -1 : fd) {}

    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    // The descriptor, still owned here; -1 when there is none.
    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }

    // Gives the descriptor up without closing it; the caller then owns it.
    int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Closes the descriptor held (a close error is dropped: nothing is left to
    // retry) and takes ownership of fd instead.
    void reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

}  // namespace kelu

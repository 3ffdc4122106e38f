#include "kelu/platform/file_descriptor.hpp"

#include <unistd.h>

namespace kelu {

void FileDescriptor::reset(int fd) noexcept {
    const int old = fd_;
    fd_ = fd < 0 ? -1 : fd;
    // Linux releases the descriptor even when close is interrupted, so it is
    // never closed twice.
    if (old >= 0 && old != fd_) ::close(old);
}

}  // namespace kelu

#include "kelu/test_support/unreadable_inputs.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace kelu::test_support {
namespace {

std::string not_regular(const std::string& path) {
    return "read \"" + path + "\": Not a regular file";
}

// A socket bound at the path, which makes the socket's entry there.
int bound_socket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

}  // namespace

UnreadableInputs::UnreadableInputs(const std::string& directory, Reader reader) {
    const std::string fifo = directory + "/fifo";
    const std::string written = directory + "/fifo-with-writer";
    const std::string folder = directory + "/folder";
    const std::string socket = directory + "/socket";
    const std::string missing = directory + "/missing";
    const std::string locked = directory + "/no-permission";
    made_ = ::mkfifo(fifo.c_str(), 0666) == 0 && ::mkfifo(written.c_str(), 0666) == 0 &&
            ::mkdir(folder.c_str(), 0777) == 0;
    // Opened for reading and writing, the FIFO has a writer without waiting
    // for a reader; a read of it waits for more as long as this lives.
    writer_ = ::open(written.c_str(), O_RDWR | O_CLOEXEC);
    socket_ = bound_socket(socket);
    const int locked_fd = ::open(locked.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
    made_ = made_ && writer_ >= 0 && ::write(writer_, "{", 1) == 1 && socket_ >= 0 &&
            locked_fd >= 0 && ::write(locked_fd, "{}", 2) == 2;
    if (locked_fd >= 0) ::close(locked_fd);
    inputs_ = {
        {"a FIFO without a writer", fifo, not_regular(fifo)},
        {"a FIFO whose writer never closes", written, not_regular(written)},
        {"a directory", folder, "read \"" + folder + "\": Is a directory (os error 21)"},
        {"/dev/zero", "/dev/zero", not_regular("/dev/zero")},
        {"a socket", socket, not_regular(socket)},
        {"a missing path", missing,
         "open \"" + missing + "\": No such file or directory (os error 2)"},
    };
    if (reader == Reader::OrdinaryUser || ::geteuid() != 0) {
        inputs_.push_back({"a file without read permission", locked,
                           "open \"" + locked + "\": Permission denied (os error 13)"});
    }
}

UnreadableInputs::~UnreadableInputs() {
    if (writer_ >= 0) ::close(writer_);
    if (socket_ >= 0) ::close(socket_);
}

}  // namespace kelu::test_support

// Inputs a user may name that a reader must refuse at once, unread: what is
// not a regular file (a FIFO without a writer, a FIFO whose writer never
// closes, a directory, /dev/zero, a socket), a missing path and a file
// without read permission. Each comes with the one-line error that reading
// it gives; every other user may open all but the last.
#pragma once

#include <string>
#include <vector>

namespace kelu::test_support {

struct UnreadableInput {
    std::string what;  // what stands at the path, for a test's messages
    std::string path;
    std::string error;  // read "/tmp/x/fifo": Not a regular file
};

class UnreadableInputs {
public:
    // Who reads them: root reads a file without read permission all the
    // same, so it is left out for this process when it runs as root.
    enum class Reader { ThisProcess, OrdinaryUser };

    // Makes them in the directory, which exists and whose path is short
    // enough for a socket's; the FIFO's writer and the socket stay open until
    // this goes. The entries stay in the directory.
    UnreadableInputs(const std::string& directory, Reader reader);
    ~UnreadableInputs();
    UnreadableInputs(const UnreadableInputs&) = delete;
    UnreadableInputs& operator=(const UnreadableInputs&) = delete;

    // False when one of them could not be made.
    bool made() const { return made_; }
    const std::vector<UnreadableInput>& inputs() const { return inputs_; }

private:
    std::vector<UnreadableInput> inputs_;
    int writer_ = -1;
    int socket_ = -1;
    bool made_ = false;
};

}  // namespace kelu::test_support

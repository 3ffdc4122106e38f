// A directory held open by its descriptor. What lies in it is reached relative
// to that descriptor, so no path is resolved again from the top: the length of
// a path never limits how deep a walk goes, and a name that is a link is
// never followed unless a function says so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kelu/platform/directories.hpp"
#include "kelu/platform/file_descriptor.hpp"
#include "kelu/result.hpp"

namespace kelu {

class Directory {
public:
    // Opens the path as a directory, links followed (a path a user gave).
    // Fails like a listing would: open directory "/x": Not a directory (os error 20)
    static Result<Directory> open(const std::string& path);
    // The same, except that the last component must not be a link: a link
    // there, like a file, fails with ENOTDIR.
    static Result<Directory> open_no_follow(const std::string& path);

    Directory(Directory&&) noexcept = default;
    Directory& operator=(Directory&&) noexcept = default;

    // The path this directory was reached by; shown in errors and joined
    // with names to show what lies in it.
    const std::string& path() const { return path_; }
    // The descriptor, still owned here; for the layer's own readers.
    int descriptor() const { return fd_.get(); }

    // Opens the child directory without following a link (ENOTDIR); errors
    // name the joined path as "open directory".
    Result<Directory> open_child(std::string_view name) const;
    // What stands at the child's name, a link reported as a link; nothing when
    // nothing is there or it cannot be looked at.
    std::optional<EntryType> entry_type(std::string_view name) const;
    // Whether the child names a regular file, links followed; false when it
    // cannot be looked at.
    bool is_regular_file(std::string_view name) const;
    // The child's size when it is a regular file, a link not followed; nothing
    // when it is anything else or cannot be looked at. It is looked at, never
    // opened, so a FIFO or a device in its place does nothing.
    std::optional<std::uint64_t> regular_file_size(std::string_view name) const;
    // Creates the child directory with the mode (less the umask); fails when
    // anything, a link included, already stands there.
    Status create_child(std::string_view name, unsigned mode) const;
    // Creates a new file in it holding the bytes; fails when anything, a link
    // included, already stands there.
    Status create_file(std::string_view name, std::string_view bytes) const;

private:
    Directory(FileDescriptor fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    FileDescriptor fd_;
    std::string path_;
};

}  // namespace kelu

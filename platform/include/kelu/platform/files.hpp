// Whole files and buffered streams of bytes, reached by path (links followed).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "kelu/platform/file_descriptor.hpp"
#include "kelu/platform/system_error.hpp"
#include "kelu/result.hpp"

namespace kelu {

// Whether the path names an existing regular file, links followed.
bool is_regular_file(const std::string& path);

// Creates or truncates the file and writes all of the bytes.
Status write_file(const std::string& path, std::string_view bytes);

// Creates a new file and writes all of the bytes; fails when anything, a link
// included, already stands at the path, so nothing is written through one.
Status write_new_file(const std::string& path, std::string_view bytes);

// Writes a file through a fixed-size buffer; flush() must be called to finish.
class BufferedFileWriter {
public:
    static Result<BufferedFileWriter> create(const std::string& path, std::size_t buffer_size);
    // Creates a new file beside final_path, named "." + its last component +
    // "." + the process id + "-" + a number not in use + ".tmp", exclusively:
    // never through a link and never over another file. It is meant to be
    // renamed over final_path once complete; its errors name final_path, the
    // file the user knows.
    static Result<BufferedFileWriter> create_temporary(const std::string& final_path,
                                                       std::size_t buffer_size);

    // The path the file was created at.
    const std::string& path() const { return temporary_path_.empty() ? path_ : temporary_path_; }

    BufferedFileWriter(BufferedFileWriter&& other) noexcept = default;
    BufferedFileWriter& operator=(BufferedFileWriter&& other) noexcept = default;

    Status write(std::string_view bytes);
    // Writes what the buffer holds and closes the file.
    Status flush();

private:
    BufferedFileWriter(FileDescriptor fd, std::string path, std::size_t buffer_size);
    Status drain();
    FileDescriptor fd_;
    std::string path_;            // named in errors
    std::string temporary_path_;  // where a temporary file really is
    std::string buffer_;
    std::size_t capacity_ = 0;
};

// Removes from the directory the files that create_temporary made there, for
// any of the final names, in processes that no longer exist (process_exists
// of the id in the name): what a writer that was killed left. A live
// process's files stay, this one's too, and so does every entry that is not a
// regular file or not named exactly as create_temporary names one. An id that
// another process has taken since keeps the files until that one ends. Every
// such file is tried; the first error is returned.
Status remove_abandoned_temporaries(const std::string& directory,
                                    std::span<const std::string_view> final_names);

// Reads a regular file whole, links followed. Anything else (a directory, a FIFO,
// a device) is refused without reading from it, and so is a file of more than
// max_bytes.
Result<std::string> read_file(const std::string& path, std::size_t max_bytes);

class ReadOnlyFile;
// The same for a file already open.
Result<std::string> read_file(const ReadOnlyFile& file, std::size_t max_bytes);

// Reads a file a user named from its start until its end, but never more than
// max_bytes; the caller sees a longer file as exactly max_bytes long, so a
// limit + 1 shows one over its limit unread. It is opened as ReadOnlyFile::open
// opens one: without waiting, and only a regular file is read.
Result<std::string> read_file_up_to(const std::string& path, std::size_t max_bytes);

// Renames from to to, replacing an existing to in one step. A link at to is
// replaced itself; what it points to is untouched.
Status rename_over(const std::string& from, const std::string& to);

// Renames from to to only when nothing stands at to (an empty directory
// included); fails with EEXIST otherwise.
Status rename_no_replace(const std::string& from, const std::string& to);

}  // namespace kelu

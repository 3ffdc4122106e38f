// The small operating-system layer the programs stand on. Paths are byte
// strings, as the file system holds them; they become text (lossy UTF-8) only
// where they are shown or stored.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "kelu/result.hpp"

namespace kelu {

// One line naming the failed operation, the path (as text, quoted) and the
// operating-system error: open "/media/x": No such file or directory (os error 2)
Error system_error(std::string_view operation, std::string_view path, int errnum);

// An absolute path with every link resolved.
Result<std::string> canonical_path(const std::string& path);

// a + "/" + b, without doubling a trailing slash of a; b alone when a is empty.
std::string join_path(std::string_view a, std::string_view b);

// Other: FIFOs, sockets and devices.
enum class EntryType { Directory, SymbolicLink, RegularFile, Other };

struct DirectoryEntry {
    std::string name;
    EntryType type = EntryType::Other;
};

// The entries of one directory, yielded one at a time so that a caller can stop
// early. "." and ".." are skipped; types come from the listing itself (lstat
// when the file system does not say), so links are reported and never followed.
class DirectoryListing {
public:
    static Result<DirectoryListing> open(const std::string& path);

    DirectoryListing(DirectoryListing&& other) noexcept;
    DirectoryListing& operator=(DirectoryListing&& other) noexcept;
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;
    ~DirectoryListing();

    // The next entry, or nothing at the end of the listing.
    Result<std::optional<DirectoryEntry>> next();

private:
    DirectoryListing(void* dir, std::string path) : dir_(dir), path_(std::move(path)) {}
    void* dir_ = nullptr;  // DIR*
    std::string path_;
};

// Whether the path names an existing regular file, links followed.
bool is_regular_file(const std::string& path);

// Creates the directory and every missing parent; an existing one is fine.
Status create_directories(const std::string& path);

// Creates or truncates the file and writes all of the bytes.
Status write_file(const std::string& path, std::string_view bytes);

// Writes a file through a fixed-size buffer; flush() must be called to finish.
class BufferedFileWriter {
public:
    static Result<BufferedFileWriter> create(const std::string& path, std::size_t buffer_size);

    BufferedFileWriter(BufferedFileWriter&& other) noexcept;
    BufferedFileWriter& operator=(BufferedFileWriter&& other) noexcept;
    BufferedFileWriter(const BufferedFileWriter&) = delete;
    BufferedFileWriter& operator=(const BufferedFileWriter&) = delete;
    ~BufferedFileWriter();

    Status write(std::string_view bytes);
    // Writes what the buffer holds and closes the file.
    Status flush();

private:
    BufferedFileWriter(int fd, std::string path, std::size_t buffer_size);
    Status drain();
    int fd_ = -1;
    std::string path_;
    std::string buffer_;
    std::size_t capacity_ = 0;
};

// Reads a file through a fixed-size buffer, one line at a time.
class BufferedFileReader {
public:
    static Result<BufferedFileReader> open(const std::string& path, std::size_t buffer_size);

    BufferedFileReader(BufferedFileReader&& other) noexcept;
    BufferedFileReader& operator=(BufferedFileReader&& other) noexcept;
    BufferedFileReader(const BufferedFileReader&) = delete;
    BufferedFileReader& operator=(const BufferedFileReader&) = delete;
    ~BufferedFileReader();

    // The next line without its LF (and without a CR just before the LF); a last
    // line without LF counts too. False at the end of the file.
    Result<bool> read_line(std::string& line);

    // The file's size when it was opened (0 for what is not a regular file).
    std::uint64_t size_at_open() const { return size_at_open_; }

private:
    BufferedFileReader(int fd, std::string path, std::size_t buffer_size);
    int fd_ = -1;
    std::uint64_t size_at_open_ = 0;
    std::string path_;
    std::string buffer_;
    std::size_t start_ = 0;  // unread bytes are buffer_[start_, end_)
    std::size_t end_ = 0;
    bool at_end_ = false;
};

// Reads a regular file whole, links followed. Anything else (a directory, a FIFO,
// a device) is refused without reading from it, and so is a file of more than
// max_bytes.
Result<std::string> read_file(const std::string& path, std::size_t max_bytes);

// Creates exactly this one directory with the mode (less the umask); fails when
// anything, a link included, already stands at the path.
Status create_directory_exclusive(const std::string& path, unsigned mode);

// Renames from to to, replacing an existing to in one step.
Status rename_over(const std::string& from, const std::string& to);

// Removes the path and, when it is a directory, everything below it. A link is
// removed itself and never followed, at the top as below it.
Status remove_tree(const std::string& path);

// TMPDIR when it is set and not empty, else /tmp.
std::string temp_directory();

// Writing to a closed pipe then fails with EPIPE instead of ending the process.
void ignore_broken_pipe();

// A span of time: whole seconds and the nanoseconds of the last second.
struct Duration {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;  // below 10^9
    auto operator<=>(const Duration&) const = default;
};

// Sleeps for the duration, on through interruptions by signals.
void sleep_for(Duration duration);

// Reads a file from its start until its end, but never more than max_bytes;
// the caller sees a longer file as exactly max_bytes long.
Result<std::string> read_file_up_to(const std::string& path, std::size_t max_bytes);

// The same for the process's standard input.
Result<std::string> read_standard_input_up_to(std::size_t max_bytes);

// Writes the pieces one after another while holding the process's standard
// output lock, so that nothing else the process writes falls between them,
// then flushes the stream. An error names the operating system's reason
// where the stream's writer left one.
Status write_locked(std::ostream& out, std::initializer_list<std::string_view> pieces);

// A monotonic clock reading; elapsed_ms gives (seconds + nanoseconds / 1e9) * 1000.
struct MonotonicInstant {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
};
MonotonicInstant monotonic_now();
Duration elapsed_since(const MonotonicInstant& since);
double elapsed_ms(const MonotonicInstant& since);

// The system clock since 1970-01-01T00:00:00Z; a clock set before then is an error.
struct UnixInstant {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
};
Result<UnixInstant> unix_now();
// Whole seconds of unix_now().
Result<std::uint64_t> unix_seconds();
// seconds * 10^9 + nanoseconds in plain decimal, exact for every reading (the
// count outgrows 64 bits in the year 2554).
std::string unix_nanoseconds_text(const UnixInstant& instant);

}  // namespace kelu

/*
 * Wraps POSIX calls for files, directories, standard streams and clocks, and turns their failures
 * into Result or Status values whose message carries the errno text. Whole-file helpers open,
 * transfer and close in one call, while DirectoryListing, BufferedFileWriter and
 * BufferedFileReader own a handle between calls and give it up when moved from. Bytes for files go
 * through write_all, and reads with a cut-off go through read_up_to. A BufferedFileWriter must be
 * finished with flush, because its destructor closes the descriptor without writing what is still
 * buffered.
 */
#include "kelu/platform.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "kelu/text.hpp"

namespace kelu {
namespace {

// Loops because write may take only part of the bytes: if 4 of 10 are taken, the next turn offers
// the remaining 6. An empty view makes no system call and succeeds. After a failure, an earlier
// part may already be in the file.
Status write_all(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            // A signal that arrived before anything was written is no failure, so the same bytes
            // are offered again.
            if (errno == EINTR) continue;
            return std::unexpected(system_error("write", path, errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Creates the file or empties an existing one, so the old content is gone even if a later write
// fails. The caller owns the descriptor. The umask takes its bits away from 0666.
Result<int> open_for_writing(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(system_error("create", path, errno));
    return fd;
}

// The result of close matters because some file systems report a delayed write error only here.
// EINTR counts as closed: Linux has released the descriptor by then, and a second close could hit
// a descriptor that another thread has just been given.
Status close_file(int fd, const std::string& path) {
    if (::close(fd) != 0 && errno != EINTR) {
        return std::unexpected(system_error("close", path, errno));
    }
    return {};
}

// Same layout as system_error, for streams that have no path to name.
Error stream_error(std::string_view operation, int errnum) {
    return Error{std::string(operation) + ": " + std::strerror(errnum) + " (os error " +
                     std::to_string(errnum) + ")",
                 ErrorKind::Described};
}

// Reads into the text's own storage. A regular file's size is known, so the
// storage is sized once, with room for the read that finds the end.
Result<std::string> read_up_to(int fd, std::size_t max_bytes,
                               const std::function<Error(int)>& read_error) {
    // Stops without an error at max_bytes, so a result of exactly that length may be cut short.
    // The string is sized ahead of the data, and used counts the bytes that are really filled.
    std::string bytes;
    std::size_t used = 0;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // One byte more than the size leaves room for the read that returns 0. A 100-byte file
        // gets 101 bytes of storage: the first read can fill 100, and the second finds the end
        // without growing the string. The sum is done in 64 bits and then capped at max_bytes.
        const auto expected = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0)) + 1;
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(expected, max_bytes)));
    }
    constexpr std::size_t first_size = 1 << 16;
    while (used < max_bytes) {
        // Grows only when full, which also keeps the length passed to read above zero; a
        // zero-length read would look like the end. A pipe starts at 65536 bytes and then doubles
        // to 131072, never past max_bytes. A regular file that grew since fstat takes the same
        // way.
        if (used == bytes.size())
            bytes.resize(std::min(max_bytes, std::max(first_size, bytes.size() * 2)));
        const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(read_error(errno));
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    // Drops the zero bytes that resize put behind the data.
    bytes.resize(used);
    return bytes;
}

}  // namespace

// Builds "operation path: message (os error N)". The path may hold any bytes, so it is made valid
// UTF-8 and quoted before it enters the message. The caller passes errno in, so that calls made
// here cannot change it.
Error system_error(std::string_view operation, std::string_view path, int errnum) {
    std::string line(operation);
    line += ' ';
    line += quote_diagnostic(lossy_utf8(path));
    line += ": ";
    line += std::strerror(errnum);
    line += " (os error " + std::to_string(errnum) + ")";
    return Error{std::move(line), ErrorKind::Described};
}

Result<std::string> canonical_path(const std::string& path) {
    // With a null buffer realpath allocates the result, which must go back through free once it is
    // copied. Each component has to exist, or the call fails.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::unexpected(system_error("canonicalize", path, errno));
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// Puts in a slash only where a does not end in one: "a" and "a/" joined with "b" both give "a/b".
std::string join_path(std::string_view a, std::string_view b) {
    if (a.empty()) return std::string(b);  // relative to the working directory
    std::string out(a);
    if (out.back() != '/') out.push_back('/');
    out.append(b);
    return out;
}

Result<DirectoryListing> DirectoryListing::open(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return std::unexpected(system_error("open directory", path, errno));
    return DirectoryListing(dir, path);
}

// The null left behind tells the other object's destructor that it owns nothing. A moved-from
// listing may only be destroyed or assigned to, as next() hands dir_ to readdir unchecked.
DirectoryListing::DirectoryListing(DirectoryListing&& other) noexcept
    : dir_(std::exchange(other.dir_, nullptr)), path_(std::move(other.path_)) {}

DirectoryListing& DirectoryListing::operator=(DirectoryListing&& other) noexcept {
    if (this != &other) {
        if (dir_ != nullptr) ::closedir(static_cast<DIR*>(dir_));
        dir_ = std::exchange(other.dir_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

DirectoryListing::~DirectoryListing() {
    if (dir_ != nullptr) ::closedir(static_cast<DIR*>(dir_));
}

// Gives one entry per call in the order readdir yields them, which is not sorted. An empty
// optional means the end, an error means that reading failed.
Result<std::optional<DirectoryEntry>> DirectoryListing::next() {
    for (;;) {
        // readdir returns null both at the end and on failure; only errno tells them apart, and it
        // is left untouched at the end. So it must be cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(static_cast<DIR*>(dir_));
        if (entry == nullptr) {
            if (errno != 0) return std::unexpected(system_error("read directory", path_, errno));
            return std::optional<DirectoryEntry>();
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        unsigned char type = entry->d_type;
        // Some file systems do not fill in the type, so the entry is looked up. lstat is used so
        // that a link is reported as a link, just as d_type would report it.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            const std::string full = join_path(path_, name);
            if (::lstat(full.c_str(), &st) != 0) {
                return std::unexpected(system_error("read directory entry", full, errno));
            }
            type = S_ISDIR(st.st_mode)   ? DT_DIR
                   : S_ISLNK(st.st_mode) ? DT_LNK
                   : S_ISREG(st.st_mode) ? DT_REG
                                         : DT_FIFO;  // any other kind
        }
        const EntryType kind = type == DT_DIR   ? EntryType::Directory
                               : type == DT_LNK ? EntryType::SymbolicLink
                               : type == DT_REG ? EntryType::RegularFile
                                                : EntryType::Other;
        // The name is copied because the view points into the directory stream's storage, which
        // the next readdir may overwrite.
        return std::optional<DirectoryEntry>(DirectoryEntry{std::string(name), kind});
    }
}

// Follows links, so a link to a regular file counts. A path that cannot be examined gives false,
// not an error.
bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Status create_directories(const std::string& path) {
    // Make each prefix that ends before a slash, then the whole path.
    for (std::size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
        // For "/a/b" the search starts behind the root slash and makes "/a", then "/a/b", where
        // pos is npos and substr takes the whole path. EEXIST is accepted, so existing parents and
        // another process making the same directory do no harm.
        const std::string prefix = path.substr(0, pos);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            return std::unexpected(system_error("create directory", prefix, errno));
        }
        if (pos == std::string::npos) break;
    }
    // EEXIST also comes when the name belongs to something other than a directory, so the final
    // path is checked. stat follows links, which lets a link to a directory pass. An empty path
    // makes nothing above and fails here.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::unexpected(system_error("create directory", path, errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        return std::unexpected(system_error("create directory", path, ENOTDIR));
    }
    return {};
}

// Writes straight into the target, so a failure can leave it empty or partly written. When writing
// fails, that error is returned and the result of the close is dropped.
Status write_file(const std::string& path, std::string_view bytes) {
    const auto fd = open_for_writing(path);
    if (!fd) return std::unexpected(fd.error());
    if (auto written = write_all(*fd, bytes, path); !written) {
        ::close(*fd);
        return written;
    }
    return close_file(*fd, path);
}

Result<BufferedFileWriter> BufferedFileWriter::create(const std::string& path,
                                                      std::size_t buffer_size) {
    const auto fd = open_for_writing(path);
    if (!fd) return std::unexpected(fd.error());
    return BufferedFileWriter(*fd, path, buffer_size);
}

// Takes ownership of fd. capacity_ keeps the requested size, since the string may reserve more
// than it was asked for.
BufferedFileWriter::BufferedFileWriter(int fd, std::string path, std::size_t buffer_size)
    : fd_(fd), path_(std::move(path)), capacity_(buffer_size) {
    buffer_.reserve(buffer_size);
}

// An fd_ of -1 marks a writer that owns nothing: its destructor does nothing, and write and flush
// fail with EBADF.
BufferedFileWriter::BufferedFileWriter(BufferedFileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      buffer_(std::move(other.buffer_)),
      capacity_(other.capacity_) {}

BufferedFileWriter& BufferedFileWriter::operator=(BufferedFileWriter&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        buffer_ = std::move(other.buffer_);
        capacity_ = other.capacity_;
    }
    return *this;
}

BufferedFileWriter::~BufferedFileWriter() {
    if (fd_ >= 0) ::close(fd_);
}

// The buffer is emptied even if writing failed, because an unknown part may be in the file already
// and a second attempt would write that part twice.
Status BufferedFileWriter::drain() {
    auto written = write_all(fd_, buffer_, path_);
    buffer_.clear();
    return written;
}

Status BufferedFileWriter::write(std::string_view bytes) {
    if (fd_ < 0) return std::unexpected(system_error("write", path_, EBADF));
    // Draining first keeps the bytes in order. With a capacity of 8 and 6 bytes held, a write of 4
    // sends the 6 and buffers the 4; a write of 8 sends the 6 and then goes straight to the file,
    // as buffering it would gain nothing.
    if (buffer_.size() + bytes.size() > capacity_) {
        if (auto drained = drain(); !drained) return drained;
        if (bytes.size() >= capacity_) return write_all(fd_, bytes, path_);
    }
    buffer_.append(bytes);
    return {};
}

// Ends the writer's life: it writes the rest and closes the file, and a later write or flush fails
// with EBADF. Check its result, as it is the last chance to learn of a failed write.
Status BufferedFileWriter::flush() {
    if (fd_ < 0) return std::unexpected(system_error("write", path_, EBADF));
    auto drained = drain();
    // Given up before closing, so that the destructor cannot close the same number again.
    const int fd = std::exchange(fd_, -1);
    if (!drained) {
        ::close(fd);
        return drained;
    }
    return close_file(fd, path_);
}

Result<BufferedFileReader> BufferedFileReader::open(const std::string& path,
                                                    std::size_t buffer_size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(system_error("open", path, errno));
    return BufferedFileReader(fd, path, buffer_size);
}

// The buffer holds at least one byte, since a read into an empty one returns 0 and would pass for
// the end of the file. size_at_open_ is set here only for a regular file, and it does not follow
// later growth.
BufferedFileReader::BufferedFileReader(int fd, std::string path, std::size_t buffer_size)
    : fd_(fd), path_(std::move(path)), buffer_(std::max<std::size_t>(buffer_size, 1), '\0') {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        size_at_open_ = static_cast<std::uint64_t>(st.st_size);
    }
}

BufferedFileReader::BufferedFileReader(BufferedFileReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_at_open_(other.size_at_open_),
      path_(std::move(other.path_)),
      buffer_(std::move(other.buffer_)),
      start_(other.start_),
      end_(other.end_),
      at_end_(other.at_end_) {}

BufferedFileReader& BufferedFileReader::operator=(BufferedFileReader&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_at_open_ = other.size_at_open_;
        path_ = std::move(other.path_);
        buffer_ = std::move(other.buffer_);
        start_ = other.start_;
        end_ = other.end_;
        at_end_ = other.at_end_;
    }
    return *this;
}

BufferedFileReader::~BufferedFileReader() {
    if (fd_ >= 0) ::close(fd_);
}

// Returns true with a line, without its ending, and false once nothing is left; an empty line is
// therefore true with an empty string. "a\r\nb" gives "a", then "b", then false. The bytes between
// start_ and end_ are read but not yet handed out, and they carry over to the next call.
Result<bool> BufferedFileReader::read_line(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        if (start_ == end_) {
            // Once the end was seen, the file is not read again. If bytes were already gathered in
            // this call, they are the last line, which has no line feed.
            if (at_end_ || fd_ < 0) return any;
            const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(system_error("read", path_, errno));
            }
            start_ = 0;
            end_ = static_cast<std::size_t>(n);
            if (n == 0) {
                at_end_ = true;
                return any;
            }
        }
        any = true;
        const char* begin = buffer_.data() + start_;
        const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', end_ - start_));
        // The line goes on past the buffer: keep this part and refill. A line can thus be longer
        // than the buffer, and its length has no limit here.
        if (lf == nullptr) {
            line.append(begin, end_ - start_);
            start_ = end_;
            continue;
        }
        line.append(begin, static_cast<std::size_t>(lf - begin));
        start_ += static_cast<std::size_t>(lf - begin) + 1;
        // Looks at the gathered line instead of the buffer, so a carriage return that ended the
        // previous fill is still removed. Only one is removed, and one at the very end of a file
        // without a line feed stays.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }
}

// Unlike read_file_up_to, this refuses a file larger than max_bytes instead of cutting it off, and
// refuses anything but a regular file. Failures are collected in error so that the descriptor is
// closed in one place.
Result<std::string> read_file(const std::string& path, std::size_t max_bytes) {
    // O_NONBLOCK keeps the open from waiting on a FIFO; it is refused below anyway.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(system_error("open", path, errno));
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    } else if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        error = EFBIG;
    }
    std::string bytes;
    if (error == 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    while (error == 0) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            // After EINTR error stays 0 and the loop reads again; any other failure ends it
            // through the loop condition.
            if (errno != EINTR) error = errno;
            continue;
        }
        if (n == 0) break;
        // The string never exceeds max_bytes, so the subtraction cannot wrap. Comparing with the
        // room left also avoids a sum that might overflow.
        if (static_cast<std::size_t>(n) > max_bytes - bytes.size()) {
            error = EFBIG;  // the file grew while it was read
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (error != 0) return std::unexpected(system_error("read", path, error));
    return bytes;
}

// An existing path is an error here, unlike in create_directories, so success means that this call
// made the directory. Parents must exist, and the umask applies to mode.
Status create_directory_exclusive(const std::string& path, unsigned mode) {
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
        return std::unexpected(system_error("create directory", path, errno));
    }
    return {};
}

// An existing file at the target is replaced in one step, so others see either the old or the new
// one. Both paths must be on the same file system.
Status rename_over(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return std::unexpected(
            system_error("rename to " + quote_diagnostic(lossy_utf8(to)), from, errno));
    }
    return {};
}

namespace {

// Empties the directory open at fd (which this call closes); entries are reached
// relative to it, so no path below it is resolved again and no link is followed.
Status remove_directory_contents(int fd, const std::string& shown) {
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        // Saved before close can change it. fdopendir takes over fd only when it succeeds, so here
        // it still has to be closed by hand.
        const int e = errno;
        ::close(fd);
        return std::unexpected(system_error("open directory", shown, e));
    }
    Status result;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) result = std::unexpected(system_error("read directory", shown, errno));
            break;
        }
        const std::string name(entry->d_name);
        if (name == "." || name == "..") continue;
        const std::string child = join_path(shown, name);
        struct stat st {};
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            result = std::unexpected(system_error("remove", child, errno));
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW and O_DIRECTORY make this fail if the entry was exchanged for a link or a
            // file after fstatat looked at it. Each level of nesting keeps one descriptor open.
            const int child_fd = ::openat(::dirfd(dir), name.c_str(),
                                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child_fd < 0) {
                result = std::unexpected(system_error("remove", child, errno));
                break;
            }
            if (result = remove_directory_contents(child_fd, child); !result) break;
        }
        // A directory must be empty before AT_REMOVEDIR works, hence the recursion first. A link
        // is removed itself, and its target stays.
        if (::unlinkat(::dirfd(dir), name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) {
            result = std::unexpected(system_error("remove", child, errno));
            break;
        }
    }
    ::closedir(dir);
    return result;
}

}  // namespace

// A link or file at path is simply unlinked; lstat keeps a link to a directory from being treated
// as that directory. The first failure stops the work, and what was removed by then stays removed.
Status remove_tree(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::unexpected(system_error("remove", path, errno));
    if (S_ISDIR(st.st_mode)) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return std::unexpected(system_error("remove", path, errno));
        if (auto emptied = remove_directory_contents(fd, path); !emptied) return emptied;
        if (::rmdir(path.c_str()) != 0) return std::unexpected(system_error("remove", path, errno));
        return {};
    }
    if (::unlink(path.c_str()) != 0) return std::unexpected(system_error("remove", path, errno));
    return {};
}

std::string temp_directory() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/tmp");
}

// A write to a pipe without a reader would otherwise end the process. Afterwards it fails with
// EPIPE, which comes back as an ordinary error. The setting holds for the whole process.
void ignore_broken_pipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

void sleep_for(Duration duration) {
    // timespec counts seconds in a signed time_t; longer sleeps go in pieces.
    constexpr std::uint64_t piece = std::uint64_t{1} << 30;
    while (duration.seconds > 0 || duration.nanoseconds > 0) {
        timespec request{};
        // A request of 2^30 + 5 seconds sleeps one piece, then 5 seconds along with the
        // nanoseconds. A signal only interrupts the piece, which goes on with the time nanosleep
        // reports as remaining.
        if (duration.seconds > piece) {
            request.tv_sec = static_cast<time_t>(piece);
            duration.seconds -= piece;
        } else {
            request.tv_sec = static_cast<time_t>(duration.seconds);
            request.tv_nsec = static_cast<long>(duration.nanoseconds);
            duration = {};
        }
        timespec remaining{};
        while (::nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
    }
}

// Returns at most the first max_bytes and does not say whether more followed. There is no check of
// the file's kind, so opening a FIFO waits for a writer.
Result<std::string> read_file_up_to(const std::string& path, std::size_t max_bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(system_error("open", path, errno));
    auto bytes = read_up_to(fd, max_bytes,
                            [&path](int errnum) { return system_error("read", path, errnum); });
    ::close(fd);
    return bytes;
}

Result<std::string> read_standard_input_up_to(std::size_t max_bytes) {
    return read_up_to(STDIN_FILENO, max_bytes,
                      [](int errnum) { return stream_error("read standard input", errnum); });
}

Status write_locked(std::ostream& out, std::initializer_list<std::string_view> pieces) {
    // The process's own lock, and the C stream's beneath the standard streams.
    static std::mutex standard_output_lock;
    // Holds across the pieces and the flush, so that output from two calls cannot mix. The mutex
    // is shared by all calls, whichever stream they pass. The thread that holds the stdout lock
    // may take it again, so a stream that writes through stdout does not block itself.
    const std::lock_guard guard(standard_output_lock);
    ::flockfile(stdout);
    errno = 0;
    for (const std::string_view piece : pieces)
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    out.flush();
    // Read before funlockfile can change it. A stream does not say why it failed, so errno is the
    // only hint; if it is 0, the message goes without a cause.
    const int errnum = errno;
    ::funlockfile(stdout);
    if (out) return {};
    if (errnum != 0) return std::unexpected(stream_error("write to standard output", errnum));
    return fail("write to standard output failed", ErrorKind::Described);
}

MonotonicInstant monotonic_now() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return {ts.tv_sec, ts.tv_nsec};
}

// Borrows a second when the nanoseconds go negative: from 5 s 900000000 ns to 7 s 100000000 ns is
// first 2 s and -800000000 ns, then 1 s and 200000000 ns. An instant later than now gives zero, as
// Duration is unsigned.
Duration elapsed_since(const MonotonicInstant& since) {
    const MonotonicInstant now = monotonic_now();
    std::int64_t seconds = now.seconds - since.seconds;
    std::int64_t nanoseconds = now.nanoseconds - since.nanoseconds;
    if (nanoseconds < 0) {
        nanoseconds += 1000000000;
        seconds -= 1;
    }
    if (seconds < 0) return {};
    return {static_cast<std::uint64_t>(seconds), static_cast<std::uint32_t>(nanoseconds)};
}

double elapsed_ms(const MonotonicInstant& since) {
    const Duration elapsed = elapsed_since(since);
    return (static_cast<double>(elapsed.seconds) + static_cast<double>(elapsed.nanoseconds) / 1e9) *
           1000.0;
}

Result<UnixInstant> unix_now() {
    timespec ts{};
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0) {
        return fail(std::string("read the system clock: ") + std::strerror(errno),
                    ErrorKind::Described);
    }
    // The seconds become unsigned below, where a negative count would wrap to a huge one.
    if (ts.tv_sec < 0) {
        return fail("the system clock is set before 1970-01-01T00:00:00Z", ErrorKind::Described);
    }
    return UnixInstant{static_cast<std::uint64_t>(ts.tv_sec),
                       static_cast<std::uint32_t>(ts.tv_nsec)};
}

Result<std::uint64_t> unix_seconds() {
    auto now = unix_now();
    if (!now) return std::unexpected(now.error());
    return now->seconds;
}

// Joins the digits instead of multiplying, so no integer can overflow. The nanoseconds are padded
// to nine digits: 12 s and 5 ns give "12000000005". With zero seconds the padding would leave
// leading zeros, so they are printed alone.
std::string unix_nanoseconds_text(const UnixInstant& instant) {
    if (instant.seconds == 0) return std::to_string(instant.nanoseconds);
    char nanoseconds[16];
    std::snprintf(nanoseconds, sizeof nanoseconds, "%09u",
                  static_cast<unsigned>(instant.nanoseconds));
    return std::to_string(instant.seconds) + nanoseconds;
}

}  // namespace kelu

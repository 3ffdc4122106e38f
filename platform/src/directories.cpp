/*
 * Resolves and joins paths, lists directories, creates chains of them and deletes whole trees;
 * failures come back as errors naming the operation and the path. DirectoryListing owns an open
 * DIR stream: next_view reads it, and next builds on next_view to give entries with names of their
 * own. remove_tree opens the top directory and hands the descriptor to remove_directory_contents,
 * which goes down by descriptor rather than by path.
 */
#include "kelu/platform/directories.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "kelu/platform/directory.hpp"
#include "kelu/platform/file_descriptor.hpp"

namespace kelu {

// realpath needs every component to exist, while resolve_path accepts a missing one. Given a null
// buffer it allocates the result, which is freed once copied.
Result<std::string> canonical_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::unexpected(system_error("canonicalize", path, errno));
    std::string out(resolved);
    std::free(resolved);
    return out;
}

namespace {

// The components of a path pushed so that the first is taken first (last in
// the stack).
void push_components(std::vector<std::string>& pending, std::string_view path) {
    std::vector<std::string> components;
    // The bound is inclusive, so an empty path or a trailing slash yields an empty last component,
    // which resolve_path skips: "a/" gives "a" and "".
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        components.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    pending.insert(pending.end(), components.rbegin(), components.rend());
}

Result<std::string> read_link(const std::string& path) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t count = ::readlink(path.c_str(), target.data(), target.size());
        if (count < 0) return std::unexpected(system_error("read link", path, errno));
        // readlink cuts a long target short without an error, so only a count below the buffer
        // size proves that all of it was read. A target of exactly 256 bytes is read again with
        // 512.
        if (static_cast<std::size_t>(count) < target.size()) {
            target.resize(static_cast<std::size_t>(count));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

}  // namespace

// Walks the path one component at a time: resolved holds the part already worked through, pending
// what is still to come. A component that lstat cannot examine is kept as it stands, so a path not
// yet created resolves too. An empty path gives the working directory.
Result<std::string> resolve_path(const std::string& path) {
    constexpr int most_links = 40;
    std::string resolved;  // empty for the root
    if (!path.starts_with('/')) {
        KELU_TRY_ASSIGN(resolved, canonical_path("."));
        if (resolved == "/") resolved.clear();
    }
    std::vector<std::string> pending;
    push_components(pending, path);
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            // Cutting at the last slash steps to the parent: "/usr/lib" becomes "/usr", and "/usr"
            // becomes empty, the root, where a further ".." changes nothing.
            resolved.resize(resolved.empty() ? 0 : resolved.rfind('/'));
            continue;
        }
        std::string next = resolved + "/" + name;
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            resolved = std::move(next);  // a folder, a file, or what is yet to be made
            continue;
        }
        // The 41st link ends the walk, so links that lead to each other cannot keep it going
        // forever.
        if (++links > most_links) return std::unexpected(system_error("resolve", path, ELOOP));
        KELU_TRY_ASSIGN(const std::string target, read_link(next));
        // A relative target starts from the folder holding the link, which resolved still names;
        // an absolute one starts from the root. Its components go on top of pending, so they are
        // walked before the rest of the path.
        if (target.starts_with('/')) resolved.clear();
        push_components(pending, target);
    }
    return resolved.empty() ? std::string("/") : resolved;
}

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

Result<DirectoryListing> DirectoryListing::open(const Directory& directory) {
    // The listing gets a descriptor of its own, so the directory stays usable.
    FileDescriptor fd(::fcntl(directory.descriptor(), F_DUPFD_CLOEXEC, 0));
    if (!fd.valid())
        return std::unexpected(system_error("open directory", directory.path(), errno));
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr)
        return std::unexpected(system_error("open directory", directory.path(), errno));
    // Released only after fdopendir has succeeded; until then fd still has to close the
    // descriptor.
    fd.release();  // the listing owns it now
    return DirectoryListing(dir, directory.path());
}

DirectoryListing::DirectoryListing(DirectoryListing&& other) noexcept
    : dir_(std::exchange(other.dir_, nullptr)), path_(std::move(other.path_)) {}

DirectoryListing& DirectoryListing::operator=(DirectoryListing&& other) noexcept {
    // Without this check a self-move would close the stream and then keep the closed pointer.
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

Result<std::optional<DirectoryEntry>> DirectoryListing::next() {
    KELU_TRY_ASSIGN(const std::optional<DirectoryEntryView> entry, next_view());
    if (!entry) return std::optional<DirectoryEntry>();
    return std::optional<DirectoryEntry>(DirectoryEntry{std::string(entry->name), entry->type});
}

Result<std::optional<DirectoryEntryView>> DirectoryListing::next_view() {
    for (;;) {
        // readdir returns null both at the end and on failure; only errno, cleared beforehand,
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(static_cast<DIR*>(dir_));
        if (entry == nullptr) {
            if (errno != 0) return std::unexpected(system_error("read directory", path_, errno));
            return std::optional<DirectoryEntryView>();
        }
        // Points into the stream's own entry, which a later readdir may overwrite; next copies the
        // name for callers that keep it.
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        unsigned char type = entry->d_type;
        // Some file systems leave the type out of the entry, so it is looked up then.
        if (type == DT_UNKNOWN) {
            // Relative to the listing itself, so the path's length does not matter.
            struct stat st {};
            if (::fstatat(::dirfd(static_cast<DIR*>(dir_)), entry->d_name, &st,
                          AT_SYMLINK_NOFOLLOW) != 0) {
                return std::unexpected(
                    system_error("read directory entry", join_path(path_, name), errno));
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
        return std::optional<DirectoryEntryView>(DirectoryEntryView{name, kind});
    }
}

// For "a/b/c" this makes "a", "a/b" and "a/b/c". The search starts at 1 so that a leading slash is
// not taken for a prefix of its own.
Status create_directories(const std::string& path) {
    // Make each prefix that ends before a slash, then the whole path.
    for (std::size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
        const std::string prefix = path.substr(0, pos);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            return std::unexpected(system_error("create directory", prefix, errno));
        }
        if (pos == std::string::npos) break;
    }
    // EEXIST was accepted above and also covers a plain file, so what stands at the path is
    // checked; a link to a directory passes.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::unexpected(system_error("create directory", path, errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        return std::unexpected(system_error("create directory", path, ENOTDIR));
    }
    return {};
}

// Unlike create_directories, this fails when the path exists, so success means that this call made
// the directory. The umask still narrows mode.
Status create_directory_exclusive(const std::string& path, unsigned mode) {
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
        return std::unexpected(system_error("create directory", path, errno));
    }
    return {};
}

namespace {

// Empties the directory open at fd; entries are reached relative to it, so no
// path below it is resolved again and no link is followed.
Status remove_directory_contents(FileDescriptor fd, const std::string& shown) {
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr) return std::unexpected(system_error("open directory", shown, errno));
    fd.release();  // the listing owns it now
    // Failures in the loop set result and break instead of returning, so that the stream is closed
    // on every way out.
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
            // O_NOFOLLOW makes the open fail if a link has taken the directory's place since
            // fstatat.
            FileDescriptor child_fd(::openat(::dirfd(dir), name.c_str(),
                                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child_fd.valid()) {
                result = std::unexpected(system_error("remove", child, errno));
                break;
            }
            if (result = remove_directory_contents(std::move(child_fd), child); !result) break;
        }
        if (::unlinkat(::dirfd(dir), name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) {
            result = std::unexpected(system_error("remove", child, errno));
            break;
        }
    }
    ::closedir(dir);
    return result;
}

}  // namespace

// lstat reports a link as itself, so the link goes and its target stays. A directory is emptied
// first because rmdir refuses a full one. A missing path is an error.
Status remove_tree(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::unexpected(system_error("remove", path, errno));
    if (S_ISDIR(st.st_mode)) {
        FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid()) return std::unexpected(system_error("remove", path, errno));
        KELU_TRY(remove_directory_contents(std::move(fd), path));
        if (::rmdir(path.c_str()) != 0) return std::unexpected(system_error("remove", path, errno));
        return {};
    }
    if (::unlink(path.c_str()) != 0) return std::unexpected(system_error("remove", path, errno));
    return {};
}

std::string temp_directory() {
    // An empty TMPDIR counts as unset.
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/tmp");
}

}  // namespace kelu

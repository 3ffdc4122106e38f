// Paths, directory listings and directory trees. Links are reported and
// removed, never followed, except where a function says it resolves them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kelu/platform/system_error.hpp"
#include "kelu/result.hpp"

namespace kelu {

class Directory;

// An absolute path with every link resolved.
Result<std::string> canonical_path(const std::string& path);

// The absolute path of what the path names, or would name once
// create_directories(path) has made it: every link along it resolved, one
// whose target is missing too, and the part that does not exist yet taken as
// written, its "." and ".." as they would pass through the folders made. A
// link at every step fails after 40 (ELOOP), as the system's own lookup does.
Result<std::string> resolve_path(const std::string& path);

// a + "/" + b, without doubling a trailing slash of a; b alone when a is empty.
std::string join_path(std::string_view a, std::string_view b);

// Other: FIFOs, sockets and devices.
enum class EntryType { Directory, SymbolicLink, RegularFile, Other };

// What stands at the path, a link reported as a link; nothing when nothing is
// there or it cannot be looked at. Only looked up, never listed: a folder
// whose listing is denied still shows an entry to whom may pass through it.
std::optional<EntryType> path_entry_type(const std::string& path);

struct DirectoryEntry {
    std::string name;
    EntryType type = EntryType::Other;
};

// An entry as the listing holds it: the name stays valid until the listing
// moves on or goes.
struct DirectoryEntryView {
    std::string_view name;
    EntryType type = EntryType::Other;
};

// The entries of one directory, yielded one at a time so that a caller can stop
// early. "." and ".." are skipped; types come from the listing itself (lstat
// when the file system does not say), so links are reported and never followed.
class DirectoryListing {
public:
    static Result<DirectoryListing> open(const std::string& path);
    // Lists a directory already open; its entries are shown below its path.
    static Result<DirectoryListing> open(const Directory& directory);

    DirectoryListing(DirectoryListing&& other) noexcept;
    DirectoryListing& operator=(DirectoryListing&& other) noexcept;
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;
    ~DirectoryListing();

    // The next entry, or nothing at the end of the listing.
    Result<std::optional<DirectoryEntry>> next();
    // The same without a copy of the name, for walks that keep few names.
    Result<std::optional<DirectoryEntryView>> next_view();

private:
    DirectoryListing(void* dir, std::string path) : dir_(dir), path_(std::move(path)) {}
    void* dir_ = nullptr;  // DIR*
    std::string path_;
};

// Creates the directory and every missing parent; an existing one is fine.
Status create_directories(const std::string& path);

// Creates exactly this one directory with the mode (less the umask); fails when
// anything, a link included, already stands at the path.
Status create_directory_exclusive(const std::string& path, unsigned mode);

// Removes the path and, when it is a directory, everything below it. A link is
// removed itself and never followed, at the top as below it.
Status remove_tree(const std::string& path);

// TMPDIR when it is set and not empty, else /tmp.
std::string temp_directory();

}  // namespace kelu

#include "scan_walk.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kelu/indexer/tag_provider.hpp"
#include "kelu/indexer/track.hpp"
#include "kelu/platform/directories.hpp"
#include "kelu/platform/directory.hpp"
#include "kelu/platform/read_only_file.hpp"
#include "kelu/text.hpp"

namespace kelu::indexer {
namespace {

// The pool checks media files in tasks of at least task_files files (fewer at
// the end), in runs of at most run_size files of one directory: waking a
// worker costs more than checking a few hundred files. Each task holds its
// directories open, so the directories of all the tasks that wait, run or are
// being gathered stay within held_directories.
constexpr std::size_t run_size = 256;
constexpr std::size_t task_files = 512;
constexpr std::size_t held_directories = 128;

// The listers stay at most listed_ahead directories, each held open, and
// buffered_entries entries ahead of the walk.
constexpr std::size_t listed_ahead = 32;
constexpr std::size_t buffered_entries = std::size_t{1} << 16;

// What the listing of one directory kept for its tracks: the media files in
// listing order and the names that may be CD+G partners, all of them slices
// of one buffer, so that a listing costs a few allocations, not one a name.
struct MediaListing {
    struct Name {
        std::size_t offset = 0;
        std::size_t size = 0;
        EntryType type = EntryType::Other;
    };
    std::string path;  // the directory's real path
    std::string text;  // that path as text
    std::string names;
    std::vector<Name> media;

    std::string_view name(const Name& at) const {
        return std::string_view(names).substr(at.offset, at.size);
    }
    void add(std::vector<Name>& to, std::string_view name, EntryType type) {
        to.push_back({names.size(), name.size(), type});
        names += name;
    }
    // The partner names in name order, sorted by the first task that looks one
    // up rather than by the lister.
    const std::vector<Name>& sorted_partners() const {
        std::call_once(partners_sorted, [this] {
            std::sort(partners.begin(), partners.end(),
                      [this](const Name& a, const Name& b) { return name(a) < name(b); });
        });
        return partners;
    }

    mutable std::vector<Name> partners;
    mutable std::once_flag partners_sorted;
};

// What a lister found in one directory, for the walk to take in its turn: what
// each entry read is, in listing order, the child directories' names, the
// media files; the failure that ended the listing comes after the entries
// read (none when opening failed).
struct ListedDirectory {
    enum Kind : char { Other, Child, Media };
    std::shared_ptr<const Directory> directory;
    std::shared_ptr<const MediaListing> files;
    std::string kinds;
    std::vector<std::string> children;
    std::optional<Error> failure;
    std::exception_ptr thrown;  // what escaped the lister
};

// The directories of one root's walk and their listings. The walk alone adds
// directories and takes the listings, in the order found; the listers take
// directories to list in the same order, a bounded way ahead of the walk.
class ListingQueue {
public:
    explicit ListingQueue(std::deque<ScannedDirectory>& directories)
        : directories_(directories), listings_(directories.size()) {}

    // The next directory to list and what it is; nothing once the walk is over.
    std::optional<std::pair<std::size_t, ScannedDirectory>> take() {
        std::unique_lock lock(mutex_);
        takeable_.wait(lock, [this] {
            return finished_ ||
                   (next_to_list_ < directories_.size() &&
                    next_to_list_ < next_to_take_ + listed_ahead && buffered_ < buffered_entries);
        });
        if (finished_) return std::nullopt;
        const std::size_t index = next_to_list_++;
        return std::pair{index, described(index)};
    }

    // A directory as found: its parent, name, path and depth.
    ScannedDirectory describe(std::size_t index) const {
        const std::lock_guard lock(mutex_);
        return described(index);
    }

    void publish(std::size_t index, ListedDirectory listed) {
        {
            const std::lock_guard lock(mutex_);
            buffered_ += listed.kinds.size();
            listings_[index] = std::move(listed);
        }
        listed_.notify_one();
    }

    // The listing of the directory once a lister has published it; nothing
    // when no lister has taken it yet, and then it is the caller's to list.
    std::optional<ListedDirectory> wait_for(std::size_t index) {
        std::unique_lock lock(mutex_);
        next_to_take_ = index + 1;
        std::optional<ListedDirectory> listed;
        if (next_to_list_ == index) {
            ++next_to_list_;
        } else {
            listed_.wait(lock, [&] { return listings_[index].has_value(); });
            listed = std::move(listings_[index]);
            listings_[index].reset();
            buffered_ -= listed->kinds.size();
        }
        lock.unlock();
        takeable_.notify_all();
        return listed;
    }

    // Adds the children of a directory that the walk took.
    void add(std::size_t parent, std::vector<ScannedDirectory> children) {
        {
            const std::lock_guard lock(mutex_);
            directories_[parent].first_child = directories_.size();
            directories_[parent].children = children.size();
            for (ScannedDirectory& child : children) directories_.push_back(std::move(child));
            listings_.resize(directories_.size());
        }
        takeable_.notify_all();
    }

    void finish() {
        {
            const std::lock_guard lock(mutex_);
            finished_ = true;
        }
        takeable_.notify_all();
    }

private:
    ScannedDirectory described(std::size_t index) const {
        const ScannedDirectory& found = directories_[index];
        return {found.parent, found.name, found.path, found.depth};
    }

    mutable std::mutex mutex_;
    std::condition_variable takeable_;
    std::condition_variable listed_;
    std::deque<ScannedDirectory>& directories_;
    std::deque<std::optional<ListedDirectory>> listings_;
    std::size_t next_to_list_ = 0;
    std::size_t next_to_take_ = 0;
    std::size_t buffered_ = 0;  // entries listed and not yet taken
    bool finished_ = false;
};

// The open directories of one lister (or of the walk), one per depth: the
// children of a directory stand one after another in the queue, so the parent
// opened for the first of them serves the rest, and at most one descriptor
// per level is held.
class OpenDirectories {
public:
    explicit OpenDirectories(const ListingQueue& queue) : queue_(queue) {}

    Result<std::shared_ptr<const Directory>> at(std::size_t index, const ScannedDirectory& wanted) {
        if (auto held = held_at(index, wanted.depth)) return held;
        std::shared_ptr<const Directory> directory;
        if (wanted.depth == 0) {
            KELU_TRY_ASSIGN(Directory root, Directory::open(wanted.path));
            directory = std::make_shared<const Directory>(std::move(root));
        } else {
            std::shared_ptr<const Directory> parent = held_at(wanted.parent, wanted.depth - 1);
            if (!parent) {
                KELU_TRY_ASSIGN(parent, at(wanted.parent, queue_.describe(wanted.parent)));
            }
            KELU_TRY_ASSIGN(Directory child, parent->open_child(wanted.name));
            directory = std::make_shared<const Directory>(std::move(child));
        }
        if (open_.size() <= wanted.depth) open_.resize(wanted.depth + 1);
        open_[wanted.depth] = {index, directory};
        return directory;
    }

private:
    std::shared_ptr<const Directory> held_at(std::size_t index, std::size_t depth) const {
        if (depth < open_.size() && open_[depth].index == index) return open_[depth].directory;
        return nullptr;
    }

    struct Held {
        std::size_t index = SIZE_MAX;
        std::shared_ptr<const Directory> directory;
    };
    const ListingQueue& queue_;
    std::vector<Held> open_;
};

bool is_partner_name(std::string_view name) {
    const auto extension = file_extension(name);
    return extension && (*extension == "cdg" || *extension == "CDG");
}

// Files an entry where the walk will look for it.
ListedDirectory::Kind file_entry(const DirectoryEntryView& entry, ListedDirectory& listed,
                                 MediaListing& files) {
    if (entry.type != EntryType::Directory && is_partner_name(entry.name))
        files.add(files.partners, entry.name, entry.type);
    if (entry.type == EntryType::SymbolicLink) return ListedDirectory::Other;
    if (entry.type == EntryType::Directory) {
        listed.children.emplace_back(entry.name);
        return ListedDirectory::Child;
    }
    const auto extension = file_extension(entry.name);
    if (!extension || !is_media_extension(*extension)) return ListedDirectory::Other;
    files.add(files.media, entry.name, entry.type);
    return ListedDirectory::Media;
}

// Opens and lists one directory. Once more entries are read than the limit
// allows, the walk fails before it needs the rest.
ListedDirectory list_one(OpenDirectories& open, std::size_t index, const ScannedDirectory& wanted,
                         const ScanLimits& limits) {
    ListedDirectory listed;
    auto directory = open.at(index, wanted);
    if (!directory) {
        listed.failure = std::move(directory.error());
        return listed;
    }
    listed.directory = std::move(*directory);
    auto listing = DirectoryListing::open(*listed.directory);
    if (!listing) {
        listed.failure = std::move(listing.error());
        return listed;
    }
    auto files = std::make_shared<MediaListing>();
    files->path = listed.directory->path();
    files->text = lossy_utf8(files->path);
    while (listed.kinds.size() <= limits.entries) {
        auto entry = listing->next_view();
        if (!entry) {
            listed.failure = std::move(entry.error());
            break;
        }
        if (!*entry) break;
        listed.kinds += file_entry(**entry, listed, *files);
    }
    listed.files = std::move(files);
    return listed;
}

// A lister: lists the directories it takes until the walk is over, and
// passes what escapes to the walk with the listing. A directory beyond the
// depth or the directory limit is not opened: the walk fails before it.
void list_ahead(ListingQueue& queue, const ScanLimits& limits) {
    OpenDirectories open(queue);
    while (const auto next = queue.take()) {
        const auto& [index, wanted] = *next;
        ListedDirectory listed;
        try {
            if (wanted.depth <= limits.depth && index < limits.directories)
                listed = list_one(open, index, wanted, limits);
        } catch (...) {
            listed = ListedDirectory();
            listed.thrown = std::current_exception();
        }
        queue.publish(index, std::move(listed));
    }
}

// The CD+G partner: the extension replaced by cdg, else by CDG, naming a
// regular file, links followed. The listing says what each name is; only a
// link has to be looked at.
CheckedMedia::Partner cdg_partner(const Directory& directory, std::string_view name,
                                  const MediaListing& listed) {
    const std::vector<MediaListing::Name>& partners = listed.sorted_partners();
    if (partners.empty()) return CheckedMedia::Partner::none;
    const std::string_view extension = *file_extension(name);
    std::string candidate(name.substr(0, name.size() - extension.size()));
    for (const auto partner : {CheckedMedia::Partner::cdg, CheckedMedia::Partner::CDG}) {
        candidate.resize(name.size() - extension.size());
        candidate += partner == CheckedMedia::Partner::cdg ? "cdg" : "CDG";
        const auto entry =
            std::lower_bound(partners.begin(), partners.end(), candidate,
                             [&](const MediaListing::Name& n, std::string_view wanted) {
                                 return listed.name(n) < wanted;
                             });
        if (entry == partners.end() || listed.name(*entry) != candidate) continue;
        if (entry->type == EntryType::RegularFile ||
            (entry->type == EntryType::SymbolicLink && directory.is_regular_file(candidate)))
            return partner;
    }
    return CheckedMedia::Partner::none;
}

// Tags are read only from regular files: opening a FIFO or a device named like
// a media file could block the build or act on the device.
TagProviderResult tag_of(const Directory& directory, std::string_view name, EntryType type) {
    if (type != EntryType::RegularFile) return {};
    auto opened = ReadOnlyFile::open_in(directory, name);
    if (!opened) return {};
    return read_tag_provider(std::move(*opened));
}

// Checks the listed media files from begin on, at most run_size of them, and
// copies what their tracks need into the run.
void check_run(const Directory& directory, const MediaListing& listed, std::size_t begin,
               CheckedRun& run) {
    const std::span files(listed.media.begin() + static_cast<std::ptrdiff_t>(begin),
                          std::min(run_size, listed.media.size() - begin));
    run.directory_path = listed.path;
    run.directory_text = listed.text;
    std::size_t bytes = 0;
    for (const MediaListing::Name& file : files) bytes += file.size;
    run.names.reserve(bytes);
    run.files.reserve(files.size());
    for (const MediaListing::Name& file : files) {
        const std::string_view name = listed.name(file);
        CheckedMedia& checked = run.files.emplace_back();
        checked.name = static_cast<std::uint32_t>(run.names.size());
        checked.name_size = static_cast<std::uint32_t>(name.size());
        run.names += name;
        checked.partner = cdg_partner(directory, name, listed);
        TagProviderResult tag = tag_of(directory, name, file.type);
        checked.tag = tag.kind;
        if (tag.kind == TagProviderResult::Kind::Found) {
            checked.code = static_cast<std::uint32_t>(run.codes.size());
            run.codes.push_back(std::move(tag.code));
        }
    }
}

// A run waiting for a pool task, which holds its directory open and its
// listing until it is done.
struct RunJob {
    std::shared_ptr<const Directory> directory;
    std::shared_ptr<const MediaListing> listed;
    std::size_t begin = 0;
    CheckedRun* run = nullptr;
};

// The runs gathered for the next pool task.
class RunBatch {
public:
    RunBatch(WorkerPool& pool, std::size_t workers, std::uint64_t& numbered,
             const RunChecked& checked)
        : pool_(pool),
          most_directories_(
              std::max<std::size_t>(1, held_directories / (pool_waiting_tasks + workers + 1))),
          numbered_(numbered),
          checked_(checked) {}

    // Cuts the listed media files into runs; a full batch goes to the pool.
    void add(const std::shared_ptr<const Directory>& directory,
             const std::shared_ptr<const MediaListing>& listed, std::deque<CheckedRun>& runs) {
        const std::size_t files = listed->media.size();
        for (std::size_t begin = 0; begin < files; begin += run_size) {
            if (jobs_.empty() || jobs_.back().directory != directory) ++directories_;
            CheckedRun& run = runs.emplace_back();
            run.first_number = numbered_;
            numbered_ += std::min(files - begin, run_size);
            jobs_.push_back({directory, listed, begin, &run});
            files_ += std::min(files - begin, run_size);
            if (files_ >= task_files || directories_ == most_directories_) submit();
        }
    }

    void submit() {
        if (jobs_.empty()) return;
        pool_.submit([jobs = std::move(jobs_), &checked = checked_] {
            for (const RunJob& job : jobs) {
                check_run(*job.directory, *job.listed, job.begin, *job.run);
                if (checked) checked(*job.run);
            }
        });
        jobs_.clear();
        files_ = 0;
        directories_ = 0;
    }

private:
    WorkerPool& pool_;
    std::size_t most_directories_;
    std::vector<RunJob> jobs_;
    std::size_t files_ = 0;
    std::size_t directories_ = 0;
    std::uint64_t& numbered_;
    const RunChecked& checked_;
};

struct WalkCounts {
    std::size_t entries = 0;
    std::size_t songs = 0;
};

// Takes a directory's listing in its turn: each entry is counted as a walk that
// lists as it goes would count it, and the child directories join the queue.
Status take_listing(std::size_t index, ListedDirectory& listed, const ScanLimits& limits,
                    WalkCounts& counts, ListingQueue& queue,
                    const std::deque<ScannedDirectory>& directories) {
    const ScannedDirectory& directory = directories[index];
    std::vector<ScannedDirectory> children;
    children.reserve(listed.children.size());
    for (const char kind : listed.kinds) {
        if (++counts.entries > limits.entries)
            return fail("Media folder exceeded the safe entry limit");
        if (kind == ListedDirectory::Child) {
            std::string& name = listed.children[children.size()];
            std::string path = join_path(directory.path, name);
            children.push_back({index, std::move(name), std::move(path), directory.depth + 1});
        } else if (kind == ListedDirectory::Media && ++counts.songs > limits.songs) {
            return fail("Media folder exceeded the safe song limit");
        }
    }
    if (listed.failure) return std::unexpected(std::move(*listed.failure));
    queue.add(index, std::move(children));
    return {};
}

// Ends the listers when the walk ends, however it ends.
struct ListersStop {
    ListingQueue& queue;
    ~ListersStop() { queue.finish(); }
};

// Directories waiting to be listed that are worth starting the listers for.
constexpr std::size_t listers_worth_directories = 8;

std::size_t lister_count(std::size_t workers) {
    return std::clamp<std::size_t>(workers / 2, 1, 4);
}

}  // namespace

Status walk_root(const std::string& root, const ScanLimits& limits, RootScan& scan,
                 WorkerPool& pool, std::size_t workers, std::uint64_t& numbered,
                 const RunChecked& checked) {
    std::deque<ScannedDirectory>& directories = scan.directories;
    directories = {{0, {}, root, 0}};
    ListingQueue queue(directories);
    const std::size_t listers = lister_count(workers);
    WorkerPool listing(listers, listers);
    const ListersStop stop{queue};
    bool listers_started = false;
    OpenDirectories open(queue);  // for the directories the walk lists itself

    RunBatch batch(pool, workers, numbered, checked);
    WalkCounts counts;
    for (std::size_t next = 0; next < directories.size(); ++next) {
        if (directories[next].depth > limits.depth) {
            return fail("Media folder nesting exceeded the safe depth limit: " +
                        lossy_utf8(directories[next].path));
        }
        if (next + 1 > limits.directories)
            return fail("Media folder exceeded the safe directory limit");
        // The listers start once enough directories wait to keep them busy: a
        // small tree is listed by the walk alone. Each keeps its thread for the
        // whole walk; where none can be started the walk lists every directory.
        if (!listers_started && directories.size() - next > listers_worth_directories) {
            listers_started = true;
            for (std::size_t i = listing.start_threads(listers); i > 0; --i)
                listing.submit([&] { list_ahead(queue, limits); });
        }
        std::optional<ListedDirectory> published = queue.wait_for(next);
        ListedDirectory listed =
            published ? std::move(*published) : list_one(open, next, directories[next], limits);
        if (listed.thrown) std::rethrow_exception(listed.thrown);
        KELU_TRY(take_listing(next, listed, limits, counts, queue, directories));
        directories[next].first_run = scan.runs.size();
        if (listed.files) batch.add(listed.directory, listed.files, scan.runs);
        directories[next].runs = scan.runs.size() - directories[next].first_run;
    }
    batch.submit();
    return {};
}

}  // namespace kelu::indexer

#include "kelu/indexer/scan.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "kelu/id3/tag.hpp"
#include "kelu/indexer/providers.hpp"
#include "kelu/indexer/tag_provider.hpp"
#include "kelu/platform/directories.hpp"
#include "kelu/platform/directory.hpp"
#include "kelu/platform/process.hpp"
#include "kelu/platform/read_only_file.hpp"
#include "kelu/platform/worker_pool.hpp"
#include "kelu/text.hpp"
#include "scan_order.hpp"

namespace kelu::indexer {
namespace {

// The walk hands media files to the pool in tasks of at least task_files
// files (fewer at the end), in runs of at most run_size files of one
// directory: waking a worker costs more than checking a few hundred files.
// Each task holds its directories open, so only so many tasks wait at once,
// and the directories of all the tasks that wait, run or are being gathered
// stay within held_directories.
constexpr std::size_t run_size = 256;
constexpr std::size_t task_files = 512;
constexpr std::size_t waiting_tasks = 8;
constexpr std::size_t held_directories = 128;

// The open directories of the walk, one per depth: a directory's children are
// listed one after another, so the parent opened for the first of them serves
// them all, and at most one descriptor per level is held.
class OpenDirectories {
public:
    explicit OpenDirectories(const std::vector<ScannedDirectory>& queue) : queue_(queue) {}

    Result<std::shared_ptr<const Directory>> at(std::size_t index) {
        const ScannedDirectory& wanted = queue_[index];
        if (wanted.depth < open_.size() && open_[wanted.depth].index == index)
            return open_[wanted.depth].directory;
        std::shared_ptr<const Directory> directory;
        if (wanted.depth == 0) {
            KELU_TRY_ASSIGN(Directory root, Directory::open(wanted.path));
            directory = std::make_shared<const Directory>(std::move(root));
        } else {
            KELU_TRY_ASSIGN(const std::shared_ptr<const Directory> parent, at(wanted.parent));
            KELU_TRY_ASSIGN(Directory child, parent->open_child(wanted.name));
            directory = std::make_shared<const Directory>(std::move(child));
        }
        if (open_.size() <= wanted.depth) open_.resize(wanted.depth + 1);
        open_[wanted.depth] = {index, directory};
        return directory;
    }

private:
    struct Held {
        std::size_t index = SIZE_MAX;
        std::shared_ptr<const Directory> directory;
    };
    const std::vector<ScannedDirectory>& queue_;
    std::vector<Held> open_;
};

// What the listing of one directory kept: the media files in listing order
// and the names that may be CD+G partners, all of them slices of one buffer,
// so that a listing costs a few allocations, not one a name.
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
    // up rather than by the walk, which lists the directories on one thread.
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

struct WalkCounts {
    std::size_t entries = 0;
    std::size_t songs = 0;
};

bool is_partner_name(std::string_view name) {
    const auto extension = file_extension(name);
    return extension && (*extension == "cdg" || *extension == "CDG");
}

// Lists one directory: its child directories go to the end of the queue, its
// media files and partner names to listed, each entry counted against the
// limits in listing order.
Status list_directory(const Directory& directory, std::size_t index, const ScanLimits& limits,
                      WalkCounts& counts, std::vector<ScannedDirectory>& queue,
                      MediaListing& listed) {
    const std::size_t child_depth = queue[index].depth + 1;
    KELU_TRY_ASSIGN(DirectoryListing listing, DirectoryListing::open(directory));
    for (;;) {
        KELU_TRY_ASSIGN(const std::optional<DirectoryEntryView> entry, listing.next_view());
        if (!entry) break;
        if (++counts.entries > limits.entries)
            return fail("Media folder exceeded the safe entry limit");
        const DirectoryEntryView& e = *entry;
        if (e.type != EntryType::Directory && is_partner_name(e.name))
            listed.add(listed.partners, e.name, e.type);
        if (e.type == EntryType::SymbolicLink) continue;
        if (e.type == EntryType::Directory) {
            queue.push_back(
                {index, std::string(e.name), join_path(directory.path(), e.name), child_depth});
            continue;
        }
        const auto extension = file_extension(e.name);
        if (!extension || !is_media_extension(*extension)) continue;
        listed.add(listed.media, e.name, e.type);
        if (++counts.songs > limits.songs) return fail("Media folder exceeded the safe song limit");
    }
    return {};
}

// The CD+G partner: the extension replaced by cdg, else by CDG, naming a
// regular file, links followed. The listing says what each name is; only a
// link has to be looked at.
const MediaListing::Name* cdg_partner(const Directory& directory, std::string_view name,
                                      const MediaListing& listed) {
    const std::vector<MediaListing::Name>& partners = listed.sorted_partners();
    if (partners.empty()) return nullptr;
    const std::string_view extension = *file_extension(name);
    std::string candidate(name.substr(0, name.size() - extension.size()));
    for (const char* partner_extension : {"cdg", "CDG"}) {
        candidate.resize(name.size() - extension.size());
        candidate += partner_extension;
        const auto entry =
            std::lower_bound(partners.begin(), partners.end(), candidate,
                             [&](const MediaListing::Name& n, std::string_view wanted) {
                                 return listed.name(n) < wanted;
                             });
        if (entry == partners.end() || listed.name(*entry) != candidate) continue;
        if (entry->type == EntryType::RegularFile ||
            (entry->type == EntryType::SymbolicLink && directory.is_regular_file(candidate)))
            return &*entry;
    }
    return nullptr;
}

// Tags are read only from regular files: opening a FIFO or a device named like
// a media file could block the build or act on the device. read_tag_provider
// reads nothing of a file shorter than an ID3v2 header, so such a file (every
// file of an empty library) is only looked at, which costs half an open.
TagProviderResult tag_of(const Directory& directory, std::string_view name, EntryType type) {
    if (type != EntryType::RegularFile) return {};
    const std::optional<std::uint64_t> size = directory.regular_file_size(name);
    if (!size || *size < id3::tag_header_size) return {};
    auto opened = ReadOnlyFile::open_in(directory, name);
    if (!opened) return {};
    return read_tag_provider(std::move(*opened));
}

// The text of the path of a name in a directory shown as directory_text: the
// joined path's text, since no byte of an invalid sequence is a slash. It is
// made in one allocation of the exact size.
std::string path_text(std::string_view directory_text, std::string_view name) {
    const bool valid = is_valid_utf8(name);
    std::string text;
    text.reserve(directory_text.size() + 1 + (valid ? name.size() : 3 * name.size()));
    text += directory_text;
    text += separator_after(directory_text);
    if (valid) {
        text += name;
    } else {
        text += lossy_utf8(name);
    }
    return text;
}

void split_artist_title(std::string_view name, Track& track) {
    const std::size_t dash = name.find(" - ");
    if (dash == std::string_view::npos) {
        track.title = std::string(name);
        return;
    }
    track.artist = std::string(trim_unicode_whitespace(name.substr(0, dash)));
    track.title = std::string(trim_unicode_whitespace(name.substr(dash + 3)));
}

// The track of a checked media file.
void make_track(const TrackRef& ref, std::uint32_t ordinal, Track& track) {
    const CheckedRun& run = *ref.run;
    const CheckedMedia& file = run.files[ref.index];
    const std::string_view name = run.name_of(file);
    const std::string_view stem_bytes = file_stem(name);
    const std::string_view stem = is_valid_utf8(stem_bytes) ? stem_bytes : std::string_view();
    auto [name_text, code] = split_provider_suffix(stem);
    split_artist_title(name_text, track);
    switch (file.tag.kind) {
        case TagProviderResult::Kind::NotFound:
            track.provider = code.value_or("");
            break;
        case TagProviderResult::Kind::FoundUnusable:
            break;
        case TagProviderResult::Kind::Found:
            track.provider = file.tag.code;
            break;
    }
    track.media_rel = path_text(run.directory_text, name);
    if (file.partner_size != 0) track.cdg_rel = path_text(run.directory_text, run.partner_of(file));
    track.ordinal = ordinal;
}

// Checks the listed media files from begin on, at most run_size of them, and
// copies what their tracks need into the run.
void check_run(const Directory& directory, const MediaListing& listed, std::size_t begin,
               CheckedRun& run) {
    const std::span files(listed.media.begin() + static_cast<std::ptrdiff_t>(begin),
                          std::min(run_size, listed.media.size() - begin));
    std::vector<const MediaListing::Name*> partners;
    partners.reserve(files.size());
    run.files.reserve(files.size());
    std::size_t bytes = 0;
    for (const MediaListing::Name& file : files) {
        const std::string_view name = listed.name(file);
        partners.push_back(cdg_partner(directory, name, listed));
        run.files.push_back({0, 0, 0, 0, tag_of(directory, name, file.type)});
        bytes += file.size + (partners.back() != nullptr ? partners.back()->size : 0);
    }
    run.directory_path = listed.path;
    run.directory_text = listed.text;
    run.names.reserve(bytes);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto add = [&](const MediaListing::Name& name, std::uint32_t& at,
                             std::uint32_t& size) {
            at = static_cast<std::uint32_t>(run.names.size());
            size = static_cast<std::uint32_t>(name.size);
            run.names += listed.name(name);
        };
        add(files[i], run.files[i].name, run.files[i].name_size);
        if (partners[i] != nullptr)
            add(*partners[i], run.files[i].partner, run.files[i].partner_size);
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
    RunBatch(WorkerPool& pool, std::size_t workers)
        : pool_(pool),
          most_directories_(
              std::max<std::size_t>(1, held_directories / (waiting_tasks + workers + 1))) {}

    // Cuts the listed media files into runs; a full batch goes to the pool.
    void add(const std::shared_ptr<const Directory>& directory,
             const std::shared_ptr<const MediaListing>& listed, std::deque<CheckedRun>& runs) {
        const std::size_t files = listed->media.size();
        for (std::size_t begin = 0; begin < files; begin += run_size) {
            if (jobs_.empty() || jobs_.back().directory != directory) ++directories_;
            jobs_.push_back({directory, listed, begin, &runs.emplace_back()});
            files_ += std::min(files - begin, run_size);
            if (files_ >= task_files || directories_ == most_directories_) submit();
        }
    }

    void submit() {
        if (jobs_.empty()) return;
        pool_.submit([jobs = std::move(jobs_)] {
            for (const RunJob& job : jobs)
                check_run(*job.directory, *job.listed, job.begin, *job.run);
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
};

// Walks one root breadth-first within the limits; the tracks are made on the
// pool, so they are complete only once the pool has finished.
Status walk_root(const std::string& root, const ScanLimits& limits, RootScan& scan,
                 WorkerPool& pool, std::size_t workers) {
    std::vector<ScannedDirectory>& queue = scan.directories;
    queue = {{0, {}, root, 0}};
    OpenDirectories open(queue);
    WalkCounts counts;
    RunBatch batch(pool, workers);
    for (std::size_t next = 0; next < queue.size(); ++next) {
        if (queue[next].depth > limits.depth) {
            return fail("Media folder nesting exceeded the safe depth limit: " +
                        lossy_utf8(queue[next].path));
        }
        if (next + 1 > limits.directories)
            return fail("Media folder exceeded the safe directory limit");
        KELU_TRY_ASSIGN(const std::shared_ptr<const Directory> directory, open.at(next));
        auto listed = std::make_shared<MediaListing>();
        listed->path = directory->path();
        listed->text = lossy_utf8(directory->path());
        const std::size_t first_child = queue.size();
        KELU_TRY(list_directory(*directory, next, limits, counts, queue, *listed));
        ScannedDirectory& listed_directory = queue[next];
        listed_directory.first_child = first_child;
        listed_directory.children = queue.size() - first_child;
        listed_directory.first_run = scan.runs.size();
        batch.add(directory, std::move(listed), scan.runs);
        listed_directory.runs = scan.runs.size() - listed_directory.first_run;
    }
    batch.submit();
    return {};
}

// Makes the tracks of the files in order, in parts on the pool.
void make_tracks(const std::vector<TrackRef>& order, std::vector<Track>& tracks, WorkerPool& pool) {
    constexpr std::size_t part = 4096;
    for (std::size_t first = 0; first < order.size(); first += part) {
        pool.submit([&, first] {
            const std::size_t end = std::min(order.size(), first + part);
            for (std::size_t i = first; i < end; ++i)
                make_track(order[i], static_cast<std::uint32_t>(i), tracks[i]);
        });
    }
    pool.wait();
}

// Makes the memory present in large pages, in parts on the pool, so that the
// threads share what fresh pages cost while the pool has other work to do.
void fault_in_on_pool(void* start, std::size_t bytes, WorkerPool& pool) {
    prefer_large_pages(start, bytes);
    constexpr std::uintptr_t part = std::uintptr_t{8} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(start);
    for (std::uintptr_t at = begin; at < begin + bytes;) {
        const std::uintptr_t end = std::min(begin + bytes, (at / part + 1) * part);
        pool.submit([at, end] { fault_in_pages(reinterpret_cast<void*>(at), end - at); });
        at = end;
    }
}

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty()) parts.push_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

}  // namespace

Result<std::string> relative_media_path(std::string_view root, std::string_view path) {
    // A path that is the root, a slash and the rest, none of them with an empty
    // component, needs no taking apart: the common case of a canonical root.
    if (root.size() > 1 && path.size() > root.size() + 1 && path.starts_with(root) &&
        path[root.size()] == '/' && root.starts_with('/') && !root.ends_with('/') &&
        root.find("//") == std::string_view::npos) {
        const std::string_view rest = path.substr(root.size() + 1);
        if (!rest.starts_with('/') && !rest.ends_with('/') &&
            rest.find("//") == std::string_view::npos)
            return lossy_utf8(rest);
    }
    const auto root_parts = components(root);
    const auto path_parts = components(path);
    const bool same_anchor = root.starts_with('/') == path.starts_with('/');
    if (!same_anchor || path_parts.size() < root_parts.size() ||
        !std::equal(root_parts.begin(), root_parts.end(), path_parts.begin())) {
        return fail("Media path does not lie under its root: " + lossy_utf8(path));
    }
    std::string rest;
    for (std::size_t i = root_parts.size(); i < path_parts.size(); ++i) {
        if (!rest.empty()) rest += '/';
        rest += path_parts[i];
    }
    return lossy_utf8(rest);
}

Result<std::vector<Track>> scan_media_roots(const std::vector<std::string>& canonical_roots,
                                            const ScanLimits& limits) {
    const std::size_t workers = limits.tag_workers == 0 ? processor_count() : limits.tag_workers;
    WorkerPool pool(workers, waiting_tasks);
    std::deque<RootScan> scans;  // the runs that the order points into
    std::size_t found = 0;
    for (const std::string& root : canonical_roots) {
        RootScan& scan = scans.emplace_back();
        const Status walked = walk_root(root, limits, scan, pool, workers);
        pool.wait();  // the tasks write into the scan's runs
        KELU_TRY(walked);
        found += media_count(scan);
    }
    // The tracks' memory is made present on the pool while the roots are
    // ordered there, the order being needed before any track is made.
    std::vector<Track> tracks;
    tracks.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(found, limits.tracks)));
    fault_in_on_pool(tracks.data(), tracks.capacity() * sizeof(Track), pool);
    std::vector<TrackRef> order;
    for (const RootScan& scan : scans)
        order = merge_roots(std::move(order), order_root(scan, pool));
    if (canonical_roots.size() > 1) keep_first_of_each_file(order);
    // Ordinals are 32-bit: one more track would wrap to 0.
    if (order.size() > limits.tracks) return fail(std::string(track_limit_message));
    tracks.resize(order.size());
    make_tracks(order, tracks, pool);
    return tracks;
}

}  // namespace kelu::indexer

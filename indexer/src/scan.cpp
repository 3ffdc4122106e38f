#include "kelu/indexer/scan.hpp"

#include <algorithm>
#include <deque>
#include <memory>
#include <numeric>
#include <span>
#include <unordered_map>
#include <utility>

#include "kelu/indexer/providers.hpp"
#include "kelu/indexer/tag_provider.hpp"
#include "kelu/platform/directories.hpp"
#include "kelu/platform/directory.hpp"
#include "kelu/platform/read_only_file.hpp"
#include "kelu/platform/worker_pool.hpp"
#include "kelu/text.hpp"

namespace kelu::indexer {
namespace {

// Path order component by component, each component by its bytes: the same as
// comparing the bytes with the separator ranked below every other byte.
// Only the first byte where they differ is ranked.
bool component_order_less(std::string_view a, std::string_view b) {
    const auto rank = [](char c) {
        return c == '/' ? 0u : static_cast<unsigned>(static_cast<unsigned char>(c)) + 1;
    };
    const auto [in_a, in_b] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (in_b == b.end()) return false;  // b is a or begins it
    return in_a == a.end() || rank(*in_a) < rank(*in_b);
}

struct MediaFile {
    std::string path;     // the real path
    std::string partner;  // the CD+G partner's real path, or empty
    bool regular = false;
    TagProviderResult tag;
};

// Tag checks go to the pool in batches of a directory's files, and only so many
// batches wait at once: each holds its directory open.
constexpr std::size_t tag_batch_size = 64;
constexpr std::size_t waiting_batches = 64;

// A directory of the walk: the queue is the list of them in the order found,
// with the next one to list at `next`; each knows its parent, so it can be
// opened relative to the parent's descriptor.
struct QueuedDirectory {
    std::size_t parent = 0;
    std::string name;
    std::string path;
    std::size_t depth = 0;
};

// The open directories of the walk, one per depth: a directory's children are
// listed one after another, so the parent opened for the first of them serves
// them all, and at most one descriptor per level is held.
class OpenDirectories {
public:
    explicit OpenDirectories(const std::vector<QueuedDirectory>& queue) : queue_(queue) {}

    Result<std::shared_ptr<const Directory>> at(std::size_t index) {
        const QueuedDirectory& wanted = queue_[index];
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
    const std::vector<QueuedDirectory>& queue_;
    std::vector<Held> open_;
};

bool is_partner_name(std::string_view name) {
    const auto extension = file_extension(name);
    return extension && (*extension == "cdg" || *extension == "CDG");
}

// The CD+G partner's name: the extension replaced by cdg, else by CDG, naming
// a regular file, links followed. The listing says what each name is; only a
// link has to be looked at.
std::string cdg_partner(const Directory& directory, std::string_view name,
                        const std::unordered_map<std::string, EntryType>& partner_entries) {
    const std::string_view extension = *file_extension(name);
    std::string candidate(name.substr(0, name.size() - extension.size()));
    for (const char* partner_extension : {"cdg", "CDG"}) {
        candidate.resize(name.size() - extension.size());
        candidate += partner_extension;
        const auto entry = partner_entries.find(candidate);
        if (entry == partner_entries.end()) continue;
        if (entry->second == EntryType::RegularFile ||
            (entry->second == EntryType::SymbolicLink && directory.is_regular_file(candidate)))
            return join_path(directory.path(), candidate);
    }
    return {};
}

// Tags are read only from regular files: opening a FIFO or a device named like
// a media file could block the build or act on the device.
void check_tags(const Directory& directory, std::span<MediaFile* const> files) {
    for (MediaFile* file : files) {
        if (!file->regular) continue;
        auto opened = ReadOnlyFile::open_in(directory, last_component(file->path));
        if (opened) file->tag = read_tag_provider(std::move(*opened));
    }
}

// The media files of one listed directory: partners from its listing, tag
// checks handed to the pool.
void keep_media_files(const std::shared_ptr<const Directory>& directory,
                      const std::vector<DirectoryEntry>& media,
                      const std::unordered_map<std::string, EntryType>& partner_entries,
                      std::deque<MediaFile>& files, WorkerPool& pool) {
    std::vector<MediaFile*> batch;
    for (const DirectoryEntry& entry : media) {
        MediaFile& file = files.emplace_back();
        file.path = join_path(directory->path(), entry.name);
        file.partner = cdg_partner(*directory, entry.name, partner_entries);
        file.regular = entry.type == EntryType::RegularFile;
        batch.push_back(&file);
        if (batch.size() == tag_batch_size || &entry == &media.back()) {
            pool.submit([directory, batch = std::move(batch)] { check_tags(*directory, batch); });
            batch.clear();
        }
    }
}

// Lists one root breadth-first into files, within the limits.
Status walk_root(const std::string& root, const ScanLimits& limits, std::deque<MediaFile>& files,
                 WorkerPool& pool) {
    std::vector<QueuedDirectory> queue = {{0, {}, root, 0}};
    OpenDirectories open(queue);
    std::size_t entries = 0;
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const std::size_t depth = queue[next].depth;
        if (depth > limits.depth) {
            return fail("Media folder nesting exceeded the safe depth limit: " +
                        lossy_utf8(queue[next].path));
        }
        if (next + 1 > limits.directories)
            return fail("Media folder exceeded the safe directory limit");
        KELU_TRY_ASSIGN(const std::shared_ptr<const Directory> directory, open.at(next));
        KELU_TRY_ASSIGN(DirectoryListing listing, DirectoryListing::open(*directory));
        std::vector<DirectoryEntry> media;
        std::unordered_map<std::string, EntryType> partner_entries;
        for (;;) {
            KELU_TRY_ASSIGN(std::optional<DirectoryEntry> entry, listing.next());
            if (!entry) break;
            if (++entries > limits.entries)
                return fail("Media folder exceeded the safe entry limit");
            DirectoryEntry& e = *entry;
            if (e.type != EntryType::Directory && is_partner_name(e.name))
                partner_entries.emplace(e.name, e.type);
            if (e.type == EntryType::SymbolicLink) continue;
            if (e.type == EntryType::Directory) {
                std::string path = join_path(directory->path(), e.name);
                queue.push_back({next, std::move(e.name), std::move(path), depth + 1});
                continue;
            }
            const auto extension = file_extension(e.name);
            if (!extension || !is_media_extension(*extension)) continue;
            media.push_back(std::move(e));
            if (files.size() + media.size() > limits.songs)
                return fail("Media folder exceeded the safe song limit");
        }
        if (!media.empty()) keep_media_files(directory, media, partner_entries, files, pool);
    }
    return {};
}

// One root's media files, their partners found and tags read, and the order
// in which they are taken: component order of their paths.
struct RootFiles {
    std::deque<MediaFile> files;
    std::vector<MediaFile*> order;
};

Result<RootFiles> scan_root(const std::string& root, const ScanLimits& limits) {
    RootFiles scanned;
    {
        const std::size_t workers =
            limits.tag_workers == 0 ? processor_count() : limits.tag_workers;
        WorkerPool pool(workers, waiting_batches);
        const Status walked = walk_root(root, limits, scanned.files, pool);
        pool.wait();  // the checks hold pointers into the files
        if (!walked) return std::unexpected(walked.error());
    }
    scanned.order.reserve(scanned.files.size());
    for (MediaFile& file : scanned.files) scanned.order.push_back(&file);
    std::sort(scanned.order.begin(), scanned.order.end(),
              [](const MediaFile* a, const MediaFile* b) {
                  return component_order_less(a->path, b->path);
              });
    return scanned;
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

Result<Track> make_track(const std::string& root, const std::string& root_text,
                         const MediaFile& file) {
    const std::string& path = file.path;
    Track track;
    const std::string_view name = last_component(path);
    const std::string_view stem_bytes = file_stem(name);
    const std::string_view stem = is_valid_utf8(stem_bytes) ? stem_bytes : std::string_view();
    auto [name_text, code] = split_provider_suffix(stem);
    split_artist_title(name_text, track);

    const TagProviderResult& tag = file.tag;
    switch (tag.kind) {
        case TagProviderResult::Kind::NotFound:
            track.provider = code.value_or("");
            break;
        case TagProviderResult::Kind::FoundUnusable:
            break;
        case TagProviderResult::Kind::Found:
            track.provider = tag.code;
            break;
    }

    KELU_TRY_ASSIGN(const std::string relative, relative_media_path(root, path));
    track.media_rel = join_path(root_text, relative);
    if (!file.partner.empty()) {
        KELU_TRY_ASSIGN(const std::string partner_relative,
                        relative_media_path(root, file.partner));
        track.cdg_rel = join_path(root_text, partner_relative);
    }
    return track;
}

// The tracks of one root's files, in their order, appended to found (and their
// real paths to real_paths). They are made in runs on the pool; the first
// failure in that order is the one reported, as when made one by one.
Status make_tracks(const std::string& root, std::span<MediaFile* const> order,
                   const ScanLimits& limits, std::vector<Track>& found,
                   std::vector<std::string>& real_paths) {
    constexpr std::size_t run_size = 4096;
    const std::string root_text = lossy_utf8(root);
    const std::size_t first = found.size();
    found.resize(first + order.size());
    real_paths.resize(first + order.size());
    std::vector<Status> runs((order.size() + run_size - 1) / run_size);
    {
        WorkerPool pool(limits.tag_workers == 0 ? processor_count() : limits.tag_workers,
                        waiting_batches);
        for (std::size_t run = 0; run < runs.size(); ++run) {
            pool.submit([&, run] {
                const std::size_t end = std::min(order.size(), (run + 1) * run_size);
                for (std::size_t i = run * run_size; i < end; ++i) {
                    MediaFile& file = *order[i];
                    auto track = make_track(root, root_text, file);
                    if (!track) {
                        runs[run] = std::unexpected(track.error());
                        return;
                    }
                    found[first + i] = std::move(*track);
                    real_paths[first + i] = std::move(file.path);
                    file = MediaFile();  // what it held is in the track now
                }
            });
        }
        pool.wait();
    }
    for (const Status& run : runs) KELU_TRY(run);
    return {};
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
    std::vector<Track> found;
    std::vector<std::string> real_paths;
    for (const std::string& root : canonical_roots) {
        KELU_TRY_ASSIGN(RootFiles scanned, scan_root(root, limits));
        KELU_TRY(make_tracks(root, scanned.order, limits, found, real_paths));
    }

    // Order by text, then by the real bytes, then by discovery, so that the
    // first occurrence of a real path comes first among its repeats.
    std::vector<std::size_t> order(found.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto less = [&](std::size_t a, std::size_t b) {
        if (const auto c = found[a].media_rel <=> found[b].media_rel; c != 0) return c < 0;
        if (const auto c = real_paths[a] <=> real_paths[b]; c != 0) return c < 0;
        return a < b;
    };
    // The walk's order is mostly this one already: checking costs one pass.
    if (!std::is_sorted(order.begin(), order.end(), less))
        std::sort(order.begin(), order.end(), less);
    std::vector<Track> tracks;
    tracks.reserve(found.size());
    const std::string* previous = nullptr;
    for (const std::size_t i : order) {
        if (previous != nullptr && *previous == real_paths[i]) continue;
        previous = &real_paths[i];
        // Ordinals are 32-bit: one more track would wrap to 0.
        if (tracks.size() == limits.tracks) return fail(std::string(track_limit_message));
        found[i].ordinal = static_cast<std::uint32_t>(tracks.size());
        tracks.push_back(std::move(found[i]));
    }
    return tracks;
}

}  // namespace kelu::indexer

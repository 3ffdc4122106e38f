// What the walk of one media root leaves behind, and the index order of the
// tracks it found: by media_rel text, then by the real path's bytes, then by
// the order of discovery across roots (two names that decode to the same text
// stay two tracks, and the first occurrence of a real file is the one kept).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/indexer/tag_provider.hpp"
#include "kelu/platform/worker_pool.hpp"

namespace kelu::indexer {

// What a pool task learnt of one media file: where its name lies in its run's
// names, how its CD+G partner's name ends (the partner's name is the file's
// with that extension in place of its own), and what its tags said.
struct CheckedMedia {
    enum class Partner : std::uint8_t { none, cdg, CDG };
    std::uint32_t name = 0;
    std::uint32_t name_size = 0;
    std::uint32_t code = 0;  // the tags' code when they gave one: the run's codes[code]
    TagProviderResult::Kind tag = TagProviderResult::Kind::NotFound;
    Partner partner = Partner::none;
};

// A slice of a directory's media files, checked by one pool task, in listing
// order. It holds its own copy of what the tracks need, so that the listing's
// memory goes back to the lister once the files are checked.
struct CheckedRun {
    std::uint64_t first_number = 0;  // of its first file among the files of every root, as found
    std::string directory_path;      // the directory's real path
    std::string directory_text;      // that path as text
    std::string names;
    std::vector<CheckedMedia> files;
    std::vector<std::string> codes;

    std::string_view name_of(const CheckedMedia& file) const {
        return std::string_view(names).substr(file.name, file.name_size);
    }
};

// A directory of the walk: the queue is the list of them in the order found;
// each knows its parent, so it can be opened relative to the parent's
// descriptor. Once it is listed, its child directories stand one after another
// in the queue and its media files in consecutive runs.
struct ScannedDirectory {
    std::size_t parent = 0;
    std::string name;
    std::string path;
    std::size_t depth = 0;
    std::size_t first_child = 0;
    std::size_t children = 0;
    std::size_t first_run = 0;
    std::size_t runs = 0;
};

// One root's walk: deques, so that a task can fill its run and a lister read
// a directory while the walk adds more.
struct RootScan {
    std::deque<ScannedDirectory> directories;
    std::deque<CheckedRun> runs;
};

// What join_path puts between a directory's path and a name in it: a slash,
// unless the path is empty or ends with one.
std::string_view separator_after(std::string_view directory);

// The media files that a walk found.
std::size_t media_count(const RootScan& scan);

struct TrackRef {
    const CheckedRun* run = nullptr;
    std::size_t index = 0;  // in the run's files
};

// The file's name as its directory lists it.
std::string_view file_name(const TrackRef& ref);

// Every media file of a complete walk, in index order. Each directory's
// entries are sorted on the pool and the tree is then read depth first, which
// gives that order because a directory's tracks sort as one block beside its
// parent's files; when two sibling directories' names decode to the same text
// their tracks interleave, and the whole root is sorted instead.
std::vector<TrackRef> order_root(const RootScan& scan, WorkerPool& pool);

// The tracks of both lists in index order; on a tie the earlier list's come
// first, as the root walked first was found first.
std::vector<TrackRef> merge_roots(std::vector<TrackRef> earlier, std::vector<TrackRef> later);

// Drops each track whose real path the track before it already has: with
// roots that overlap, a file is found more than once.
void keep_first_of_each_file(std::vector<TrackRef>& order);

}  // namespace kelu::indexer

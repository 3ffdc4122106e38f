// A karaoke library on disk, as the benchmarks of the indexer walk it: empty
// media files in provider and disc folders, named the way karaoke libraries
// name them, about 40 % of them beside an empty CD+G partner, and a few other
// files. The same seed always writes the same tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelu::test_support {

struct KaraokeTreeCounts {
    std::size_t media_files = 0;
    std::size_t partners = 0;  // CD+G files
    std::size_t other_files = 0;
    std::size_t directories = 0;
};

// Writes `media_files` media files below root, an existing empty directory,
// as "<provider>/<CODE><disc>/<Artist> - <Title> [<CODE>].<ext>" with about
// 150 files a disc. Returns what it wrote; media_files is 0 when it failed.
KaraokeTreeCounts write_karaoke_tree(const std::string& root, std::size_t media_files,
                                     std::uint64_t seed = 20261216);

}  // namespace kelu::test_support

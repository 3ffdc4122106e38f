// build_index: media roots in, one complete index directory out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/indexer/scan.hpp"
#include "kelu/result.hpp"

namespace kelu::indexer {

struct BuildStats {
    std::uint64_t tracks = 0;
    std::uint64_t keys = 0;         // distinct keys
    std::uint64_t index_bytes = 0;  // size of keys.fst
    double scan_ms = 0;   // walk, tags, partners and keys (derived meanwhile), merge, numbering
    double build_ms = 0;  // the track records and the first three files
};

// Called at each step of writing the files: "tracks.tsv written" once the file
// is complete under its temporary name, "tracks.tsv renamed" once it stands
// under its own, and so on for postings.tsv, keys.fst and manifest.json in
// that order. Tests stop a build there.
using BuildProbe = std::function<void(std::string_view step)>;

// Canonicalises the roots, scans them, derives the keys and writes tracks.tsv,
// postings.tsv, keys.fst and manifest.json into out (created with its parents).
// Nothing is written before the scan has succeeded. The files are written
// under temporary names and renamed over their own names only once all four
// are complete, so an index already in out stays whole until then; a failure
// removes what it wrote. The temporary files that builds which were killed
// left in out go before the first is written; those of a build still running
// stay. An out that, links resolved, holds current.txt or generations (an
// index root that watch keeps, searched through its pointer) or lies in the
// generations folder of one that holds current.txt (a generation, or a folder
// yet to be made there)
// is refused before anything is scanned, written or removed, and again just
// before the renames, when a watch may have begun there meanwhile: the build
// then fails, its files removed and none renamed.
Result<BuildStats> build_index(const std::vector<std::string>& media_roots, const std::string& out,
                               const ScanLimits& limits = {}, const BuildProbe& probe = {});

// build_index for the generation that watch builds in its own index root, the
// one folder there that it does not refuse.
Result<BuildStats> build_watch_generation(const std::vector<std::string>& media_roots,
                                          const std::string& generation,
                                          const BuildProbe& probe = {});

}  // namespace kelu::indexer

// build_index: media roots in, one complete index directory out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelu/indexer/scan.hpp"
#include "kelu/result.hpp"

namespace kelu::indexer {

struct BuildStats {
    std::uint64_t tracks = 0;
    std::uint64_t keys = 0;         // distinct keys
    std::uint64_t index_bytes = 0;  // size of keys.fst
    double scan_ms = 0;             // walk, tags, partners, merge and numbering
    double build_ms = 0;            // key derivation and the first three files
};

// Canonicalises the roots, scans them, derives the keys and writes tracks.tsv,
// postings.tsv, keys.fst and manifest.json into out (created with its parents).
// Nothing is written before the scan has succeeded.
Result<BuildStats> build_index(const std::vector<std::string>& media_roots, const std::string& out,
                               const ScanLimits& limits = {});

}  // namespace kelu::indexer

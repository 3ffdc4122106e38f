// The bench command: build and search timings over one media folder.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "kelu/indexer/build.hpp"
#include "kelu/indexer/fst.hpp"
#include "kelu/result.hpp"

namespace kelu::indexer {

struct BenchQuery {
    std::string_view name;
    std::string_view query;
    std::uint32_t distance = 0;
};

// The five fixed queries, in the order they run.
inline constexpr std::array<BenchQuery, 5> bench_queries = {{
    {"typo", "bohemian rapsody", 2},
    {"reordered", "rhapsody queen", 1},
    {"prefix", "catalog artist 42 venue standard 4242", 1},
    {"title_artist", "venue standard 4242 catalog artist 42", 1},
    {"miss", "zzzz nonexistent karaoke", 2},
}};

struct BenchQueryFigures {
    std::string name;
    std::string query;  // normalised
    std::uint32_t distance = 0;
    std::uint64_t prefix_matches = 0;  // distinct keys
    std::uint64_t fuzzy_matches = 0;   // distinct keys
    double prefix_ms = 0;
    double fuzzy_ms = 0;
};

// The number of distinct keys that begin with some variant of the query.
Result<std::uint64_t> prefix_key_count(const FstMap& map, std::string_view normalized_query);

// The bench document in three pieces, so that the lines of the queries can be
// printed as each query finishes: the head with the build figures, one line per
// query (the last without a comma) and the tail.
std::string bench_document_head(const BuildStats& stats);
std::string bench_query_line(const BenchQueryFigures& figures, bool last);
std::string bench_document_tail();

// Builds a scratch index of the folder in the scratch directory, which is
// created here (mode 0700) and must not exist yet, runs the five queries with
// the document printed to out as it goes, and removes the scratch directory
// after a complete document. A failure leaves the directory behind.
Status run_bench_in(const std::string& media_root, const std::string& scratch_dir,
                    std::ostream& out);

// run_bench_in with "kelu-indexer-bench-" and the system clock in nanoseconds
// in the temporary-files directory.
Status run_bench(const std::string& media_root, std::ostream& out);

}  // namespace kelu::indexer

// The search command: fuzzy search of an index directory or index root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/indexer/fst.hpp"
#include "kelu/indexer/index_readers.hpp"
#include "kelu/indexer/track.hpp"
#include "kelu/result.hpp"

namespace kelu::indexer {

// The search document labels this many of the smallest matching ordinals.
inline constexpr std::size_t search_result_limit = 25;

// The texts searched for an already normalised query: the query itself, its
// sorted words and its word pairs, sorted bytewise and without repeats.
std::vector<std::string> query_variants(std::string_view normalized_query);

// The key ids of every key within the edit distance of some variant of the
// query, ascending and distinct. Fails with "TooManyStates(10000)" when a
// variant's automaton would need more states than that.
Result<std::vector<std::uint64_t>> fuzzy_key_ids(const FstMap& map,
                                                 std::string_view normalized_query,
                                                 std::uint32_t distance);

// The ordinals that the key ids carry, ascending and distinct; key ids beyond
// the postings carry none.
std::vector<std::uint32_t> ordinals_of_keys(const Postings& postings,
                                            std::span<const std::uint64_t> key_ids);
// The same with the lists read from the file as they are needed.
Result<std::vector<std::uint32_t>> ordinals_of_keys(const PostingsFile& postings,
                                                    std::span<const std::uint64_t> key_ids);

// "artist - title" of the track at position ordinal, or "track #ordinal" when
// there is no track there.
std::string track_label(const std::vector<Track>& tracks, std::uint32_t ordinal);

struct SearchFigures {
    std::string query;  // normalised
    std::uint32_t distance = 0;
    double load_ms = 0;
    double search_ms = 0;
    std::vector<std::uint32_t> ordinals;  // every match, ascending
};

// The search document, each line ended by a line feed.
std::string search_document(const SearchFigures& figures, const std::vector<Track>& tracks);
// The same with the labels of the results shown (the first 25 ordinals) given.
std::string search_document(const SearchFigures& figures, const std::vector<std::string>& labels);

// A manifest larger than this is not looked at.
inline constexpr std::size_t manifest_max_bytes = 1 << 20;

// Whether the loaded files of an index directory belong to one build. A build
// writes manifest.json last; `manifest` is its text as the load read it, none
// when the directory holds none that can be read. The key map must hold one
// key per postings list, with a manifest or without; with one, its counts
// must also be those of the files. Files that disagree (a build
// stopped while it replaced an older index) fail with "index files disagree
// in <dir>: ...". Files of two builds that happen to hold the same counts
// pass. Whether every ordinal names a track is the postings' own check
// (PostingsFile::check_tracks_named), made with or without a manifest.
Status check_index_agrees(const std::string& dir, const std::optional<std::string>& manifest,
                          const FstMap& map, const PostingsFile& postings, std::size_t tracks);

// Searches the index directory (or the generation an index root points to) and
// prints the search document to out; prints nothing when it fails.
Status run_search(const std::string& index, const std::string& query, std::uint32_t distance,
                  std::ostream& out);

}  // namespace kelu::indexer

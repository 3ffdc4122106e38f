// Search keys: short normalised texts (a-z, 0-9 and single inner spaces, at
// least 2 bytes) through which tracks are found, and the map that collects
// them with the ordinals of the tracks that carry them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelu/indexer/key_map.hpp"
#include "kelu/indexer/track.hpp"

namespace kelu::indexer {

// Maximal runs of ASCII letters and digits, lowered, joined by single spaces.
// Every other character (letters outside ASCII too) separates words.
std::string normalize_key_text(std::string_view text);

// The distinct normalised words in ascending byte order, joined by spaces.
std::string sorted_words_key(std::string_view text);

// Every pair of the distinct sorted words ("a b" with a < b), in order; empty
// unless there are 2 to 8 distinct words.
std::vector<std::string> word_pair_keys(std::string_view text);

void add_key(KeyMap& map, std::string_view key, std::uint32_t ordinal);

// One track's keys in their order, repeats and too-short keys included: its
// title; its provider code and the catalog names of that code; artist and
// title in both orders, with the sorted words and word pairs; the normalised
// file stem (which keeps the bracketed code), its sorted words and word pairs.
void for_each_track_key(const Track& track, const std::function<void(std::string_view)>& visit);

// Adds one track's keys under its ordinal (through adder 0 of a map).
void add_track_keys(KeyAdder& adder, const Track& track);
void add_track_keys(KeyMap& map, const Track& track);

// The keys of all tracks, which must be in ordinal order, added on one thread
// per processor thread; the map is not sorted yet.
KeyMap derive_keys(const std::vector<Track>& tracks);

}  // namespace kelu::indexer

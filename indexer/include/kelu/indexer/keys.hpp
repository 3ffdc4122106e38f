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

// The ordered map from key text to the ascending ordinals of its tracks. Keys
// are held once in large text blocks and their ordinals in one shared list, so
// a million-track index stays compact; the order is established on demand.
class KeyMap {
public:
    // Adds the ordinal to the key's list unless it already ends with it; keys
    // shorter than 2 bytes are dropped.
    void add(std::string_view key, std::uint32_t ordinal);

    std::size_t size() const { return slots_.size(); }

    // The keys' slots in ascending byte order of their texts; a key's key id
    // is its position in this list.
    std::vector<std::uint32_t> key_order() const;

    std::string_view key(std::uint32_t slot) const {
        return {slots_[slot].data, slots_[slot].length};
    }

    template <class Visit>
    void for_each_ordinal(std::uint32_t slot, Visit&& visit) const {
        for (std::uint32_t p = slots_[slot].head; p != none; p = postings_[p].next) {
            visit(postings_[p].ordinal);
        }
    }

    // (key, ordinals) in key order: a plain copy for checks and small maps.
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> entries() const;

private:
    static constexpr std::uint32_t none = 0xFFFFFFFF;
    struct Slot {
        const char* data;
        std::uint32_t length;
        std::uint32_t hash;
        std::uint32_t head;
        std::uint32_t tail;
    };
    struct Posting {
        std::uint32_t ordinal;
        std::uint32_t next;
    };
    const char* store_text(std::string_view key);
    void grow_table();

    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t block_used_ = 0;
    std::size_t block_size_ = 0;
    std::vector<Slot> slots_;
    std::vector<Posting> postings_;
    std::vector<std::uint32_t> table_;  // slot + 1 per cell, 0 when empty
};

void add_key(KeyMap& map, std::string_view key, std::uint32_t ordinal);

// One track's keys in their order, repeats and too-short keys included: its
// title; its provider code and the catalog names of that code; artist and
// title in both orders, with the sorted words and word pairs; the normalised
// file stem (which keeps the bracketed code), its sorted words and word pairs.
void for_each_track_key(const Track& track, const std::function<void(std::string_view)>& visit);

// Adds one track's keys under its ordinal.
void add_track_keys(KeyMap& map, const Track& track);

// The keys of all tracks, which must be in ordinal order.
KeyMap derive_keys(const std::vector<Track>& tracks);

}  // namespace kelu::indexer

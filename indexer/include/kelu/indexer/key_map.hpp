// The KeyMap: every search key of an index with the ascending ordinals of the
// tracks that carry it, ordered by the keys' bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelu::indexer {

// Keys are held once, in large text blocks, in a hash table while tracks are
// added; sort() then puts them in byte order and gathers each key's ordinals
// into one shared array. So a million-track index takes a few hundred bytes per
// key rather than a tree node, a string and a vector each.
class KeyMap {
public:
    // Appends the ordinal to the key's list unless the list already ends with
    // it; keys shorter than 2 bytes are dropped.
    void add(std::string_view key, std::uint32_t ordinal);

    // The same for several keys of one track. The table lookups of the batch
    // are started together, so their memory accesses overlap.
    void add_all(std::span<const std::string_view> keys, std::uint32_t ordinal);

    // Room for this many keys and (key, ordinal) pairs before growing.
    void reserve(std::size_t keys, std::size_t postings);

    std::size_t size() const { return slots_.size(); }

    // Orders the keys by their bytes; from then on a key's id is its position.
    // Adding afterwards is allowed and calls for another sort.
    void sort();
    bool sorted() const { return sorted_; }

    // The key and the ordinals of key id `id`; the map must be sorted.
    std::string_view key(std::size_t id) const { return {slots_[id].data, slots_[id].length}; }
    std::span<const std::uint32_t> ordinals(std::size_t id) const {
        return std::span<const std::uint32_t>(ordinals_).subspan(offsets_[id],
                                                                 offsets_[id + 1] - offsets_[id]);
    }

    // (key, ordinals) in key order, sorting first: a plain copy for checks.
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> entries();

private:
    // A key: eight of its bytes as a number while sorting, its text, and while
    // adding the last ordinal added (while sorting, its slot before the sort).
    struct Slot {
        std::uint64_t prefix;
        const char* data;
        std::uint32_t length;
        std::uint32_t mark;
    };
    struct Cell {
        std::uint32_t hash = 0;
        std::uint32_t slot = 0;  // slot + 1, 0 when the cell is empty
    };
    struct Posting {
        std::uint32_t slot;
        std::uint32_t ordinal;
    };

    static void sort_by_bytes(std::span<Slot> slots, std::size_t depth);
    void add_hashed(std::string_view key, std::uint32_t hash, std::uint32_t ordinal);
    const char* store_text(std::string_view key);
    void make_room(std::size_t more_keys);
    void reopen();

    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t block_used_ = 0;
    std::size_t block_size_ = 0;
    std::vector<Slot> slots_;
    std::vector<Cell> table_;              // while adding
    std::vector<Posting> log_;             // while adding: every new (key, ordinal) in order
    std::vector<std::uint64_t> offsets_;   // when sorted: key id -> first ordinal, size + 1
    std::vector<std::uint32_t> ordinals_;  // when sorted
    bool sorted_ = true;                   // an empty map is in order
};

}  // namespace kelu::indexer

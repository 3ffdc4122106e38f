// The KeyMap: every search key of an index with the ordinals of the tracks
// that carry it, ordered by the keys' bytes.
//
// Keys fall into shards by their first two bytes, chosen so that every key of
// a shard sorts before every key of the next shard. Keys are added as records
// (the key, the ordinal) kept by shard, through adders that separate threads
// fill at once; each shard is then put in order on its own, so shards can be
// ordered on many threads and read one after another as the map in key order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelu/platform/growable_bytes.hpp"

namespace kelu::indexer {

// 41 classes of byte (each key character alone, the bytes between them in
// runs); a shard is the first byte's class and, when that class holds one byte
// only, the second byte's class.
inline constexpr std::size_t key_byte_classes = 41;
inline constexpr std::size_t key_shard_count = key_byte_classes * key_byte_classes;
static_assert(key_shard_count <= 65536, "a shard number fits 16 bits");

// The shard of a key of at least 2 bytes. Keys of a lower shard sort first.
std::size_t key_shard(std::string_view key);

// The threads worth sorting shards of this many records on: one for a small
// map, at most one per processor thread.
std::size_t key_sort_threads(std::uint64_t records);

// One adder's records, kept by shard in the order they were added. Records
// live in blocks carved from large pieces of memory of the adder's own (with
// huge pages once they are large), so adding allocates rarely and every
// record stays where it was written until the adder goes.
class KeyAdder {
public:
    KeyAdder();
    KeyAdder(const KeyAdder&) = delete;
    KeyAdder& operator=(const KeyAdder&) = delete;
    ~KeyAdder();

    // Adds (key, ordinal); keys shorter than 2 bytes are dropped.
    void add(std::string_view key, std::uint32_t ordinal);
    // The same for several keys of one ordinal; a key repeated among them is
    // added once, as adding it again could change nothing.
    void add_all(std::span<const std::string_view> keys, std::uint32_t ordinal);

    // Calls visit(key, ordinal) for each record of the shard, in the order of adding.
    template <class Visit>
    void for_each_record(std::size_t shard, Visit&& visit) const;
    std::uint64_t records(std::size_t shard) const { return chains_[shard].records; }
    // The shards that hold records, in the order they got their first one.
    std::span<const std::uint16_t> used_shards() const { return used_; }

    // Drops every record.
    void clear();

private:
    struct Block {
        Block* next;
        std::uint32_t used;
        std::uint32_t capacity;
        char* bytes() { return reinterpret_cast<char*>(this + 1); }
        const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
    };
    struct Chain {
        Block* first = nullptr;
        Block* last = nullptr;
        std::uint32_t previous_ordinal = 0;
        std::uint64_t records = 0;
    };
    char* room_for(Chain& chain, std::size_t bytes);
    Block* new_block(std::size_t capacity);

    std::array<Chain, key_shard_count> chains_;
    std::vector<std::uint16_t> used_;
    // Pieces of memory that never grow once made, so blocks keep their place.
    std::vector<GrowableBytes> memory_;
    std::size_t memory_used_ = 0;  // of memory_.back()
};

// The keys of one shard in byte order, each with its list of ordinals.
struct SortedKeyShard {
    std::string text;                     // the keys one after another
    std::vector<std::uint64_t> key_ends;  // key i ends at key_ends[i] in text
    std::vector<std::uint32_t> ordinals;  // the lists one after another
    std::vector<std::uint64_t> list_ends;

    std::size_t size() const { return key_ends.size(); }
    std::string_view key(std::size_t i) const {
        const std::uint64_t begin = i == 0 ? 0 : key_ends[i - 1];
        return std::string_view(text).substr(begin, key_ends[i] - begin);
    }
    std::span<const std::uint32_t> ordinals_of(std::size_t i) const {
        const std::uint64_t begin = i == 0 ? 0 : list_ends[i - 1];
        return std::span<const std::uint32_t>(ordinals).subspan(begin, list_ends[i] - begin);
    }
};

class KeyMap {
public:
    // A map with this many adders (at least one).
    explicit KeyMap(std::size_t adders = 1);
    KeyMap(KeyMap&&) noexcept = default;
    KeyMap& operator=(KeyMap&&) noexcept = default;

    // Adder i, for one thread at a time; taking it marks the map unsorted, so
    // adders are taken before the threads that fill them start. A key's
    // ordinals are listed adder by adder, each adder's in the order of adding,
    // and an ordinal is not listed again right after itself: so adders that
    // take consecutive ranges of tracks in order make the map that one adder
    // taking every track makes.
    KeyAdder& adder(std::size_t i) {
        sorted_ = false;
        return *adders_[i];
    }

    // Through adder 0. Adding after a sort is allowed and calls for another sort.
    void add(std::string_view key, std::uint32_t ordinal);
    void add_all(std::span<const std::string_view> keys, std::uint32_t ordinal);

    // The records added to shard s so far (each adder's, not yet sorted).
    std::uint64_t records(std::size_t s) const {
        std::uint64_t count = 0;
        for (const auto& adder : adders_) count += adder->records(s);
        return count;
    }

    // Puts shard s in order from what was added to it (after what an earlier
    // sort ordered) and hands it out; the map keeps nothing of it. Shards may
    // be taken on separate threads at once, each shard once; the map is left
    // for nothing but being dropped.
    SortedKeyShard take_sorted_shard(std::size_t s);

    // Gives the ordinals added the numbers they stand for: ordinal n becomes
    // numbers[n], and a record of an ordinal numbered `unnumbered` (or of one
    // beyond the numbers) is dropped. Each key's list then holds the numbers in ascending order,
    // whatever the order of adding, so adders may be filled in any order as
    // long as each ordinal's keys are added once. Called at most once, before
    // the map is sorted or a shard is taken.
    static constexpr std::uint32_t unnumbered = UINT32_MAX;
    void renumber(std::vector<std::uint32_t> numbers) { numbers_ = std::move(numbers); }

    // Orders every shard and keeps them: from then on a key's id is its position.
    void sort();
    bool sorted() const { return sorted_; }

    // The number of distinct keys, sorting first.
    std::size_t size();
    // The key and the ordinals of key id `id`; the map must be sorted.
    std::string_view key(std::size_t id) const;
    std::span<const std::uint32_t> ordinals(std::size_t id) const;

    // (key, ordinals) in key order, sorting first: a plain copy for checks.
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> entries();

private:
    struct Sorted {
        std::size_t shard;
        SortedKeyShard keys;
    };
    std::pair<std::size_t, std::size_t> locate(std::size_t id) const;

    std::vector<std::unique_ptr<KeyAdder>> adders_;
    std::vector<std::uint32_t> numbers_;  // of the ordinals added, when renumbered
    // What the last sort ordered: the shards that hold keys, in order.
    std::vector<Sorted> sorted_shards_;
    std::vector<std::uint64_t> first_ids_;  // the first key id of each of them, and the size
    bool sorted_ = true;                    // an empty map is in order
};

// A record: the key's length and bytes, then its ordinal as the zigzag
// difference from the chain's previous one, both as base-128 numbers.
namespace key_records {

inline const char* read_number(const char* p, std::uint64_t& value) {
    value = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*p++);
        value |= std::uint64_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80u) == 0) return p;
    }
}

inline std::uint32_t undo_zigzag(std::uint32_t previous, std::uint64_t difference) {
    const auto magnitude = static_cast<std::uint32_t>(difference >> 1);
    return (difference & 1) != 0 ? previous - magnitude - 1 : previous + magnitude;
}

}  // namespace key_records

template <class Visit>
void KeyAdder::for_each_record(std::size_t shard, Visit&& visit) const {
    std::uint32_t ordinal = 0;
    for (const Block* block = chains_[shard].first; block != nullptr; block = block->next) {
        const char* p = block->bytes();
        const char* const end = p + block->used;
        while (p < end) {
            std::uint64_t length = 0;
            std::uint64_t difference = 0;
            p = key_records::read_number(p, length);
            const std::string_view key(p, static_cast<std::size_t>(length));
            p = key_records::read_number(p + length, difference);
            ordinal = key_records::undo_zigzag(ordinal, difference);
            visit(key, ordinal);
        }
    }
}

}  // namespace kelu::indexer

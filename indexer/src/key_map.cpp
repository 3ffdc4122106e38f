#include "kelu/indexer/key_map.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

namespace kelu::indexer {
namespace {

constexpr std::size_t first_block_size = 1 << 16;
constexpr std::size_t largest_block_size = 1 << 24;
constexpr std::size_t most_keys_per_batch = 128;

std::uint32_t hash_key(std::string_view key) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
}

// The eight bytes of a key from `depth` on, big-endian and zero-padded.
std::uint64_t prefix_of(std::string_view key, std::size_t depth = 0) {
    key.remove_prefix(std::min(depth, key.size()));
    std::uint64_t prefix = 0;
    for (std::size_t b = 0; b < 8; ++b) {
        prefix = (prefix << 8) | (b < key.size() ? static_cast<unsigned char>(key[b]) : 0u);
    }
    return prefix;
}

}  // namespace

// Orders keys whose first `depth` bytes are equal by their next eight bytes
// (held in each slot), then each run of equal prefixes by the eight after.
// Keys hold no NUL byte, so the zero padding ranks a key that ends inside the
// eight bytes before every longer key it begins, and two distinct keys never
// tie for good. Comparing cached numbers keeps the sort away from the texts
// scattered over memory.
void KeyMap::sort_by_bytes(std::span<Slot> slots, std::size_t depth) {
    std::sort(slots.begin(), slots.end(),
              [](const Slot& a, const Slot& b) { return a.prefix < b.prefix; });
    for (std::size_t begin = 0; begin < slots.size();) {
        std::size_t end = begin + 1;
        while (end < slots.size() && slots[end].prefix == slots[begin].prefix) ++end;
        if (end - begin > 1) {
            const std::span<Slot> run = slots.subspan(begin, end - begin);
            for (Slot& s : run) s.prefix = prefix_of({s.data, s.length}, depth + 8);
            sort_by_bytes(run, depth + 8);
        }
        begin = end;
    }
}

const char* KeyMap::store_text(std::string_view key) {
    if (blocks_.empty() || block_size_ - block_used_ < key.size()) {
        block_size_ = std::max(
            std::min(std::max(block_size_ * 2, first_block_size), largest_block_size), key.size());
        blocks_.push_back(std::make_unique<char[]>(block_size_));
        block_used_ = 0;
    }
    char* data = blocks_.back().get() + block_used_;
    std::memcpy(data, key.data(), key.size());
    block_used_ += key.size();
    return data;
}

void KeyMap::reserve(std::size_t keys, std::size_t postings) {
    slots_.reserve(keys);
    log_.reserve(postings);
}

// Keeps the table at most 70% full for the keys to come.
void KeyMap::make_room(std::size_t more_keys) {
    if (sorted_ && !slots_.empty()) reopen();
    sorted_ = false;
    const std::size_t wanted = slots_.size() + more_keys;
    if (wanted * 10 <= table_.size() * 7) return;
    std::size_t cells = table_.empty() ? 1024 : table_.size();
    while (wanted * 10 > cells * 7) cells *= 2;
    std::vector<Cell> table(cells);
    const std::size_t mask = cells - 1;
    const auto place = [&](std::uint32_t hash, std::uint32_t slot_plus_one) {
        std::size_t cell = hash & mask;
        while (table[cell].slot != 0) cell = (cell + 1) & mask;
        table[cell] = {hash, slot_plus_one};
    };
    if (table_.empty()) {  // after a sort: hash the keys again
        for (std::uint32_t slot = 0; slot < slots_.size(); ++slot) {
            place(hash_key(key(slot)), slot + 1);
        }
    } else {
        for (const Cell& c : table_) {
            if (c.slot != 0) place(c.hash, c.slot);
        }
    }
    table_ = std::move(table);
}

void KeyMap::add_hashed(std::string_view key, std::uint32_t hash, std::uint32_t ordinal) {
    const std::size_t mask = table_.size() - 1;
    std::size_t cell = hash & mask;
    for (; table_[cell].slot != 0; cell = (cell + 1) & mask) {
        if (table_[cell].hash != hash) continue;
        const std::uint32_t slot = table_[cell].slot - 1;
        Slot& s = slots_[slot];
        if (std::string_view(s.data, s.length) != key) continue;
        if (s.mark != ordinal) {
            s.mark = ordinal;
            log_.push_back({slot, ordinal});
        }
        return;
    }
    const auto slot = static_cast<std::uint32_t>(slots_.size());
    table_[cell] = {hash, slot + 1};
    slots_.push_back(
        {prefix_of(key), store_text(key), static_cast<std::uint32_t>(key.size()), ordinal});
    log_.push_back({slot, ordinal});
}

void KeyMap::add(std::string_view key, std::uint32_t ordinal) {
    if (key.size() < 2) return;
    make_room(1);
    add_hashed(key, hash_key(key), ordinal);
}

void KeyMap::add_all(std::span<const std::string_view> keys, std::uint32_t ordinal) {
    while (keys.size() > most_keys_per_batch) {
        add_all(keys.first(most_keys_per_batch), ordinal);
        keys = keys.subspan(most_keys_per_batch);
    }
    make_room(keys.size());
    std::uint32_t hashes[most_keys_per_batch];
    const std::size_t mask = table_.size() - 1;
    // Start every lookup's memory accesses before waiting on any: the table
    // cells, then the candidate keys' slots, then their texts.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        hashes[i] = hash_key(keys[i]);
        __builtin_prefetch(&table_[hashes[i] & mask]);
    }
    std::uint32_t candidates[most_keys_per_batch];
    for (std::size_t i = 0; i < keys.size(); ++i) {
        candidates[i] = 0;
        for (std::size_t cell = hashes[i] & mask; table_[cell].slot != 0;
             cell = (cell + 1) & mask) {
            if (table_[cell].hash == hashes[i]) {
                candidates[i] = table_[cell].slot;
                __builtin_prefetch(&slots_[candidates[i] - 1]);
                break;
            }
        }
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (candidates[i] != 0) __builtin_prefetch(slots_[candidates[i] - 1].data);
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].size() >= 2) add_hashed(keys[i], hashes[i], ordinal);
    }
}

void KeyMap::sort() {
    if (sorted_) return;
    std::vector<Cell>().swap(table_);
    for (std::uint32_t slot = 0; slot < slots_.size(); ++slot) {
        slots_[slot].mark = slot;
        slots_[slot].prefix = prefix_of(key(slot));
    }
    sort_by_bytes(slots_, 0);

    // Gather the ordinals key by key. The log is in the order of adding, so
    // each key's ordinals keep their order.
    std::vector<std::uint32_t> id_of(slots_.size());
    for (std::uint32_t id = 0; id < slots_.size(); ++id) id_of[slots_[id].mark] = id;
    offsets_.assign(slots_.size() + 1, 0);
    for (const Posting& p : log_) ++offsets_[id_of[p.slot] + 1];
    for (std::size_t id = 1; id < offsets_.size(); ++id) offsets_[id] += offsets_[id - 1];
    ordinals_.resize(log_.size());
    for (const Posting& p : log_) ordinals_[offsets_[id_of[p.slot]]++] = p.ordinal;
    // Each offset now points at the next key's start: shift them back by one.
    for (std::size_t id = offsets_.size() - 1; id > 0; --id) offsets_[id] = offsets_[id - 1];
    offsets_[0] = 0;
    std::vector<Posting>().swap(log_);
    sorted_ = true;
}

// Back to the adding form: the log rebuilt from the gathered ordinals, and the
// table from the keys (by make_room).
void KeyMap::reopen() {
    log_.clear();
    log_.reserve(ordinals_.size());
    for (std::uint32_t id = 0; id < slots_.size(); ++id) {
        for (const std::uint32_t ordinal : ordinals(id)) log_.push_back({id, ordinal});
        slots_[id].mark = ordinals(id).back();
    }
    std::vector<std::uint64_t>().swap(offsets_);
    std::vector<std::uint32_t>().swap(ordinals_);
    sorted_ = false;
}

std::vector<std::pair<std::string, std::vector<std::uint32_t>>> KeyMap::entries() {
    sort();
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> out;
    for (std::size_t id = 0; id < size(); ++id) {
        const auto list = ordinals(id);
        out.emplace_back(std::string(key(id)),
                         std::vector<std::uint32_t>(list.begin(), list.end()));
    }
    return out;
}

}  // namespace kelu::indexer

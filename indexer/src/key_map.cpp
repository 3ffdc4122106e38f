#include "kelu/indexer/key_map.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "kelu/platform/worker_pool.hpp"

namespace kelu::indexer {
namespace {

// The characters keys are made of; each is a byte class of its own.
constexpr bool is_key_byte(int byte) {
    return byte == ' ' || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z');
}

// The class of each byte: each key character a class of its own, every run of
// other bytes between them one class. Classes rise with the byte.
constexpr std::array<std::uint8_t, 256> byte_classes = [] {
    std::array<std::uint8_t, 256> classes{};
    std::uint8_t next = 0;
    for (int b = 1; b < 256; ++b) {
        if (is_key_byte(b) || is_key_byte(b - 1)) ++next;
        classes[static_cast<std::size_t>(b)] = next;
    }
    return classes;
}();
static_assert(byte_classes[255] + 1 == key_byte_classes);

// A record's numbers take at most this many bytes each.
constexpr std::size_t most_number_bytes = 10;
// Blocks of a chain start small, for the many shards a small map barely uses,
// and grow to this size; records never straddle two blocks.
constexpr std::size_t first_block_size = 256;
constexpr std::size_t largest_block_size = 4096;
// The adder's memory comes in pieces that grow from the first to the largest.
constexpr std::size_t first_memory_size = 64 << 10;
constexpr std::size_t largest_memory_size = 16 << 20;

char* write_number(char* p, std::uint64_t value) {
    while (value >= 0x80) {
        *p++ = static_cast<char>(value | 0x80);
        value >>= 7;
    }
    *p++ = static_cast<char>(value);
    return p;
}

std::uint64_t zigzag(std::uint32_t previous, std::uint32_t ordinal) {
    return ordinal >= previous ? std::uint64_t{ordinal - previous} << 1
                               : (std::uint64_t{previous - ordinal - 1} << 1) | 1;
}

std::uint64_t load_word(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

std::uint64_t load_half(const char* p) {
    std::uint32_t half;
    std::memcpy(&half, p, 4);
    return half;
}

// Keys are short: eight bytes at a time, each word mixed in by a multiply, the
// last bytes read as one word that may overlap the one before (the length is
// mixed in too), then the whole mixed once more so that every bit of the key
// reaches the low bits the tables use.
std::uint32_t hash_key(std::string_view key) {
    const char* const p = key.data();
    const std::size_t n = key.size();
    std::uint64_t h = n * 0x9E3779B97F4A7C15ULL;
    std::uint64_t last = 0;
    if (n >= 8) {
        for (std::size_t at = 0; at + 8 < n; at += 8)
            h = (h ^ load_word(p + at)) * 0xBF58476D1CE4E5B9ULL;
        last = load_word(p + n - 8);
    } else if (n >= 4) {
        last = load_half(p) | load_half(p + n - 4) << 32;
    } else if (n > 0) {
        last = std::uint64_t{static_cast<unsigned char>(p[0])} |
               std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
               std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16;
    }
    h = (h ^ last) * 0x94D049BB133111EBULL;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ULL;
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// The eight bytes of a key from `depth` on, big-endian and zero-padded.
std::uint64_t prefix_of(std::string_view key, std::size_t depth) {
    key.remove_prefix(std::min(depth, key.size()));
    std::uint64_t prefix = 0;
    for (std::size_t b = 0; b < 8; ++b) {
        prefix = (prefix << 8) | (b < key.size() ? static_cast<unsigned char>(key[b]) : 0u);
    }
    return prefix;
}

// The distinct keys of one shard with their ordinals, gathered in the order of
// adding and then put in byte order.
class ShardGatherer {
public:
    explicit ShardGatherer(std::uint64_t records) {
        slots_.reserve(records);
        log_.reserve(records);
    }
    void add(std::string_view key, std::uint32_t ordinal);
    // The shard; each list is put in ascending order when order_lists is set,
    // else it keeps the order of adding.
    SortedKeyShard sorted(bool order_lists) &&;

private:
    // A key: eight of its bytes as a number while sorting, its text, and while
    // adding the last ordinal added (while sorting, its slot before the sort).
    struct Slot {
        std::uint64_t prefix;
        const char* data;
        std::uint32_t length;
        std::uint32_t mark;
        std::string_view key() const { return {data, length}; }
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
    void grow_table();

    std::vector<Cell> table_ = std::vector<Cell>(256);
    std::vector<Slot> slots_;
    std::vector<Posting> log_;
};

void ShardGatherer::grow_table() {
    std::vector<Cell> table(table_.size() * 2);
    const std::size_t mask = table.size() - 1;
    for (const Cell& c : table_) {
        if (c.slot == 0) continue;
        std::size_t cell = c.hash & mask;
        while (table[cell].slot != 0) cell = (cell + 1) & mask;
        table[cell] = c;
    }
    table_ = std::move(table);
}

void ShardGatherer::add(std::string_view key, std::uint32_t ordinal) {
    const std::uint32_t hash = hash_key(key);
    const std::size_t mask = table_.size() - 1;
    std::size_t cell = hash & mask;
    for (; table_[cell].slot != 0; cell = (cell + 1) & mask) {
        if (table_[cell].hash != hash) continue;
        const std::uint32_t slot = table_[cell].slot - 1;
        Slot& s = slots_[slot];
        if (s.key() != key) continue;
        if (s.mark != ordinal) {
            s.mark = ordinal;
            log_.push_back({slot, ordinal});
        }
        return;
    }
    // Slot numbers are 32-bit; a shard of more keys would not fit in memory anyway.
    if (slots_.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
        throw std::length_error("key map shard");
    const auto slot = static_cast<std::uint32_t>(slots_.size());
    table_[cell] = {hash, slot + 1};
    slots_.push_back({0, key.data(), static_cast<std::uint32_t>(key.size()), ordinal});
    log_.push_back({slot, ordinal});
    if (slots_.size() * 10 > table_.size() * 7) grow_table();
}

// Orders keys whose first `depth` bytes are equal by their next eight bytes
// (held in each slot), then each run of equal prefixes by the eight after. A
// run where a key ends inside those eight bytes is ordered by the keys' whole
// bytes, as the zero padding cannot tell a key's end from a NUL byte.
// Comparing cached numbers keeps the sort away from the texts scattered over
// memory.
void ShardGatherer::sort_by_bytes(std::span<Slot> slots, std::size_t depth) {
    std::sort(slots.begin(), slots.end(),
              [](const Slot& a, const Slot& b) { return a.prefix < b.prefix; });
    for (std::size_t begin = 0; begin < slots.size();) {
        std::size_t end = begin + 1;
        while (end < slots.size() && slots[end].prefix == slots[begin].prefix) ++end;
        const std::span<Slot> run = slots.subspan(begin, end - begin);
        begin = end;
        if (run.size() < 2) continue;
        const bool all_longer = std::all_of(run.begin(), run.end(),
                                            [&](const Slot& s) { return s.length > depth + 8; });
        if (!all_longer) {
            std::sort(run.begin(), run.end(),
                      [](const Slot& a, const Slot& b) { return a.key() < b.key(); });
            continue;
        }
        for (Slot& s : run) s.prefix = prefix_of(s.key(), depth + 8);
        sort_by_bytes(run, depth + 8);
    }
}

SortedKeyShard ShardGatherer::sorted(bool order_lists) && {
    std::vector<Cell>().swap(table_);
    for (std::uint32_t slot = 0; slot < slots_.size(); ++slot) {
        slots_[slot].mark = slot;
        slots_[slot].prefix = prefix_of(slots_[slot].key(), 0);
    }
    sort_by_bytes(slots_, 0);

    SortedKeyShard shard;
    std::vector<std::uint32_t> id_of(slots_.size());
    std::uint64_t text_size = 0;
    for (std::uint32_t id = 0; id < slots_.size(); ++id) {
        id_of[slots_[id].mark] = id;
        text_size += slots_[id].length;
    }
    shard.text.reserve(text_size);
    shard.key_ends.reserve(slots_.size());
    for (const Slot& s : slots_) {
        shard.text.append(s.key());
        shard.key_ends.push_back(shard.text.size());
    }

    // The ordinals key by key, by counting: the log is in the order of
    // adding, so each key's ordinals keep their order.
    shard.list_ends.assign(slots_.size(), 0);
    for (const Posting& p : log_) ++shard.list_ends[id_of[p.slot]];
    std::uint64_t end = 0;
    for (std::uint64_t& list_end : shard.list_ends) list_end = end += list_end;
    shard.ordinals.resize(log_.size());
    std::vector<std::uint64_t> next(slots_.size());
    for (std::size_t id = 1; id < next.size(); ++id) next[id] = shard.list_ends[id - 1];
    for (const Posting& p : log_) shard.ordinals[next[id_of[p.slot]]++] = p.ordinal;
    if (order_lists) {
        for (std::size_t id = 0; id < next.size(); ++id) {
            const auto begin = shard.ordinals.begin() +
                               static_cast<std::ptrdiff_t>(id == 0 ? 0 : shard.list_ends[id - 1]);
            const auto end = shard.ordinals.begin() + static_cast<std::ptrdiff_t>(next[id]);
            if (!std::is_sorted(begin, end)) std::sort(begin, end);
        }
    }
    return shard;
}

}  // namespace

std::size_t key_sort_threads(std::uint64_t records) {
    // A thread for each this many records: waking one costs more than
    // sorting a few small shards.
    constexpr std::uint64_t records_per_thread = 1 << 16;
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(records / records_per_thread, 1, processor_count()));
}

std::size_t key_shard(std::string_view key) {
    const auto first = static_cast<std::uint8_t>(key[0]);
    const std::size_t second =
        is_key_byte(first) ? byte_classes[static_cast<std::uint8_t>(key[1])] : 0;
    return byte_classes[first] * key_byte_classes + second;
}

KeyAdder::KeyAdder() = default;
KeyAdder::~KeyAdder() = default;

KeyAdder::Block* KeyAdder::new_block(std::size_t capacity) {
    const std::size_t bytes = (sizeof(Block) + capacity + 7) / 8 * 8;
    if (memory_.empty() || memory_.back().capacity() - memory_used_ < bytes) {
        const std::size_t previous = memory_.empty() ? 0 : memory_.back().capacity();
        memory_.emplace_back().reserve(
            std::max(std::clamp(previous * 2, first_memory_size, largest_memory_size), bytes));
        memory_used_ = 0;
    }
    auto* block = new (memory_.back().data() + memory_used_) Block{nullptr, 0, 0};
    block->capacity = static_cast<std::uint32_t>(bytes - sizeof(Block));
    memory_used_ += bytes;
    return block;
}

char* KeyAdder::room_for(Chain& chain, std::size_t bytes) {
    Block* last = chain.last;
    if (last == nullptr || last->capacity - last->used < bytes) {
        const std::size_t grown =
            last == nullptr ? first_block_size
                            : std::min(2 * (last->capacity + sizeof(Block)), largest_block_size);
        Block* block = new_block(std::max(grown - sizeof(Block), bytes));
        if (last == nullptr) {
            chain.first = block;
        } else {
            last->next = block;
        }
        chain.last = last = block;
    }
    return last->bytes() + last->used;
}

void KeyAdder::clear() {
    for (const std::uint16_t shard : used_) chains_[shard] = Chain();
    used_.clear();
    memory_.clear();
    memory_used_ = 0;
}

void KeyAdder::add(std::string_view key, std::uint32_t ordinal) {
    if (key.size() < 2) return;
    const std::size_t shard = key_shard(key);
    Chain& chain = chains_[shard];
    if (chain.records == 0) used_.push_back(static_cast<std::uint16_t>(shard));
    char* const start = room_for(chain, key.size() + 2 * most_number_bytes);
    char* p = write_number(start, key.size());
    std::memcpy(p, key.data(), key.size());
    p = write_number(p + key.size(), zigzag(chain.previous_ordinal, ordinal));
    chain.last->used += static_cast<std::uint32_t>(p - start);
    chain.previous_ordinal = ordinal;
    ++chain.records;
}

void KeyAdder::add_all(std::span<const std::string_view> keys, std::uint32_t ordinal) {
    // The keys seen so far in the batch, by hash, in a table at most half full.
    thread_local std::vector<std::uint32_t> seen;  // position in keys + 1, 0 when empty
    seen.assign(std::bit_ceil(std::max<std::size_t>(16, 2 * keys.size())), 0);
    const std::size_t mask = seen.size() - 1;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string_view key = keys[i];
        if (key.size() < 2) continue;
        std::size_t cell = hash_key(key) & mask;
        bool repeated = false;
        for (; seen[cell] != 0 && !repeated; cell = (cell + 1) & mask)
            repeated = keys[seen[cell] - 1] == key;
        if (repeated) continue;
        seen[cell] = static_cast<std::uint32_t>(i + 1);
        add(key, ordinal);
    }
}

KeyMap::KeyMap(std::size_t adders) {
    for (std::size_t i = 0; i < std::max<std::size_t>(adders, 1); ++i)
        adders_.push_back(std::make_unique<KeyAdder>());
}

void KeyMap::add(std::string_view key, std::uint32_t ordinal) {
    sorted_ = false;
    adders_[0]->add(key, ordinal);
}

void KeyMap::add_all(std::span<const std::string_view> keys, std::uint32_t ordinal) {
    sorted_ = false;
    adders_[0]->add_all(keys, ordinal);
}

SortedKeyShard KeyMap::take_sorted_shard(std::size_t s) {
    SortedKeyShard before;
    const auto earlier =
        std::lower_bound(sorted_shards_.begin(), sorted_shards_.end(), s,
                         [](const Sorted& a, std::size_t b) { return a.shard < b; });
    if (earlier != sorted_shards_.end() && earlier->shard == s) before = std::move(earlier->keys);
    const std::uint64_t added = records(s);
    if (added == 0) return before;
    ShardGatherer gatherer(added + before.ordinals.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        for (const std::uint32_t ordinal : before.ordinals_of(i))
            gatherer.add(before.key(i), ordinal);
    }
    if (numbers_.empty()) {
        for (const auto& adder : adders_) {
            adder->for_each_record(s, [&](std::string_view key, std::uint32_t ordinal) {
                gatherer.add(key, ordinal);
            });
        }
        return std::move(gatherer).sorted(false);
    }
    for (const auto& adder : adders_) {
        adder->for_each_record(s, [&](std::string_view key, std::uint32_t ordinal) {
            const std::uint32_t number = ordinal < numbers_.size() ? numbers_[ordinal] : unnumbered;
            if (number != unnumbered) gatherer.add(key, number);
        });
    }
    return std::move(gatherer).sorted(true);
}

void KeyMap::sort() {
    if (sorted_) return;
    // Only the shards that hold keys: most of them hold none.
    std::vector<std::size_t> shards;
    for (const Sorted& earlier : sorted_shards_) shards.push_back(earlier.shard);
    std::uint64_t records = 0;
    for (const auto& adder : adders_) {
        for (const std::uint16_t shard : adder->used_shards()) {
            shards.push_back(shard);
            records += adder->records(shard);
        }
    }
    std::sort(shards.begin(), shards.end());
    shards.erase(std::unique(shards.begin(), shards.end()), shards.end());
    std::vector<Sorted> sorted(shards.size());
    const auto sort_one = [&](std::size_t i) {
        sorted[i] = {shards[i], take_sorted_shard(shards[i])};
    };
    if (const std::size_t threads = key_sort_threads(records); threads == 1) {
        for (std::size_t i = 0; i < shards.size(); ++i) sort_one(i);
    } else {
        WorkerPool pool(threads, shards.size());
        for (std::size_t i = 0; i < shards.size(); ++i) pool.submit([&, i] { sort_one(i); });
        pool.wait();
    }
    sorted_shards_ = std::move(sorted);
    first_ids_.assign(1, 0);
    for (const Sorted& shard : sorted_shards_)
        first_ids_.push_back(first_ids_.back() + shard.keys.size());
    // What was added is in the shards now.
    for (auto& adder : adders_) adder->clear();
    sorted_ = true;
}

std::size_t KeyMap::size() {
    sort();
    return first_ids_.empty() ? 0 : first_ids_.back();
}

std::pair<std::size_t, std::size_t> KeyMap::locate(std::size_t id) const {
    const auto after = std::upper_bound(first_ids_.begin(), first_ids_.end(), id);
    const auto shard = static_cast<std::size_t>(after - first_ids_.begin()) - 1;
    return {shard, id - first_ids_[shard]};
}

std::string_view KeyMap::key(std::size_t id) const {
    const auto [shard, i] = locate(id);
    return sorted_shards_[shard].keys.key(i);
}

std::span<const std::uint32_t> KeyMap::ordinals(std::size_t id) const {
    const auto [shard, i] = locate(id);
    return sorted_shards_[shard].keys.ordinals_of(i);
}

std::vector<std::pair<std::string, std::vector<std::uint32_t>>> KeyMap::entries() {
    sort();
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> out;
    for (const Sorted& sorted : sorted_shards_) {
        const SortedKeyShard& shard = sorted.keys;
        for (std::size_t i = 0; i < shard.size(); ++i) {
            const auto list = shard.ordinals_of(i);
            out.emplace_back(std::string(shard.key(i)),
                             std::vector<std::uint32_t>(list.begin(), list.end()));
        }
    }
    return out;
}

}  // namespace kelu::indexer

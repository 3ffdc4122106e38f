// Finding an object's member by key, shared by the reader (repeated keys) and
// the comparisons (members in any order). The ordered object's own lookup is a
// linear search, which would make reading or comparing a large object
// quadratic in its member count.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "kelu/json_value.hpp"

namespace kelu::json_detail {

using ObjectMembers = JsonValue::object_t;
using ArrayElements = JsonValue::array_t;

// Objects up to this size are searched member by member; larger ones get a
// hash index.
inline constexpr std::size_t linear_search_limit = 8;

// The key of member i of a random-access sequence of (key, value) members.
template <class Members>
auto member_key_at(const Members& members) {
    return [&members](std::size_t i) -> std::string_view {
        return (members.begin() + static_cast<std::ptrdiff_t>(i))->first;
    };
}

// The members 0..count-1 of some member sequence, found by key; key_at(i)
// gives the key of member i. Small sequences are searched one by one; once a
// sequence is larger than linear_search_limit, cover() keeps an open-addressing
// hash index over its keys. Each slot keeps 32 bits of its key's hash beside
// the position, so a probe rarely has to look at a member's key and growing
// never does.
class MemberIndex {
public:
    // Takes in the members from the last one covered up to count - 1, whose
    // keys must all differ; nothing while count is small enough to search.
    template <class KeyAt>
    void cover(std::size_t count, const KeyAt& key_at) {
        if (count <= linear_search_limit) return;
        while (count_ < count) {
            if ((count_ + 1) * 2 > slots_.size()) grow();
            place(Slot{hash_of(key_at(count_))} << 32 | (count_ + 1));
            ++count_;
        }
    }

    // The position of the member named `key` among the first count members,
    // all covered.
    template <class KeyAt>
    std::optional<std::size_t> find(std::string_view key, std::size_t count,
                                    const KeyAt& key_at) const {
        if (count <= linear_search_limit) {
            for (std::size_t i = 0; i < count; ++i)
                if (key_at(i) == key) return i;
            return std::nullopt;
        }
        if (slots_.empty()) return std::nullopt;
        const std::uint32_t hash = hash_of(key);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const Slot entry = slots_[slot];
            if (entry == 0) return std::nullopt;
            const std::size_t position = (entry & 0xFFFF'FFFF) - 1;
            if (entry >> 32 == hash && key_at(position) == key) return position;
        }
    }

    void clear() {
        slots_.clear();
        count_ = 0;
    }

private:
    // Hash bits << 32 | member position + 1; 0 marks a free slot. Objects stay
    // far below 2^32 members, as each member takes dozens of bytes.
    using Slot = std::uint64_t;

    static std::uint32_t hash_of(std::string_view key) {
        const std::size_t hash = std::hash<std::string_view>{}(key);
        return static_cast<std::uint32_t>(hash ^ (hash >> 32));
    }

    void grow() {
        std::vector<Slot> old(std::max<std::size_t>(32, slots_.size() * 2), 0);
        old.swap(slots_);
        for (const Slot entry : old)
            if (entry != 0) place(entry);
    }

    void place(Slot entry) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = (entry >> 32) & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = entry;
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

}  // namespace kelu::json_detail

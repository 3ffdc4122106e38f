#include "kelu/indexer/fst_automaton.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace kelu::indexer {

namespace {

kelu::Error too_many_states() {
    return kelu::Error{"TooManyStates(" + std::to_string(levenshtein_state_limit) + ")",
                       kelu::ErrorKind::Described};
}

// One class per distinct byte of the text, in ascending byte order, and a last
// class for every other byte. Returns the byte of each class; the last has none.
std::vector<int> classify_bytes(std::string_view text, FstAutomaton& automaton) {
    std::array<bool, 256> present{};
    for (char c : text) present[static_cast<std::uint8_t>(c)] = true;
    std::vector<int> class_bytes;
    for (int byte = 0; byte < 256; ++byte)
        if (present[byte]) class_bytes.push_back(byte);
    const auto other = static_cast<std::uint16_t>(class_bytes.size());
    automaton.byte_class.fill(other);
    for (std::size_t i = 0; i < class_bytes.size(); ++i)
        automaton.byte_class[class_bytes[i]] = static_cast<std::uint16_t>(i);
    automaton.class_count = other + 1u;
    class_bytes.push_back(-1);
    return class_bytes;
}

// The states of the Levenshtein automaton are the live rows of the edit-distance
// table between the text read so far and the query: row[j] is the distance to the
// query's first j bytes, capped at distance + 1. Every entry that is at most the
// distance lies within 2 * distance + 1 places of the row's first such entry, so a
// row is stored as that first place followed by a window of values from there;
// places outside the window hold the cap.
class LevenshteinRows {
public:
    LevenshteinRows(std::string_view query, std::uint32_t distance)
        : query_(query),
          distance_(distance),
          cap_(distance + 1),
          width_(std::min<std::size_t>(2 * std::size_t{distance} + 1, query.size() + 1)) {}

    std::u16string start_row() const {
        std::u16string row(1 + width_, 0);
        for (std::size_t j = 0; j < width_; ++j)
            row[1 + j] = static_cast<char16_t>(std::min<std::size_t>(j, cap_));
        return row;
    }

    // The row after one more byte (-1 for a byte outside the query), or an empty
    // row when no entry stays within the distance.
    std::u16string advance(const std::u16string& row, int byte) {
        const std::size_t n = query_.size();
        const std::size_t start = row[0];
        const std::size_t last = std::min(n, start + 2 * std::size_t{distance_} + 1);
        auto old_at = [&](std::size_t j) -> std::uint32_t {
            return j >= start && j - start < width_ && j <= n ? row[1 + j - start] : cap_;
        };
        scratch_.clear();
        std::uint32_t before = cap_;  // the new entry one place to the left
        std::size_t new_start = SIZE_MAX;
        for (std::size_t j = start; j <= last; ++j) {
            std::uint32_t value = old_at(j) + 1;
            if (j > 0) {
                const std::uint32_t cost =
                    byte >= 0 && static_cast<std::uint8_t>(query_[j - 1]) == byte ? 0 : 1;
                value = std::min({value, before + 1, old_at(j - 1) + cost});
            }
            value = std::min(value, cap_);
            if (value <= distance_ && new_start == SIZE_MAX) new_start = j;
            scratch_.push_back(value);
            before = value;
        }
        if (new_start == SIZE_MAX) return {};
        std::u16string next(1 + width_, static_cast<char16_t>(cap_));
        next[0] = static_cast<char16_t>(new_start);
        for (std::size_t j = new_start; j <= last && j - new_start < width_; ++j)
            next[1 + j - new_start] = static_cast<char16_t>(scratch_[j - start]);
        return next;
    }

    bool accepting(const std::u16string& row) const {
        const std::size_t n = query_.size();
        const std::size_t start = row[0];
        return n >= start && n - start < width_ && row[1 + n - start] <= distance_;
    }

private:
    std::string_view query_;
    std::uint32_t distance_;
    std::uint32_t cap_;
    std::size_t width_;
    std::vector<std::uint32_t> scratch_;
};

}  // namespace

kelu::Result<FstAutomaton> levenshtein_automaton(std::string_view query, std::uint32_t distance) {
    // The query's own prefixes and the query followed by 1 to distance further
    // bytes already give query length + distance + 1 distinct live rows.
    if (std::uint64_t{query.size()} + distance + 1 > levenshtein_state_limit)
        return std::unexpected(too_many_states());

    FstAutomaton automaton;
    const std::vector<int> class_bytes = classify_bytes(query, automaton);
    LevenshteinRows rows(query, distance);
    std::unordered_map<std::u16string, std::uint32_t> ids;
    std::vector<const std::u16string*> by_id;
    auto add = [&](std::u16string row) -> std::uint32_t {
        const auto [it, inserted] = ids.try_emplace(std::move(row), by_id.size());
        if (inserted) {
            by_id.push_back(&it->first);
            automaton.accepting.push_back(rows.accepting(it->first) ? 1 : 0);
            automaton.next.resize(automaton.next.size() + automaton.class_count);
        }
        return it->second;
    };
    add(rows.start_row());
    for (std::uint32_t state = 0; state < by_id.size(); ++state) {
        for (std::uint32_t cls = 0; cls < automaton.class_count; ++cls) {
            std::u16string next = rows.advance(*by_id[state], class_bytes[cls]);
            std::uint32_t target = FstAutomaton::dead_state;
            if (!next.empty()) {
                if (!ids.contains(next) && by_id.size() == levenshtein_state_limit)
                    return std::unexpected(too_many_states());
                target = add(std::move(next));
            }
            automaton.next[std::size_t{state} * automaton.class_count + cls] = target;
        }
    }
    return automaton;
}

FstAutomaton prefix_automaton(std::string_view prefix) {
    // State i has matched the prefix's first i bytes; the last state has matched it
    // all and accepts whatever follows.
    FstAutomaton automaton;
    classify_bytes(prefix, automaton);
    const std::uint32_t states = static_cast<std::uint32_t>(prefix.size()) + 1;
    automaton.next.assign(std::size_t{states} * automaton.class_count, FstAutomaton::dead_state);
    automaton.accepting.assign(states, 0);
    for (std::uint32_t i = 0; i + 1 < states; ++i) {
        const auto cls = automaton.byte_class[static_cast<std::uint8_t>(prefix[i])];
        automaton.next[std::size_t{i} * automaton.class_count + cls] = i + 1;
    }
    const std::uint32_t all = states - 1;
    for (std::uint32_t cls = 0; cls < automaton.class_count; ++cls)
        automaton.next[std::size_t{all} * automaton.class_count + cls] = all;
    automaton.accepting[all] = 1;
    return automaton;
}

// ---------------------------------------------------------------------------
// Stream

FstStream::FstStream(const FstMap& map, const FstAutomaton& automaton)
    : map_(&map), automaton_(&automaton) {
    // Each transition the walk follows spells a distinct prefix of some key, and no
    // key is longer than the node area has bytes; more steps than that, or more keys
    // than the map says it holds, can only come from a damaged file. The key count
    // is the file's own claim, so it counts for no more than the node area's bytes:
    // a crafted count cannot lift the limit, and the product of two numbers below
    // 2^32 fits (only a map of 4 GiB or more meets the saturated limit).
    const std::uint64_t area = map.node_area_size();
    const std::uint64_t keys = std::min(map.key_count(), area);
    if (__builtin_mul_overflow(keys, area, &step_limit_)) step_limit_ = UINT64_MAX;
}

kelu::Result<bool> FstStream::stop(kelu::Error error) {
    done_ = true;
    frames_.clear();
    return std::unexpected(std::move(error));
}

kelu::Result<bool> FstStream::enter(const FstNode& node, std::uint32_t state,
                                    std::uint64_t output) {
    frames_.push_back({node, 0, -1, state, output});
    if (!node.final || !automaton_->accepting[state]) return false;
    if (++yielded_ > map_->key_count())
        return stop(kelu::Error{"key map format error: the map yields more keys than it holds"});
    value_ = output + node.final_output;
    return true;
}

kelu::Result<bool> FstStream::next() {
    if (done_) return false;
    if (!started_) {
        started_ = true;
        const auto root = map_->node(map_->root());
        if (!root) return stop(root.error());
        const auto entered = enter(*root, 0, 0);
        if (!entered || *entered) return entered;
    }
    while (!frames_.empty()) {
        Frame& top = frames_.back();
        if (top.next_transition == top.node.count) {
            frames_.pop_back();
            if (!frames_.empty()) key_.pop_back();
            continue;
        }
        const FstTransition transition = map_->transition(top.node, top.next_transition++);
        if (transition.input <= top.last_input)
            return stop(kelu::Error{"key map format error: node at " +
                                    std::to_string(top.node.address) +
                                    " has transitions out of order"});
        top.last_input = transition.input;
        const std::uint32_t state = automaton_->step(top.state, transition.input);
        if (state == FstAutomaton::dead_state) continue;
        if (++steps_ > step_limit_)
            return stop(kelu::Error{"key map format error: the map has more paths than keys"});
        const auto child = map_->node(transition.target);
        if (!child) return stop(child.error());
        const std::uint64_t output = top.output + transition.output;
        key_.push_back(static_cast<char>(transition.input));
        const auto entered = enter(*child, state, output);
        if (!entered || *entered) return entered;
    }
    done_ = true;
    return false;
}

kelu::Result<std::vector<FstEntry>> fst_matches(const FstMap& map, const FstAutomaton& automaton) {
    std::vector<FstEntry> entries;
    FstStream stream(map, automaton);
    while (true) {
        KELU_TRY_ASSIGN(const bool more, stream.next());
        if (!more) return entries;
        entries.push_back({std::string(stream.key()), stream.value()});
    }
}

}  // namespace kelu::indexer

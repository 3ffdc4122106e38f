// Automata that select keys of a key map, and the stream of the keys they accept.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/indexer/fst.hpp"
#include "kelu/result.hpp"

namespace kelu::indexer {

inline constexpr std::uint32_t levenshtein_state_limit = 10000;

// A deterministic automaton over bytes whose start state is 0. Bytes that the
// automaton treats alike share a class; every state that is not dead can still
// reach an accepting state, so a walk may stop wherever it meets the dead state.
struct FstAutomaton {
    static constexpr std::uint32_t dead_state = UINT32_MAX;
    std::array<std::uint16_t, 256> byte_class{};
    std::uint32_t class_count = 1;
    std::vector<std::uint32_t> next;  // next[state * class_count + class]: a state or dead_state
    std::vector<std::uint8_t> accepting;  // one entry per state

    std::uint32_t state_count() const { return static_cast<std::uint32_t>(accepting.size()); }
    std::uint32_t step(std::uint32_t state, std::uint8_t byte) const {
        return next[std::size_t{state} * class_count + byte_class[byte]];
    }
};

// Accepts every text within the edit distance of the query, counting insertions,
// deletions and substitutions of single bytes. Fails with the Described error
// "TooManyStates(10000)" when the automaton would need more than 10000 states.
kelu::Result<FstAutomaton> levenshtein_automaton(std::string_view query, std::uint32_t distance);

// Accepts every text that begins with the prefix (every text when it is empty).
FstAutomaton prefix_automaton(std::string_view prefix);

// Walks the map with the automaton and yields, in ascending byte order, every key
// that the automaton accepts with its value. The walk follows only transitions
// that keep the automaton alive, so dead states cut off whole subtrees. A damaged
// map fails the walk with an error; it never reads outside the map's bytes and
// its work is bounded by what the map can hold.
class FstStream {
public:
    // Both must outlive the stream.
    FstStream(const FstMap& map, const FstAutomaton& automaton);

    // Moves to the next accepted key: true when there is one, false at the end.
    kelu::Result<bool> next();
    std::string_view key() const { return key_; }
    std::uint64_t value() const { return value_; }

private:
    struct Frame {
        FstNode node;
        std::uint32_t next_transition = 0;
        int last_input = -1;
        std::uint32_t state = 0;
        std::uint64_t output = 0;
    };
    kelu::Result<bool> enter(const FstNode& node, std::uint32_t state, std::uint64_t output);
    kelu::Result<bool> stop(kelu::Error error);

    const FstMap* map_;
    const FstAutomaton* automaton_;
    std::vector<Frame> frames_;  // the path from the root; key_ spells its transitions
    std::string key_;
    std::uint64_t value_ = 0;
    bool started_ = false;
    bool done_ = false;
    std::uint64_t yielded_ = 0;
    std::uint64_t steps_ = 0;
    std::uint64_t step_limit_ = 0;
};

struct FstEntry {
    std::string key;
    std::uint64_t value = 0;
    bool operator==(const FstEntry&) const = default;
};

// Every key the automaton accepts with its value, in ascending key order.
kelu::Result<std::vector<FstEntry>> fst_matches(const FstMap& map, const FstAutomaton& automaton);

}  // namespace kelu::indexer

// Reads arbitrary bytes as a key map every way the indexer does, with a bound on
// the work per input. The first byte chooses the bytes: with bit 0 clear, the rest
// of the input is the file; with it set, the rest is a list of keys split at line
// feeds, built into a map (values spaced by the first byte's upper bits), which is
// then read back and must give every key again, unless bit 1 asks to damage one
// of its bytes first.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kelu/indexer/fst.hpp"
#include "kelu/indexer/fst_automaton.hpp"
#include "kelu/indexer/fst_builder.hpp"
#include "kelu/test_support/edit_distance.hpp"

namespace {

using kelu::indexer::FstAutomaton;
using kelu::indexer::FstEntry;
using kelu::indexer::FstMap;
using kelu::indexer::FstStream;
using kelu::test_support::edit_distance;

// A walk's work grows with the number of keys the footer claims; a small claim
// keeps every input quick.
void limit_key_count(std::string& bytes) {
    if (bytes.size() < 36 || bytes[0] < 1 || bytes[0] > 3) return;
    const std::size_t footer_end = bytes[0] == 3 ? bytes.size() - 4 : bytes.size();
    const std::size_t count_at = footer_end - 16;
    if (std::any_of(bytes.begin() + count_at + 1, bytes.begin() + count_at + 8,
                    [](char c) { return c != 0; }) ||
        static_cast<std::uint8_t>(bytes[count_at]) > 16) {
        bytes[count_at] = 16;
        std::fill(bytes.begin() + count_at + 1, bytes.begin() + count_at + 8, '\0');
    }
}

std::vector<FstEntry> stream(const FstMap& map, const FstAutomaton& automaton) {
    std::vector<FstEntry> entries;
    FstStream keys(map, automaton);
    while (entries.size() < 4096) {
        const auto more = keys.next();
        if (!more || !*more) break;
        if (!entries.empty() && !(entries.back().key < keys.key())) __builtin_trap();
        entries.push_back({std::string(keys.key()), keys.value()});
    }
    return entries;
}

void walk_nodes(const FstMap& map) {
    struct Frame {
        std::uint64_t address;
        std::uint32_t depth;
    };
    std::vector<Frame> pending = {{map.root(), 0}};
    int budget = 20000;
    while (!pending.empty() && budget-- > 0) {
        const Frame frame = pending.back();
        pending.pop_back();
        const auto node = map.node(frame.address);
        if (!node) continue;
        for (std::uint32_t i = 0; i < node->count; ++i) {
            const auto transition = map.transition(*node, i);
            const auto found = map.find_transition(*node, transition.input);
            if (found && found->input != transition.input) __builtin_trap();
            if (frame.depth < 64) pending.push_back({transition.target, frame.depth + 1});
        }
    }
}

std::vector<std::string> sorted_keys(const std::string& text) {
    std::vector<std::string> keys;
    std::size_t start = 0;
    while (keys.size() < 512) {
        const std::size_t end = text.find('\n', start);
        keys.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    std::string payload(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string> keys;
    std::string bytes;
    const std::uint64_t spacing = mode >> 2;
    if ((mode & 1) == 0) {
        bytes = payload;
    } else {
        std::string damage;
        if ((mode & 2) != 0 && payload.size() >= 3) {
            damage = payload.substr(payload.size() - 3);
            payload.resize(payload.size() - 3);
        }
        keys = sorted_keys(payload);
        kelu::indexer::FstBuilder builder;
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (!builder.insert(keys[i], i * spacing)) __builtin_trap();
        bytes = std::move(builder).finish().view();
        if (!damage.empty()) {
            const std::size_t at =
                (static_cast<std::uint8_t>(damage[0]) | static_cast<std::uint8_t>(damage[1]) << 8) %
                bytes.size();
            bytes[at] = damage[2];
            keys.clear();  // a damaged map promises nothing
        }
    }

    if (keys.empty()) limit_key_count(bytes);
    auto map = kelu::indexer::load_fst(bytes);
    if (!map) {
        if (!keys.empty()) __builtin_trap();
        return 0;
    }
    walk_nodes(*map);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto found = kelu::indexer::fst_get(*map, keys[i]);
        if (!found || *found != i * spacing) __builtin_trap();
    }
    const std::string query = payload.substr(0, std::min<std::size_t>(payload.find('\n'), 12));
    for (std::size_t length = 0; length <= 4 && length <= query.size(); ++length)
        (void)kelu::indexer::fst_get(*map, query.substr(0, length));

    // Every key, the keys beginning with the query, and those near it.
    const std::uint32_t distance = (mode >> 2) % 3;
    const auto near = kelu::indexer::levenshtein_automaton(query, distance);
    if (!near) __builtin_trap();
    const FstAutomaton automata[] = {kelu::indexer::prefix_automaton(""),
                                     kelu::indexer::prefix_automaton(query), *near};
    for (int which = 0; which < 3; ++which) {
        const std::vector<FstEntry> found = stream(*map, automata[which]);
        if (keys.empty()) continue;
        std::vector<FstEntry> expected;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const bool wanted = which == 0   ? true
                                : which == 1 ? keys[i].starts_with(query)
                                             : edit_distance(keys[i], query) <= distance;
            if (wanted) expected.push_back({keys[i], i * spacing});
        }
        if (found != expected) __builtin_trap();
    }
    return 0;
}

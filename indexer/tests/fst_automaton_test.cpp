/*
 * Checks that walking a key map with an automaton yields exactly the entries a plain scan of the
 * keys would select. Random keys go through FstBuilder and load_fst while a sorted list keeps the
 * same entries; the brute-force tests filter that list by edit distance or prefix and compare it,
 * order included, with the stream's output. Further tests pin the limit on automaton states, the
 * end of a stream and the errors that hand-damaged bytes cause during a walk.
 */
#include "kelu/indexer/fst_automaton.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kelu/indexer/fst_builder.hpp"
#include "kelu/test_support/edit_distance.hpp"

namespace kelu::indexer {
namespace {

using test_support::edit_distance;

// The length is drawn first, from 0 up to and including max_length, so empty texts occur. The
// alphabet must not be empty, because size() - 1 would wrap around.
std::string random_text(std::mt19937_64& rng, std::string_view alphabet, std::size_t max_length) {
    std::string text(std::uniform_int_distribution<std::size_t>(0, max_length)(rng), ' ');
    std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
    for (char& c : text) c = alphabet[letter(rng)];
    return text;
}

// A map of distinct random keys with the key ids 0, 1, ... as values.
struct TestMap {
    // In ascending key order with each value equal to its index, so a filtered copy is already in
    // the order a stream must yield.
    std::vector<FstEntry> entries;
    FstMap map;
};

// Draws until count keys are distinct, so the alphabet and length must allow that many or the loop
// never ends: two letters and up to 6 bytes give 1 + 2 + 4 + ... + 64 = 127 keys.
TestMap random_map(std::mt19937_64& rng, std::size_t count, std::string_view alphabet,
                   std::size_t max_length) {
    std::set<std::string> keys;
    while (keys.size() < count) keys.insert(random_text(rng, alphabet, max_length));
    TestMap result;
    FstBuilder builder;
    for (const std::string& key : keys) {
        EXPECT_TRUE(builder.insert(key, result.entries.size()));
        result.entries.push_back({key, result.entries.size()});
    }
    auto map = load_fst(std::string(std::move(builder).finish().view()));
    EXPECT_TRUE(map.has_value());
    result.map = std::move(*map);
    return result;
}

// Runs the automaton without a map, one step per byte from state 0. The dead state ends the run
// before it could be used as an index into accepting.
bool accepts(const FstAutomaton& automaton, std::string_view text) {
    std::uint32_t state = 0;
    for (char c : text) {
        state = automaton.step(state, static_cast<std::uint8_t>(c));
        if (state == FstAutomaton::dead_state) return false;
    }
    return automaton.accepting[state] != 0;
}

std::vector<FstEntry> matches_ok(const FstMap& map, const FstAutomaton& automaton) {
    auto matches = fst_matches(map, automaton);
    EXPECT_TRUE(matches.has_value()) << (matches ? "" : matches.error().message);
    return matches ? *matches : std::vector<FstEntry>{};
}

TEST(FstLevenshtein, StreamMatchesBruteForce) {
    std::mt19937_64 rng(1105);
    const std::string alphabet = "abcde ";
    for (int round = 0; round < 4; ++round) {
        const TestMap test = random_map(rng, 1500, alphabet, 9);
        for (int q = 0; q < 12; ++q) {
            // Queries from the keys' alphabet and a little beyond it, some empty.
            const std::string query = random_text(rng, "abcdefx", 7);
            // Distance 0 asks for the exact key. The letters f and x occur in queries but in no
            // key, so each one costs at least one edit.
            for (std::uint32_t distance = 0; distance <= 3; ++distance) {
                SCOPED_TRACE("query '" + query + "' distance " + std::to_string(distance));
                const auto automaton = levenshtein_automaton(query, distance);
                ASSERT_TRUE(automaton.has_value()) << automaton.error().message;
                std::vector<FstEntry> expected;
                for (const FstEntry& entry : test.entries)
                    if (edit_distance(entry.key, query) <= distance) expected.push_back(entry);
                EXPECT_EQ(matches_ok(test.map, *automaton), expected);
                // The automaton itself, on texts that are mostly not keys.
                for (int t = 0; t < 50; ++t) {
                    const std::string text = random_text(rng, "abcdefxy", 10);
                    ASSERT_EQ(accepts(*automaton, text), edit_distance(text, query) <= distance)
                        << text;
                }
            }
        }
    }
}

// The edit distance from an empty text is the other text's length, so distance 2 needs one state
// for each length 0, 1 and 2.
TEST(FstLevenshtein, EmptyQueryAcceptsShortKeys) {
    std::mt19937_64 rng(3);
    const TestMap test = random_map(rng, 100, "ab", 6);
    const auto automaton = levenshtein_automaton("", 2);
    ASSERT_TRUE(automaton.has_value());
    EXPECT_EQ(automaton->state_count(), 3u);
    std::vector<FstEntry> expected;
    for (const FstEntry& entry : test.entries)
        if (entry.key.size() <= 2) expected.push_back(entry);
    EXPECT_EQ(matches_ok(test.map, *automaton), expected);
}

TEST(FstLevenshtein, StateLimit) {
    std::mt19937_64 rng(10000);
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    std::string long_words;
    while (long_words.size() < 200) long_words += random_text(rng, letters, 12) + " ";
    struct Case {
        const char* name;
        std::string query;
        std::uint32_t distance;
        std::uint32_t states;  // 0 when the limit is passed
    };
    // An empty query at distance d takes d + 1 states and n equal letters at distance 0 take n +
    // 1, so 9999 is the last value that fits. At 4294967295 that sum would wrap to 0 in 32 bits
    // and must still be refused.
    const Case cases[] = {
        {"distance alone at the limit", "", 9999, 10000},
        {"distance alone past it", "", 10000, 0},
        {"query alone at the limit", std::string(9999, 'a'), 0, 10000},
        {"query alone past it", std::string(10000, 'a'), 0, 0},
        {"largest distance", "abc", 4294967295u, 0},
        {"largest distance, empty query", "", 4294967295u, 0},
        {"many rows of a long query", long_words, 3, 0},
    };
    for (const Case& c : cases) {
        const auto automaton = levenshtein_automaton(c.query, c.distance);
        if (c.states != 0) {
            ASSERT_TRUE(automaton.has_value()) << c.name << ": " << automaton.error().message;
            EXPECT_EQ(automaton->state_count(), c.states) << c.name;
        } else {
            ASSERT_FALSE(automaton.has_value()) << c.name;
            EXPECT_EQ(automaton.error().message, "TooManyStates(10000)") << c.name;
            EXPECT_EQ(automaton.error().kind, ErrorKind::Described) << c.name;
        }
    }
    // The long query is within the first check's bound, so the rows were counted.
    ASSERT_LE(long_words.size() + 3 + 1, levenshtein_state_limit);
    // At distance 1 the same query fits, so the refusal above comes from the larger distance and
    // not from the length alone.
    EXPECT_TRUE(levenshtein_automaton(long_words, 1).has_value());
}

TEST(FstPrefix, StreamMatchesBruteForce) {
    std::mt19937_64 rng(1107);
    const TestMap test = random_map(rng, 2000, "abc d", 8);
    for (int q = 0; q < 40; ++q) {
        const std::string prefix = random_text(rng, "abcdz", 3);
        std::vector<FstEntry> expected;
        for (const FstEntry& entry : test.entries)
            if (entry.key.starts_with(prefix)) expected.push_back(entry);
        EXPECT_EQ(matches_ok(test.map, prefix_automaton(prefix)), expected) << prefix;
    }
    EXPECT_EQ(matches_ok(test.map, prefix_automaton("")), test.entries);
}

// next() answers true with key() and value() set, false at the end, or an error. Once it has
// answered false it must go on doing so, hence the two calls after the last key.
TEST(FstStream, StopsAtTheEnd) {
    FstBuilder builder;
    ASSERT_TRUE(builder.insert("", 4));
    ASSERT_TRUE(builder.insert("a", 5));
    auto map = load_fst(std::string(std::move(builder).finish().view()));
    ASSERT_TRUE(map.has_value());
    const FstAutomaton all = prefix_automaton("");
    FstStream stream(*map, all);
    for (const FstEntry& expected : {FstEntry{"", 4}, FstEntry{"a", 5}}) {
        const auto more = stream.next();
        ASSERT_TRUE(more.has_value() && *more);
        EXPECT_EQ(stream.key(), expected.key);
        EXPECT_EQ(stream.value(), expected.value);
    }
    for (int i = 0; i < 2; ++i) {
        const auto more = stream.next();
        ASSERT_TRUE(more.has_value());
        EXPECT_FALSE(*more);
    }
}

// Overwrites size bytes from offset with value, lowest byte first, in a copy: 1 over 8 bytes
// becomes 01 and seven zeros.
std::string set_uint(std::string bytes, std::size_t offset, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

// These maps all load, because load_fst checks neither the transitions nor the checksum; the walk
// has to find the fault when it gets there, after yielding the keys before it.
TEST(FstStream, DamagedMapsFailTheWalk) {
    FstBuilder builder;
    ASSERT_TRUE(builder.insert("ab", 0));
    ASSERT_TRUE(builder.insert("ac", 1));
    // Nodes: 01 00 00 00 63 62 11 02 at 16..23 (inputs c at 20, b at 21), C5 at 24.
    const std::string good(std::move(builder).finish().view());
    // The footer is the key count and the root address, 8 bytes each, then the 4-byte checksum, so
    // in this 45-byte map the count starts at 25.
    const std::size_t key_count_at = good.size() - 20;
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
        std::vector<FstEntry> before;  // what the walk yields before it fails
    };
    // Transitions are stored last to first, so byte 20 is the input of the second one and ab is
    // yielded before the change matters. Byte 18 is that transition's delta: 0x30 steps back 48
    // bytes, past the start of the file, and such a target is reported as the largest 64-bit
    // number.
    const Case cases[] = {
        {"more keys than the footer says",
         set_uint(good, key_count_at, 1, 8),
         "key map format error: the map yields more keys than it holds",
         {{"ab", 0}}},
        {"inputs out of order",
         set_uint(good, 20, 'a', 1),
         "key map format error: node at 23 has transitions out of order",
         {{"ab", 0}}},
        {"repeated input",
         set_uint(good, 20, 'b', 1),
         "key map format error: node at 23 has transitions out of order",
         {{"ab", 0}}},
        {"no keys but a path",
         set_uint(good, key_count_at, 0, 8),
         "key map format error: the map has more paths than keys",
         {}},
        {"target outside",
         set_uint(good, 18, 0x30, 1),
         "key map format error: node at 18446744073709551615 lies outside the node bytes",
         {{"ab", 0}}},
    };
    const FstAutomaton all = prefix_automaton("");
    for (const Case& c : cases) {
        auto map = load_fst(c.bytes);
        ASSERT_TRUE(map.has_value()) << c.name;
        FstStream stream(*map, all);
        std::vector<FstEntry> yielded;
        // Declared outside the loop because both an error and the end stop it, and the check
        // afterwards must tell which.
        kelu::Result<bool> more;
        while ((more = stream.next()) && *more)
            yielded.push_back({std::string(stream.key()), stream.value()});
        ASSERT_FALSE(more.has_value()) << c.name;
        EXPECT_EQ(more.error().message, c.error) << c.name;
        EXPECT_EQ(yielded, c.before) << c.name;
        const auto after = stream.next();  // a failed stream stays finished
        EXPECT_TRUE(after.has_value() && !*after) << c.name;
    }
}

}  // namespace
}  // namespace kelu::indexer

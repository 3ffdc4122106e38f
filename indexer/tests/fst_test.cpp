/*
 * Checks the FST key map from both ends: the exact bytes FstBuilder writes, and what load_fst, the
 * node reader and fst_get make of them. Small maps are spelled out byte by byte, large ones pinned
 * by size and checksum, and others are loaded and searched for present and absent keys. The damage
 * tests patch good bytes at offsets worked out from the layout: a 16-byte header, the nodes with
 * the root last, then key count, root address and, in version 3, a checksum. Loading looks at
 * header and footer, so faults in nodes must surface as errors during a lookup.
 */
#include "kelu/indexer/fst.hpp"
#include "kelu/indexer/fst_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kelu/test_support/byte_strings.hpp"

namespace kelu::indexer {
namespace {

std::string bytes_of(std::initializer_list<int> values) {
    std::string out;
    for (int value : values) out.push_back(static_cast<char>(value));
    return out;
}

using test_support::le64;

// Version 3 and map type 0, 8 bytes each, so the node bytes start at offset 16.
const std::string fst_header_bytes = le64(3) + le64(0);

std::string build(const std::vector<std::pair<std::string, std::uint64_t>>& entries) {
    FstBuilder builder;
    for (const auto& [key, value] : entries) {
        const auto inserted = builder.insert(key, value);
        EXPECT_TRUE(inserted.has_value()) << key;
    }
    return std::string(std::move(builder).finish().view());
}

// Reads the last 4 bytes lowest first, so 54 6B 2D 0F gives 0x0F2D6B54. Going through uint8_t
// keeps a byte above 0x7F from being sign-extended over the higher bits.
std::uint32_t stored_checksum(const std::string& bytes) {
    std::uint32_t checksum = 0;
    for (int i = 0; i < 4; ++i)
        checksum |= std::uint32_t{static_cast<std::uint8_t>(bytes[bytes.size() - 4 + i])}
                    << (8 * i);
    return checksum;
}

TEST(FstBuilder, SmallMapsByteForByte) {
    struct Case {
        std::vector<std::pair<std::string, std::uint64_t>> entries;
        std::string before_checksum;
        std::string checksum;  // empty where not pinned down
    };
    // Nodes are written children first and addressed by their last byte, the state byte. For ab
    // alone, 16 to 18 hold the node on b: delta 0, sizes 0x10 for one delta byte and no output
    // bytes, state 0x80 | 26. Byte 19, 0xC0 | 5, is the root, which is why the footer says 19.
    const Case cases[] = {
        // An any node without transitions: sizes byte, count byte, state byte.
        {{},
         fst_header_bytes + bytes_of({0x00, 0x00, 0x00}) + le64(0) + le64(18),
         bytes_of({0x54, 0x6B, 0x2D, 0x0F})},
        // A one-transition node on b (code 26) to the empty final node, then a
        // next node on a (code 5).
        {{{"ab", 0}},
         fst_header_bytes + bytes_of({0x00, 0x10, 0x9A, 0xC5}) + le64(1) + le64(19),
         bytes_of({0x68, 0xC5, 0xBD, 0xBA})},
        // An any node with outputs 1 and 0, deltas 0 and 0, inputs c and b.
        {{{"ab", 0}, {"ac", 1}},
         fst_header_bytes + bytes_of({0x01, 0x00, 0x00, 0x00, 0x63, 0x62, 0x11, 0x02, 0xC5}) +
             le64(2) + le64(24),
         ""},
    };
    for (const Case& c : cases) {
        const std::string bytes = build(c.entries);
        ASSERT_EQ(bytes.size(), c.before_checksum.size() + 4);
        const std::string body = bytes.substr(0, bytes.size() - 4);
        EXPECT_EQ(body, c.before_checksum) << c.entries.size() << " keys";
        if (!c.checksum.empty()) {
            EXPECT_EQ(bytes.substr(body.size()), c.checksum);
        }
        // Covers the case without a pinned checksum too: the stored value is the masked CRC-32C of
        // everything before it.
        EXPECT_EQ(stored_checksum(bytes), mask_crc32c(crc32c(body)));
    }
}

TEST(FstBuilder, Crc32cOfKnownText) {
    EXPECT_EQ(crc32c("123456789"), 0xE3069283u);
    EXPECT_EQ(crc32c(""), 0u);
}

// A duplicate, a smaller key and the empty key are all refused, and ba is still taken afterwards
// because the builder still compares with b.
TEST(FstBuilder, RefusesKeysOutOfOrder) {
    FstBuilder builder;
    ASSERT_TRUE(builder.insert("b", 1));
    for (const char* key : {"b", "a", ""}) {
        const auto refused = builder.insert(key, 2);
        ASSERT_FALSE(refused.has_value()) << key;
        EXPECT_EQ(refused.error().message,
                  "key map keys must be inserted in strictly ascending byte order");
    }
    EXPECT_TRUE(builder.insert("ba", 3));
    // Bytes compare as unsigned: 0xC3 sorts after every ASCII byte.
    EXPECT_TRUE(builder.insert("\xC3", 4));
    // z is 0x7A, below 0xC3; compared as signed char, 0xC3 would be negative and z would pass.
    EXPECT_FALSE(builder.insert("z", 5));
}

// The order is checked against the previous key before anything changes: a
// refused key, wherever it differs from the previous one, leaves the builder as
// it was, so the map is that of the keys taken.
TEST(FstBuilder, RefusedKeysLeaveTheBuilderAsItWas) {
    // The first 17 bytes are plain ASCII and a two-byte character follows at 17 and 18, so the
    // refused keys can differ from this one before that character and at either of its bytes.
    const std::string previous = "bohemian rhapsody\xC3\xA9 queen";
    const std::string refused[] = {
        previous,
        previous.substr(0, 16),                      // a prefix
        previous.substr(0, 9),                       // a shorter prefix
        "bohemian rhapsody\xC3\xA8 zzzz",            // smaller at a byte above 0x7F
        "bohemian rhapsody\x7F",                     // bytes compare unsigned
        "bohemian qhapsody\xFF\xFF",                 // smaller before a greater byte
        "aohemian rhapsody\xC3\xA9 queen and more",  // smaller at the first byte
    };
    const std::vector<std::pair<std::string, std::uint64_t>> taken = {
        {"bohemian rhapsody", 3},          {previous, 5},
        {previous + " live", 8},           {"bohemian rhapsody\xC3\xA9 rock and roll", 2},
        {"bohemian rhapsody\xC3\xAA", 13}, {"bohemiao rhapsody", 1},
    };

    FstBuilder builder;
    for (std::size_t i = 0; i < taken.size(); ++i) {
        ASSERT_TRUE(builder.insert(taken[i].first, taken[i].second)) << i;
        // Only right after previous is each refused key out of order; following the first key, for
        // example, the one ending in 0x7F would be accepted.
        if (taken[i].first != previous) continue;
        for (const std::string& key : refused) {
            const auto result = builder.insert(key, 1);
            ASSERT_FALSE(result.has_value()) << key;
            EXPECT_EQ(result.error().message,
                      "key map keys must be inserted in strictly ascending byte order");
        }
    }
    EXPECT_EQ(std::string(std::move(builder).finish().view()), build(taken));
}

// ---------------------------------------------------------------------------
// Loading

FstMap load_ok(std::string bytes) {
    auto map = load_fst(std::move(bytes));
    EXPECT_TRUE(map.has_value()) << (map ? "" : map.error().message);
    return map ? std::move(*map) : FstMap{};
}

// fst_get can fail, find nothing or find a value. The first two both return nullopt here, but a
// failure also fails the test, so expecting nullopt still means the key is absent.
std::optional<std::uint64_t> get_ok(const FstMap& map, std::string_view key) {
    const auto found = fst_get(map, key);
    EXPECT_TRUE(found.has_value()) << (found ? "" : found.error().message);
    return found ? *found : std::nullopt;
}

void put_le64(std::string& bytes, std::size_t offset, std::uint64_t value) {
    bytes.replace(offset, 8, le64(value));
}

TEST(FstLoad, HeaderAndFooterCheck) {
    const std::string empty_map = build({});
    const std::string only_empty_key = build({{"", 0}});
    const std::string ab_map = build({{"ab", 0}});
    ASSERT_EQ(only_empty_key.size(), 36u);  // no node bytes, root address 0

    auto with = [](std::string bytes, std::size_t offset, std::uint64_t value) {
        put_le64(bytes, offset, value);
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;  // nullptr when the file loads
    };
    // Named strings, because the cases keep only c_str() pointers, which must stay valid through
    // the loop below.
    const std::string format_short = "key map format error: the file is shorter than 36 bytes";
    const std::string root_zero = "key map format error: the root address is 0";
    // Root 0 stands for the empty final node and is accepted only without node bytes: 36 bytes in
    // version 3 leave none after 16 + 20, but in versions 1 and 2 they leave 4 after 16 + 16. The
    // map ending in x is 36 bytes long too, so its last 20 bytes are taken as the footer and the
    // root reads as 0x12000000; it still loads, as only a lookup checks where the root points.
    const Case cases[] = {
        {"35 bytes", empty_map.substr(0, 35), format_short.c_str()},
        {"version 0", with(empty_map, 0, 0), "key map version error: version 0 is not 1, 2 or 3"},
        {"version 4", with(empty_map, 0, 4), "key map version error: version 4 is not 1, 2 or 3"},
        {"map type is not checked", with(empty_map, 8, 7), nullptr},
        {"checksum is not verified", empty_map.substr(0, 35) + "x", nullptr},
        {"version 3 root 0 in 39 bytes", with(empty_map, 27, 0), root_zero.c_str()},
        {"version 3 root 0 in 36 bytes", only_empty_key, nullptr},
        // Versions 1 and 2 have no checksum: the footer is the last 16 bytes.
        {"version 2 root 0 in 36 bytes",
         le64(2) + le64(0) + std::string(4, '\0') + le64(1) + le64(0), root_zero.c_str()},
        {"version 1 root 0 in 36 bytes",
         le64(1) + le64(0) + std::string(4, '\0') + le64(1) + le64(0), root_zero.c_str()},
        {"version 1 root 19", with(ab_map.substr(0, 36), 0, 1), nullptr},
    };
    for (const Case& c : cases) {
        const auto map = load_fst(c.bytes);
        if (c.error == nullptr) {
            EXPECT_TRUE(map.has_value()) << c.name << ": " << (map ? "" : map.error().message);
        } else {
            ASSERT_FALSE(map.has_value()) << c.name;
            EXPECT_EQ(map.error().message, c.error) << c.name;
        }
    }

    const FstMap empty_key_map = load_ok(only_empty_key);
    EXPECT_EQ(get_ok(empty_key_map, ""), 0u);
    EXPECT_EQ(get_ok(empty_key_map, "a"), std::nullopt);
    // Dropping the 4 checksum bytes and writing version 1 makes a loadable older file: its footer
    // starts at 20 and the root stays 19.
    const FstMap v1_ab = load_ok(with(ab_map.substr(0, 36), 0, 1));
    EXPECT_EQ(v1_ab.root(), 19u);
    EXPECT_EQ(get_ok(v1_ab, "ab"), 0u);
    const FstMap no_keys = load_ok(empty_map);
    EXPECT_EQ(no_keys.key_count(), 0u);
    EXPECT_EQ(get_ok(no_keys, ""), std::nullopt);
}

// ---------------------------------------------------------------------------
// Node reader

// A root with n transitions on spread-out single bytes, final through the empty key.
std::vector<std::pair<std::string, std::uint64_t>> wide_root_entries(std::uint32_t n) {
    // 37 is odd, so i * 37 + 11 gives distinct bytes for all i below 256; n must not exceed that.
    // Sorting then gives the order the builder needs.
    std::vector<std::uint8_t> inputs;
    for (std::uint32_t i = 0; i < n; ++i) inputs.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    std::sort(inputs.begin(), inputs.end());
    std::vector<std::pair<std::string, std::uint64_t>> entries = {{"", 5}};
    for (std::uint32_t i = 0; i < n; ++i)
        entries.push_back({std::string(1, static_cast<char>(inputs[i])), 300 * i + 7});
    return entries;
}

TEST(FstReader, WideNodesRoundTrip) {
    // 33 transitions are the first to bring a 256-byte index, and 64 the first whose count no
    // longer fits the state byte's low 6 bits.
    for (std::uint32_t n : {1u, 31u, 32u, 33u, 63u, 64u, 255u, 256u}) {
        SCOPED_TRACE("transitions " + std::to_string(n));
        const auto entries = wide_root_entries(n);
        const std::string bytes = build(entries);
        const std::uint64_t widest = 300 * (n - 1) + 7;
        const std::size_t osize = widest < 0x100 ? 1 : widest < 0x10000 ? 2 : 3;
        const std::size_t index = n > 32 ? 256 : 0;
        const std::size_t count_byte = n >= 64 ? 1 : 0;
        // Header, final output, then per transition an input, a one-byte delta and an output, then
        // index, sizes, count, state and footer. For 33 transitions the widest value is 9607, so
        // outputs take 2 bytes: 16 + 2 + 33 * 4 + 256 + 1 + 0 + 1 + 20 = 428.
        EXPECT_EQ(bytes.size(), 16 + osize + n * (1 + 1 + osize) + index + 1 + count_byte + 1 + 20);

        const FstMap map = load_ok(bytes);
        const std::uint64_t root = map.root();
        const auto state = static_cast<std::uint8_t>(bytes[root]);
        // 0x40 marks the node final, and 0 in the low bits sends the reader to the count byte
        // below.
        EXPECT_EQ(state, 0x40 | (n <= 63 ? n : 0));
        if (count_byte) {
            // 256 does not fit a byte and is stored as 1, which is free because a count of 1 goes
            // into the state byte.
            EXPECT_EQ(static_cast<std::uint8_t>(bytes[root - 1]), n == 256 ? 1 : n);
        }

        const auto node = map.node(root);
        ASSERT_TRUE(node.has_value()) << node.error().message;
        // Holds for a single transition as well: the one-transition form is not used for a final
        // node.
        EXPECT_EQ(node->kind, FstNodeKind::Any);
        EXPECT_TRUE(node->final);
        EXPECT_EQ(node->final_output, 5u);
        EXPECT_EQ(node->count, n);
        EXPECT_EQ(node->has_index, n > 32);
        std::set<std::uint8_t> present;
        for (std::uint32_t i = 0; i < n; ++i) {
            const FstTransition t = map.transition(*node, i);
            const auto& [key, value] = entries[i + 1];
            EXPECT_EQ(t.input, static_cast<std::uint8_t>(key[0]));
            EXPECT_EQ(t.output, value);
            EXPECT_EQ(t.target, fst_empty_final);
            present.insert(t.input);
        }
        for (int byte = 0; byte < 256; ++byte) {
            const auto found = map.find_transition(*node, static_cast<std::uint8_t>(byte));
            ASSERT_EQ(found.has_value(), present.count(byte) == 1) << byte;
            if (found) {
                EXPECT_EQ(found->input, byte);
            }
        }
        for (const auto& [key, value] : entries) EXPECT_EQ(get_ok(map, key), value);
    }
}

TEST(FstReader, IndexOnlyFromVersion2) {
    // The 33-transition root without its index, as a version-1 file holds it, and
    // with it as version 2; neither has a checksum. Every target is the empty final
    // node, so cutting the index out only moves the root.
    const auto entries = wide_root_entries(33);
    const std::string v3 = build(entries);
    const std::uint64_t root = load_ok(v3).root();
    const std::string nodes = v3.substr(16, root + 1 - 16);
    const std::size_t index_at = nodes.size() - 2 - 256;  // before the sizes and state bytes
    // With the index gone the node is 256 bytes shorter: 392 node bytes become 136 and the root
    // moves from 407 to 151. The outputs, deltas and inputs below the index keep their places.
    std::string v1 = le64(1) + le64(0) + nodes.substr(0, index_at) + nodes.substr(index_at + 256) +
                     le64(entries.size()) + le64(root - 256);
    std::string v2 = v3.substr(0, v3.size() - 4);
    put_le64(v2, 0, 2);
    for (const std::string& bytes : {v1, v2}) {
        const FstMap map = load_ok(bytes);
        const auto node = map.node(map.root());
        ASSERT_TRUE(node.has_value()) << node.error().message;
        EXPECT_EQ(node->count, 33u);
        EXPECT_EQ(node->has_index, map.version() == 2);
        for (const auto& [key, value] : entries) EXPECT_EQ(get_ok(map, key), value);
        EXPECT_EQ(get_ok(map, "\x01"), std::nullopt);
    }
}

TEST(FstReader, CommonCodes) {
    const std::string listed =
        "t e / o a s r i p c n w . h l m - d u 0 1 2 g = : b f 3 y 5 & _ 4 v 9 6 7 8 k % ? x C D "
        "A S F I B E j P T z R N M + L O q H G";
    std::array<int, 256> expected{};
    // Codes count from 1 in list order, t being 1 and b 26, and 0 means the byte has no code and
    // is stored in the node. The space, a separator here, stays at 0. The 63 codes just fill the
    // low 6 bits of a state byte.
    int code = 0;
    for (char c : listed)
        if (c != ' ') expected[static_cast<std::uint8_t>(c)] = ++code;
    ASSERT_EQ(code, 63);

    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE("byte " + std::to_string(byte));
        const auto input = static_cast<std::uint8_t>(byte);
        EXPECT_EQ(fst_common_code(input), expected[byte]);
        // A byte without a code takes one extra byte below the state byte and moves the state up
        // by one, hence 39 or 40 bytes for one node and 40 or 41 for two.
        const std::size_t stored = expected[byte] == 0 ? 1 : 0;
        // {byte}: a one-transition node; {byte} b: a next node above the node on b.
        const std::string one = build({{std::string(1, static_cast<char>(byte)), 0}});
        const std::string next = build({{std::string(1, static_cast<char>(byte)) + "b", 0}});
        ASSERT_EQ(one.size(), 39 + stored);
        ASSERT_EQ(next.size(), 40 + stored);
        EXPECT_EQ(static_cast<std::uint8_t>(one[18 + stored]), 0x80 | expected[byte]);
        EXPECT_EQ(static_cast<std::uint8_t>(next[19 + stored]), 0xC0 | expected[byte]);
        if (stored) {
            EXPECT_EQ(static_cast<std::uint8_t>(one[18]), byte);
            EXPECT_EQ(static_cast<std::uint8_t>(next[19]), byte);
        }
        const FstMap one_map = load_ok(one);
        const FstMap next_map = load_ok(next);
        const auto one_node = one_map.node(one_map.root());
        const auto next_node = next_map.node(next_map.root());
        ASSERT_TRUE(one_node && next_node);
        EXPECT_EQ(one_node->kind, FstNodeKind::OneTransition);
        EXPECT_EQ(next_node->kind, FstNodeKind::Next);
        EXPECT_EQ(one_node->single.input, byte);
        EXPECT_EQ(next_node->single.input, byte);
        // A next node stores no delta: its target is the byte right below it, here the state byte
        // of the node on b at 18.
        EXPECT_EQ(next_node->single.target, 18u);
    }
}

std::string random_key(std::mt19937_64& rng, const std::string& alphabet, std::size_t max_length) {
    std::string key(std::uniform_int_distribution<std::size_t>(0, max_length)(rng), ' ');
    std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
    for (char& c : key) c = alphabet[letter(rng)];
    return key;
}

// Sorted distinct random keys over an alphabet, with random or ascending values.
std::vector<std::pair<std::string, std::uint64_t>> random_entries(std::mt19937_64& rng,
                                                                  std::size_t count,
                                                                  const std::string& alphabet,
                                                                  std::size_t max_length,
                                                                  bool ascending_values) {
    std::set<std::string> keys;
    while (keys.size() < count) keys.insert(random_key(rng, alphabet, max_length));
    std::vector<std::pair<std::string, std::uint64_t>> entries;
    // The shift leaves random values of up to 64 bits down to a single one, so small and large
    // outputs mix in one map.
    for (const std::string& key : keys)
        entries.push_back({key, ascending_values ? entries.size() : rng() >> (rng() % 64)});
    return entries;
}

std::string all_bytes() {
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte) bytes.push_back(static_cast<char>(byte));
    return bytes;
}

TEST(FstReader, RandomMapsRoundTrip) {
    std::mt19937_64 rng(20240611);
    struct Shape {
        std::size_t count;
        std::string alphabet;
        std::size_t max_length;
        bool ascending_values;
    };
    // Two letters give long shared prefixes, and all_bytes gives wide nodes with many bytes that
    // have no code. Each shape must allow count distinct keys: two letters and up to 4 bytes give
    // 31, enough for 12.
    const Shape shapes[] = {
        {1, "ab", 3, true},
        {12, "ab", 4, false},
        {500, "ab", 14, false},
        {3000, "abcdefghijklmnopqrstuvwxyz0123456789 ", 20, true},
        {3000, "abcdefghijklmnopqrstuvwxyz0123456789 ", 20, false},
        {2000, all_bytes(), 6, false},
    };
    for (const Shape& shape : shapes) {
        const auto entries = random_entries(rng, shape.count, shape.alphabet, shape.max_length,
                                            shape.ascending_values);
        const FstMap map = load_ok(build(entries));
        EXPECT_EQ(map.key_count(), entries.size());
        std::set<std::string> keys;
        for (const auto& [key, value] : entries) {
            keys.insert(key);
            ASSERT_EQ(get_ok(map, key), value) << key;
        }
        // Keys that are not in the map: random strings, and every key with a byte
        // added or its last byte dropped.
        std::vector<std::string> others;
        for (int i = 0; i < 200; ++i)
            others.push_back(random_key(rng, shape.alphabet, shape.max_length + 1));
        for (const auto& [key, value] : entries) {
            others.push_back(key + shape.alphabet[0]);
            if (!key.empty()) others.push_back(key.substr(0, key.size() - 1));
        }
        for (const std::string& other : others) {
            // A key with a byte added or dropped can itself be in the map, so those are skipped.
            if (!keys.count(other)) {
                ASSERT_EQ(get_ok(map, other), std::nullopt) << other;
            }
        }
    }
}

// Keys shaped like an index's: words of syllables joined by single spaces, 2 to
// about 80 bytes, sorted and distinct. Only the engine's raw output is used, so
// every platform makes the same keys.
std::vector<std::string> index_like_keys(std::mt19937_64& rng, std::size_t count) {
    static const char* const syllables[] = {"la", "mo", "ri", "ka",  "ne",  "so",  "tu",
                                            "vi", "da", "pe", "zen", "bar", "sha", "qu"};
    std::vector<std::string> words;
    for (int i = 0; i < 400; ++i) {
        std::string word;
        // Each draw advances the engine, so adding, removing or reordering one changes the keys
        // and with them the sizes and checksums that LargeMapsKeepTheirBytes pins.
        for (std::uint64_t n = 1 + rng() % 3; n > 0; --n) word += syllables[rng() % 14];
        words.push_back(word);
    }
    std::set<std::string> keys;
    while (keys.size() < count) {
        std::string key = words[rng() % 40];  // a few common first words
        for (std::uint64_t n = rng() % 8; n > 0; --n) key += " " + words[rng() % words.size()];
        if (rng() % 4 == 0) key += " " + std::to_string(rng() % 1000);
        // Eight words of up to 9 letters, 7 spaces and a number can reach 83 bytes, so the upper
        // bound can drop keys; the lower one always holds, as a syllable has at least 2 letters.
        if (key.size() >= 2 && key.size() <= 80) keys.insert(key);
    }
    return {keys.begin(), keys.end()};
}

// Far more nodes than the cache holds, so cells are filled, swapped and replaced
// throughout: the bytes must stay exactly those the builder has always written.
TEST(FstBuilder, LargeMapsKeepTheirBytes) {
    std::mt19937_64 rng(1110);
    const std::vector<std::string> keys = index_like_keys(rng, 30000);
    struct Case {
        const char* values;
        std::size_t size;
        std::uint32_t crc;  // of the whole file, its own checksum included
    };
    // Both rows depend on the seed, the key count and the order of draws. The key ids draw
    // nothing, so the random values carry on from where index_like_keys left the engine.
    const Case cases[] = {{"key ids", 662238, 1745064415u}, {"random values", 882525, 3779957274u}};
    for (const Case& c : cases) {
        const bool ids = &c == &cases[0];
        FstBuilder builder;
        // In a shift the left operand is evaluated first since C++17, so the value is drawn before
        // the shift count on every platform.
        for (std::size_t i = 0; i < keys.size(); ++i)
            ASSERT_TRUE(builder.insert(keys[i], ids ? i : rng() >> (rng() % 64)));
        const std::string bytes(std::move(builder).finish().view());
        EXPECT_EQ(bytes.size(), c.size) << c.values;
        EXPECT_EQ(crc32c(bytes), c.crc) << c.values;
    }
}

TEST(FstReader, LargestOutputs) {
    const std::uint64_t max = UINT64_MAX;
    // Outputs are unsigned and add up along the path. As ab has 0, the transitions on a and b must
    // carry 0 if nothing wraps, and the full 64-bit value of a must sit in its node's final
    // output.
    const std::vector<std::pair<std::string, std::uint64_t>> entries = {
        {"a", max}, {"ab", 0}, {"abc", max - 1}, {"b", 1}, {"ba", max}};
    const FstMap map = load_ok(build(entries));
    for (const auto& [key, value] : entries) EXPECT_EQ(get_ok(map, key), value) << key;
}

// ---------------------------------------------------------------------------
// Damaged files

std::string node_error(std::uint64_t address, const std::string& what) {
    return "key map format error: node at " + std::to_string(address) + " " + what;
}

TEST(FstReader, DamagedNodesFailCleanly) {
    const std::string ab = build({{"ab", 0}});  // nodes 00 10 9A C5 at 16..19, root 19
    auto with_root = [](std::string bytes, std::uint64_t root) {
        put_le64(bytes, bytes.size() - 12, root);
        return bytes;
    };
    auto with_byte = [](std::string bytes, std::size_t offset, int value) {
        bytes[offset] = static_cast<char>(value);
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    // The lookup goes from the root at 19 to the node at 18. Sizes 0x30 there ask for a 3-byte
    // delta at 14 to 16, which runs into the header; state 0x00 makes byte 17 a transition count,
    // and 200 transitions cannot fit. A delta of 64 reaches before the file and gives the largest
    // 64-bit address.
    const Case cases[] = {
        {"root 1", with_root(ab, 1), node_error(1, "lies outside the node bytes")},
        {"root in the footer", with_root(ab, 20), node_error(20, "lies outside the node bytes")},
        {"root far away", with_root(ab, UINT64_MAX),
         node_error(UINT64_MAX, "lies outside the node bytes")},
        {"next node reaching into the header", with_byte(with_root(ab, 16), 16, 0xC5),
         node_error(15, "lies outside the node bytes")},
        {"delta past the file start", with_byte(ab, 16, 0x40),
         node_error(UINT64_MAX, "lies outside the node bytes")},
        {"nine-byte deltas", with_byte(ab, 17, 0x90), node_error(18, "has invalid sizes")},
        {"no delta bytes", with_byte(ab, 17, 0x00), node_error(18, "has invalid sizes")},
        {"delta longer than the node bytes", with_byte(ab, 17, 0x30),
         node_error(18, "runs past the node bytes")},
        {"count byte of 200 transitions", with_byte(with_byte(ab, 18, 0x00), 17, 200),
         node_error(18, "runs past the node bytes")},
    };
    for (const Case& c : cases) {
        const FstMap map = load_ok(c.bytes);
        const auto found = fst_get(map, "ab");
        ASSERT_FALSE(found.has_value()) << c.name;
        EXPECT_EQ(found.error().message, c.error) << c.name;
    }
}

TEST(FstReader, EveryByteDamagedStaysInBounds) {
    std::mt19937_64 rng(7);
    const auto entries = random_entries(rng, 60, "abcdef", 6, false);
    const std::string good = build(entries);
    // The last 4 bytes are the checksum, which no lookup reads.
    const std::size_t checksum_at = good.size() - 4;
    for (std::size_t offset = 0; offset < good.size(); ++offset) {
        // These values include the edges of the state byte's fields: 0x3F is the largest count,
        // 0x40 marks final, 0x80 a one-transition node and 0xC0 a next node.
        for (int value : {0x00, 0x01, 0x3F, 0x40, 0x7F, 0x80, 0xC0, 0xFF}) {
            std::string bytes = good;
            // An unchanged byte would leave the checksum right and break the mismatch expected
            // below.
            if (bytes[offset] == static_cast<char>(value)) continue;
            bytes[offset] = static_cast<char>(value);
            const auto map = load_fst(bytes);
            if (!map) {
                EXPECT_FALSE(map.error().message.empty()) << offset;
                continue;
            }
            // The checksum catches every damaged byte, so a search refuses the
            // map (unless the damage made it an earlier version, which has no
            // checksum).
            if (map->version() == 3) {
                EXPECT_FALSE(fst_checksum_matches(*map)) << offset << " " << value;
            } else {
                // Turning the version's first byte from 3 to 1 is the only damage here that yields
                // an earlier version; the last 16 bytes are then taken as the footer.
                EXPECT_LT(offset, 8u);
            }
            // A lookup made anyway stays within the bytes. It answers an error
            // that says what is wrong, or what the damaged bytes spell: none, or
            // a value, which need not be one of the map's values (a damaged
            // output changes the sum along the key's path). Damage to the
            // checksum alone changes no answer.
            for (const auto& [key, expected] : entries) {
                const auto got = fst_get(*map, key);
                if (offset >= checksum_at) {
                    ASSERT_TRUE(got.has_value()) << offset << " " << key;
                    EXPECT_EQ(*got, expected) << offset << " " << key;
                } else if (!got) {
                    EXPECT_FALSE(got.error().message.empty()) << offset << " " << key;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kelu::indexer

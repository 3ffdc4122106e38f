/*
 * Checks the keys derived from a track and the KeyMap that gathers them. for_each_track_key shows
 * the derived keys raw, with repeats and with texts too short to keep; the map keeps keys of two
 * bytes or more, lists a track once under each, and orders them by bytes when entries() is called.
 * The later tests on shards, adders and renumbering hold the map to a single result, the one that
 * adding the tracks one by one in ordinal order gives, however the work was split or shuffled.
 */
#include "kelu/indexer/keys.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelu::indexer {
namespace {

// Copies each key into a string of its own, so the result does not depend on the views lasting
// beyond the callback. Unlike a KeyMap it keeps order, repeats, and empty or one-letter keys,
// which lets a test see what was derived before the map filters it.
std::vector<std::string> keys_in_order(const Track& track) {
    std::vector<std::string> keys;
    for_each_track_key(track, [&](std::string_view key) { keys.emplace_back(key); });
    return keys;
}

Track track_named(std::string file_name, std::string artist, std::string title,
                  std::string provider, std::uint32_t ordinal = 0) {
    return Track{"/media/" + file_name, "",     std::move(artist), std::move(title),
                 std::move(provider),   ordinal};
}

TEST(Keys, WorkedExampleComesOutInOrder) {
    const Track track =
        track_named("Queen - Bohemian Rhapsody [SF].mp3", "Queen", "Bohemian Rhapsody", "SF");
    // The title comes first, then the provider's code and name, then artist and title joined both
    // ways, their sorted words and the 3 pairs of those 3 words. The file's stem follows with its
    // own sorted words and the 6 pairs of its 4 words.
    const std::vector<std::string> expected = {
        "bohemian rhapsody",
        "sf",
        "sunfly",
        "queen bohemian rhapsody",
        "bohemian rhapsody queen",
        "bohemian queen rhapsody",
        "bohemian queen",
        "bohemian rhapsody",
        "queen rhapsody",
        "queen bohemian rhapsody sf",
        "bohemian queen rhapsody sf",
        "bohemian queen",
        "bohemian rhapsody",
        "bohemian sf",
        "queen rhapsody",
        "queen sf",
        "rhapsody sf",
    };
    EXPECT_EQ(keys_in_order(track), expected);

    KeyMap map;
    add_track_keys(map, track);
    const auto entries = map.entries();
    // Of the 17 keys above, "bohemian rhapsody" comes three times, "bohemian queen" and "queen
    // rhapsody" twice each, so 4 repeats fall away and 13 remain.
    ASSERT_EQ(entries.size(), 13u);
    EXPECT_EQ(entries.front().first, "bohemian queen");
    EXPECT_EQ(entries.back().first, "sunfly");
    for (const auto& [key, ordinals] : entries) EXPECT_EQ(ordinals, std::vector<std::uint32_t>{0});
}

TEST(Keys, Normalisation) {
    // A run of bytes other than ASCII letters and digits becomes one space, and none is left at
    // either end: the two bytes of an accented letter and the space after it give a single space.
    // One literal below is split in two because a hex escape would otherwise take the "b" after it
    // as a further digit.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Bohemian Rhapsody", "bohemian rhapsody"},
        {"  AC/DC -- Back_in_Black!! ", "ac dc back in black"},
        {"caf\xC3\xA9 au lait", "caf au lait"},
        {"\xC3\x89t\xC3\xA9", "t"},  // letters outside ASCII are separators
        {"a\xEF\xBF\xBD"
         "b",
         "a b"},
        {"...", ""},
        {"", ""},
        {"Track 01", "track 01"},
        {"x", "x"},
    };
    for (const auto& [text, key] : cases) EXPECT_EQ(normalize_key_text(text), key) << text;
}

TEST(Keys, SortedWordsAndPairs) {
    EXPECT_EQ(sorted_words_key("the Beat the beat GOES on"), "beat goes on the");
    EXPECT_EQ(word_pair_keys("b a"), (std::vector<std::string>{"a b"}));
    EXPECT_EQ(word_pair_keys("c b a b"), (std::vector<std::string>{"a b", "a c", "b c"}));
    EXPECT_TRUE(word_pair_keys("one").empty());
    EXPECT_TRUE(word_pair_keys("same Same").empty());  // one distinct word
    // n distinct words give n * (n - 1) / 2 pairs, so 8 give 28. A ninth word turns pairs off
    // altogether instead of cutting the list short.
    EXPECT_EQ(word_pair_keys("a b c d e f g h").size(), 28u);
    EXPECT_TRUE(word_pair_keys("a b c d e f g h i").empty());
}

TEST(Keys, ShortAndMissingPartsAddNoKeys) {
    // One-letter title and a one-character provider from a tag: nothing from either.
    const auto keys = keys_in_order(track_named("x.mp3", "", "x", "7"));
    // In order: the title, the provider, the stem and the stem's sorted words. With no artist
    // there are no joined keys, and one word makes no pair. All four are one character long, so
    // the map below stays empty.
    EXPECT_EQ(keys, (std::vector<std::string>{"x", "7", "x", "x"}));
    KeyMap map;
    add_track_keys(map, track_named("x.mp3", "", "x", "7"));
    EXPECT_EQ(map.size(), 0u);

    // A code from a tag that is not in the catalog adds only its own key.
    const auto zz = keys_in_order(track_named("!!.mp3", "", "!!", "ZZ"));
    EXPECT_EQ(zz, (std::vector<std::string>{"", "zz", "", ""}));
}

TEST(Keys, NineDistinctArtistWordsGiveTheSortedKeyAndNoPairs) {
    KeyMap map;
    add_track_keys(map, track_named("s.mp3", "a b c d e", "f g h i", ""));
    const auto entries = map.entries();
    std::vector<std::string> keys;
    for (const auto& entry : entries) keys.push_back(entry.first);
    // The sorted words equal artist and title joined, so they add no fourth key, and the stem "s"
    // is too short to be kept.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"a b c d e f g h i", "f g h i", "f g h i a b c d e"}));

    KeyMap eight;
    add_track_keys(eight, track_named("s.mp3", "a b c d", "e f g h", ""));
    EXPECT_EQ(eight.size(), 3u + 28u);  // title, a (also its sorted form), b, and 28 pairs
}

TEST(Keys, TracksSharingAKeyAreListedOnceInOrdinalOrder) {
    KeyMap map;
    for (std::uint32_t ordinal = 0; ordinal < 3; ++ordinal) {
        // The title gives "love love" and the stem "love love love"; "love" comes from the stem's
        // sorted words, where repeats collapse.
        add_track_keys(map, track_named("Love Love Love.mp3", "", "Love Love", "", ordinal));
    }
    add_key(map, "love", 7);
    add_key(map, "love", 7);
    add_key(map, "x", 8);
    const auto entries = map.entries();
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> expected = {
        {"love", {0, 1, 2, 7}},
        {"love love", {0, 1, 2}},
        {"love love love", {0, 1, 2}},
    };
    EXPECT_EQ(entries, expected);
}

TEST(Keys, MapOrdersByBytesAndSurvivesGrowth) {
    KeyMap map;
    std::vector<std::string> keys;
    // 7919 shares no factor with 5000, so the products run through every number from 0 to 4999
    // once, in scattered order. The keys are thus distinct, and each must end with a list of one
    // ordinal.
    for (int i = 0; i < 5000; ++i) keys.push_back("k" + std::to_string(i * 7919 % 5000));
    keys.push_back("k 1");
    keys.push_back("k1 ");  // a prefix sorts first
    for (std::size_t i = 0; i < keys.size(); ++i) {
        add_key(map, keys[i], static_cast<std::uint32_t>(i));
    }
    const auto entries = map.entries();
    ASSERT_EQ(entries.size(), keys.size());
    std::sort(keys.begin(), keys.end());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(entries[i].first, keys[i]);
        EXPECT_EQ(entries[i].second.size(), 1u);
    }
    // A space (0x20) sorts before the digits (0x30 on), which puts "k 1" ahead of "k0".
    EXPECT_EQ(entries[0].first, "k 1");
}

}  // namespace
}  // namespace kelu::indexer

namespace kelu::indexer {
namespace {

TEST(KeyMap, BatchesRepeatsAndAddingAfterASort) {
    KeyMap map;
    const std::vector<std::string_view> batch = {"bb", "a", "aa", "bb", "ab c", ""};
    map.add_all(batch, 0);
    map.add_all(batch, 0);
    map.add_all(batch, 2);
    using Entries = std::vector<std::pair<std::string, std::vector<std::uint32_t>>>;
    // "a" and the empty key are too short to be kept. "bb" stands twice in the batch and the batch
    // is added twice for track 0, yet 0 is listed once.
    EXPECT_EQ(map.entries(), (Entries{{"aa", {0, 2}}, {"ab c", {0, 2}}, {"bb", {0, 2}}}));
    ASSERT_TRUE(map.sorted());
    map.add("bb", 2);  // already the last ordinal
    map.add("ab", 3);
    map.add("aa", 1);  // lists keep the order of adding
    EXPECT_FALSE(map.sorted());
    EXPECT_EQ(map.entries(),
              (Entries{{"aa", {0, 2, 1}}, {"ab", {3}}, {"ab c", {0, 2}}, {"bb", {0, 2}}}));
    // Ids are positions in the sorted order, so a new key moves those after it: "ab" now has id 1,
    // which "ab c" held before this second sort.
    EXPECT_EQ(map.key(1), "ab");
    EXPECT_EQ(std::vector<std::uint32_t>(map.ordinals(0).begin(), map.ordinals(0).end()),
              (std::vector<std::uint32_t>{0, 2, 1}));

    KeyMap empty;
    EXPECT_TRUE(empty.entries().empty());
}

// Keys sharing their first eight bytes sort by the rest, and keys of any
// bytes (NUL, bytes between the key characters, bytes above ASCII) by their bytes.
TEST(KeyMap, KeysSortByTheirBytes) {
    // The lengths 4 and 3 are given because a literal alone would end at its NUL. "ab" and "ab"
    // followed by NUL differ only in length, and the shorter must come first. std::string compares
    // bytes as unsigned, so 0xFF sorts last.
    const std::vector<std::vector<std::string>> cases = {
        {"abcdefgh z", "abcdefgh", "abcdefgh a", "abcdefg", "abcdefghij", "abcdefgh 0"},
        {std::string("ab\0c", 4), "ab", std::string("ab\0", 3), "\xFF\xFE", "a\x01", "{{", "aa b"},
    };
    for (const std::vector<std::string>& keys : cases) {
        KeyMap map;
        for (std::uint32_t i = 0; i < keys.size(); ++i) map.add(keys[i], i);
        std::vector<std::string> sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::string> got;
        for (const auto& entry : map.entries()) got.push_back(entry.first);
        EXPECT_EQ(got, sorted);
        ASSERT_EQ(map.size(), keys.size());
        for (std::size_t id = 0; id < keys.size(); ++id) EXPECT_EQ(map.key(id), sorted[id]);
    }
}

}  // namespace
}  // namespace kelu::indexer

namespace kelu::indexer {
namespace {

// Keys over every byte, the bytes between the key characters included: a
// lower shard must never hold a greater key.
TEST(KeyShard, LowerShardsHoldSmallerKeys) {
    std::vector<std::string> keys;
    for (const int first :
         {0x00, 0x1F, 0x20, 0x21, 0x2F, 0x30, 0x39, 0x3A, 0x60, 0x61, 0x7A, 0x7B, 0x80, 0xFF})
        for (const int second : {0x00, 0x20, 0x21, 0x30, 0x3A, 0x61, 0x7B, 0xFF})
            keys.push_back(std::string{static_cast<char>(first), static_cast<char>(second), 'x'});
    for (const std::string& a : keys) {
        for (const std::string& b : keys) {
            // Keys in one shard may stand in either order, since sorting within the shard settles
            // that. Across shards the order must already hold, or shards sorted one by one and
            // joined would not give a sorted whole.
            if (key_shard(a) < key_shard(b)) {
                EXPECT_LT(a, b) << a << " / " << b;
            }
            EXPECT_LT(key_shard(a), key_shard_count);
        }
    }
}

TEST(KeyMap, AddersOverConsecutiveRangesMakeTheMapOfOne) {
    std::vector<Track> tracks;
    for (std::uint32_t i = 0; i < 300; ++i) {
        tracks.push_back(track_named(
            "Artist " + std::to_string(i % 7) + " - Song " + std::to_string(i % 11) + ".mp3",
            "Artist " + std::to_string(i % 7), "Song " + std::to_string(i % 11),
            i % 3 == 0 ? "SF" : "", i));
    }
    KeyMap one;
    for (const Track& track : tracks) add_track_keys(one, track);
    KeyMap three(3);
    for (std::size_t a = 0; a < 3; ++a)
        for (std::size_t t = a * 100; t < (a + 1) * 100; ++t)
            add_track_keys(three.adder(a), tracks[t]);
    EXPECT_EQ(three.entries(), one.entries());
    EXPECT_EQ(derive_keys(tracks).entries(), one.entries());
}

// Tracks added in any order under other numbers, some of them then dropped,
// make the map of the tracks kept added in order.
TEST(KeyMap, RenumberedOrdinalsListInAscendingOrder) {
    std::vector<Track> tracks;
    for (std::uint32_t i = 0; i < 200; ++i) {
        tracks.push_back(track_named(
            "Artist " + std::to_string(i % 5) + " - Song " + std::to_string(i % 9) + ".mp3",
            "Artist " + std::to_string(i % 5), "Song " + std::to_string(i % 9),
            i % 4 == 0 ? "ZM" : "", i));
    }
    // Added as number 199 - i, in an order that is neither; every third dropped.
    std::vector<std::uint32_t> numbers(tracks.size());
    KeyMap shuffled(2);
    std::vector<Track> kept;
    for (std::uint32_t i = 0; i < 200; ++i) {
        // 77 shares no factor with 200, so each track is added exactly once. For i = 1, t is 77:
        // the track goes in as number 122, and numbers[122] says it becomes 77.
        const std::uint32_t t = (i * 77) % 200;
        Track added = tracks[t];
        added.ordinal = 199 - t;
        add_track_keys(shuffled.adder(i % 2), added);
        // The index is the number a track was added under and the value its new one; unnumbered
        // takes the track out of the lists.
        numbers[199 - t] = t % 3 == 0 ? KeyMap::unnumbered : t;
    }
    shuffled.renumber(numbers);
    KeyMap in_order;
    for (const Track& track : tracks)
        if (track.ordinal % 3 != 0) add_track_keys(in_order, track);
    // Songs 0, 3 and 6 occur only on tracks whose number divides by 3, all of them dropped. Keys
    // such as "song 3" are left with no track and must disappear, not stay with an empty list.
    EXPECT_EQ(shuffled.entries(), in_order.entries());
}

}  // namespace
}  // namespace kelu::indexer

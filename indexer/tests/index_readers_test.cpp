#include "kelu/indexer/index_readers.hpp"

#include "kelu/indexer/fst.hpp"
#include "kelu/indexer/fst_builder.hpp"
#include "kelu/indexer/index_files.hpp"
#include "kelu/platform/system_error.hpp"
#include "kelu/test_support/temp_tree_fixture.hpp"

namespace kelu::indexer {
namespace {

using IndexReadTest = test_support::TempTreeFixture;

TEST(IndexNumber, OptionalPlusThenDigitsWithin32Bits) {
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
        {"0", 0},
        {"+7", 7},
        {"007", 7},
        {"+0", 0},
        {"4294967295", 4294967295u},
        {"+4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"-1", std::nullopt},
        {"-0", std::nullopt},
        {"++1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1x", std::nullopt},
        {"0x1", std::nullopt},
        {"\xEF\xBC\x91", std::nullopt},  // a full-width digit one
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_index_number(text), expected) << text;
    }
}

struct TrackLineCase {
    std::string line;
    std::optional<Track> track;  // nothing: the line is skipped
};

TEST(TrackLine, KeepsFiveOrSixFieldsAndFindsTheProvider) {
    const std::vector<TrackLineCase> cases = {
        {"0\t/m/a.mp3\t/m/a.cdg\tArtist\tTitle\tSF",
         Track{"/m/a.mp3", "/m/a.cdg", "Artist", "Title", "SF", 0}},
        {"+3\t/m/a.mp3\t\t\tTitle\t", Track{"/m/a.mp3", "", "", "Title", "", 3}},
        // The provider column is normalised: trimmed, raised, refused beyond 3 characters.
        {"1\t/m/a.mp3\t\tA\tT\tsf", Track{"/m/a.mp3", "", "A", "T", "SF", 1}},
        {"1\t/m/a.mp3\t\tA\tT\t sc ", Track{"/m/a.mp3", "", "A", "T", "SC", 1}},
        {"1\t/m/a.mp3\t\tA\tT\tSFX1", Track{"/m/a.mp3", "", "A", "T", "", 1}},
        // Five fields: the code comes from the media file's stem, when the catalog knows it.
        {"2\t/m/Title [SF].mp3\t\t\tTitle", Track{"/m/Title [SF].mp3", "", "", "Title", "SF", 2}},
        {"2\t/m/Title [XX].mp3\t\t\tTitle", Track{"/m/Title [XX].mp3", "", "", "Title", "", 2}},
        {"2\t/m/[SF]/Title.mp3\t\t\tTitle", Track{"/m/[SF]/Title.mp3", "", "", "Title", "", 2}},
        // Escapes decode in every text field.
        {"4\t/m/a\\\\b.mp3\t\tA\\tB\tT\\nU\\r\tSF",
         Track{"/m/a\\b.mp3", "", "A\tB", "T\nU\r", "SF", 4}},
        {"", std::nullopt},
        {"0\t/m/a.mp3\tA\tT", std::nullopt},
        {"0\t/m/a.mp3\t\tA\tT\tSF\textra", std::nullopt},
        // The field count is looked at before the ordinal.
        {"x\t/m/a.mp3\tA\tT", std::nullopt},
    };
    for (const auto& [line, expected] : cases) {
        auto track = parse_track_line(line);
        ASSERT_TRUE(track) << line << ": " << track.error().message;
        EXPECT_EQ(*track, expected) << line;
    }
}

TEST(TrackLine, ABadOrdinalIsAnError) {
    for (const std::string ordinal : {"-1", "x", "", "+", "4294967296", " 1"}) {
        auto track = parse_track_line(ordinal + "\t/m/a.mp3\t\tA\tT\tSF");
        ASSERT_FALSE(track) << ordinal;
        EXPECT_EQ(track.error().message, "invalid number \"" + ordinal + "\"");
    }
}

TEST(PostingsLine, TakesTheKeyIdABuildWritesAndAtLeastOneOrdinal) {
    const std::vector<std::tuple<std::string, std::uint64_t, std::vector<std::uint32_t>>> cases = {
        {"0\t1", 0, {1}},
        {"0\t1\t+2\t4294967295", 0, {1, 2, 4294967295u}},
        {"12\t007\t5", 12, {7, 5}},  // ordinals in any order and form the number rule takes
        {"18446744073709551615\t3", 18446744073709551615u, {3}},
    };
    for (const auto& [line, key_id, expected] : cases) {
        auto ordinals = parse_postings_line(line, key_id);
        ASSERT_TRUE(ordinals) << line << ": " << ordinals.error().message;
        EXPECT_EQ(*ordinals, expected) << line;
    }
    const std::string no_track = "no track listed, where a build lists at least one";
    const std::vector<std::tuple<std::string, std::uint64_t, std::string>> failures = {
        {"7", 7, no_track},
        {"0\t", 0, "invalid number \"\""},
        {"0\t1\t", 0, "invalid number \"\""},
        {"0\t\t1", 0, "invalid number \"\""},
        {"0\t-1", 0, "invalid number \"-1\""},
        {"0\t1\tx", 0, "invalid number \"x\""},
        {"0\t4294967296", 0, "invalid number \"4294967296\""},
        {"7\t1", 6, "key id \"7\", where a build writes 6"},
        {"", 0, "key id \"\", where a build writes 0"},
        {"\t3", 0, "key id \"\", where a build writes 0"},
        {"+1\t3", 1, "key id \"+1\", where a build writes 1"},
        {"01\t3", 1, "key id \"01\", where a build writes 1"},
        {"not a number\t5", 2, "key id \"not a number\", where a build writes 2"},
        {"18446744073709551616\t3", 0, "key id \"18446744073709551616\", where a build writes 0"},
        {std::string(40, '1') + "\t3", 0,
         "key id \"" + std::string(32, '1') + "\"..., where a build writes 0"},
        {"0\t" + std::string(40, '7'), 0, "invalid number \"" + std::string(32, '7') + "\"..."},
    };
    for (const auto& [line, key_id, message] : failures) {
        const auto ordinals = parse_postings_line(line, key_id);
        ASSERT_FALSE(ordinals) << line;
        EXPECT_EQ(ordinals.error().message, message) << line;
    }
}

// The longest postings line taken is the larger of the floor, a key listing
// all 500,000 tracks of one root, and what a build writes for the fewer
// tracks of those the manifest's count and tracks.tsv's size allow (a row
// takes at least 13 bytes after the 48 of the header).
TEST(PostingsLineBound, TheFewerTracksOfCountAndSizeAboveTheOneRootFloor) {
    const std::uint64_t floor = 5500020;
    const std::uint64_t header = tracks_tsv_header.size();
    const std::uint64_t million_rows = header + 1000000 * 13;
    struct Case {
        std::optional<std::uint64_t> counted;
        std::uint64_t tracks_bytes;
        std::uint64_t longest;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 0, floor},
        {std::nullopt, 200, floor},
        {2, 200, floor},
        // A claim far beyond what tracks.tsv holds lifts nothing.
        {4294967295u, 200, floor},
        {4294967295u, header + 1000 * 13, floor},
        // A million tracks of two roots: "0" and a TAB and up to 6 digits each.
        {std::nullopt, million_rows, 20 + 7 * 1000000},
        {1000000, million_rows, 20 + 7 * 1000000},
        {1000000, million_rows * 10, 20 + 7 * 1000000},
        {2000000, million_rows, 20 + 7 * 1000000},
        {1000001, std::uint64_t{1} << 40, 20 + 8 * 1000001},
        // Never more than the index limit of 2^32 tracks, of 10 digits each.
        {std::nullopt, std::uint64_t{1} << 50, 20 + 11 * (std::uint64_t{1} << 32)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(longest_postings_line(c.counted, c.tracks_bytes), c.longest)
            << c.counted.value_or(0) << " " << c.tracks_bytes;
    }
}

TEST_F(IndexReadTest, TracksRoundTripThroughTheWriter) {
    const std::vector<Track> tracks = {
        {"/m/Queen - Bohemian Rhapsody [SF].mp3", "/m/Queen - Bohemian Rhapsody [SF].cdg", "Queen",
         "Bohemian Rhapsody", "SF", 0},
        {"/m/odd.mp3", "", "Tab\tBack\\slash", "Line\nbreak\r", "", 1},
    };
    ASSERT_TRUE(write_tracks_tsv(path("tracks.tsv"), tracks));
    auto read = load_tracks(path("tracks.tsv"));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, tracks);
}

TEST_F(IndexReadTest, TrackTableSkipsItsFirstLineAndUnusableRows) {
    file("tracks.tsv",
         "0\t/m/header-is-never-read.mp3\t\tA\tT\tSF\n"
         "5\t/m/a.mp3\t\tA\tT\tSF\r\n"
         "short\tline\n"
         "\n"
         "9\t/m/b.mp3\t\tB\tU");  // no LF at the end
    auto read = load_tracks(path("tracks.tsv"));
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0], (Track{"/m/a.mp3", "", "A", "T", "SF", 5}));
    EXPECT_EQ((*read)[1], (Track{"/m/b.mp3", "", "B", "U", "", 9}));
}

TEST_F(IndexReadTest, LoadErrorsNameTheFileAndLine) {
    const std::string header(tracks_tsv_header);
    file("bad-number.tsv", header + "0\t/m/a.mp3\t\tA\tT\tSF\n-1\t/m/b.mp3\t\tA\tT\tSF\n");
    file("bad-utf8.tsv", header + "0\t/m/\xFF.mp3\t\tA\tT\tSF\n");
    file("bad-header.tsv", "\xFF\n");
    auto number = load_tracks(path("bad-number.tsv"));
    ASSERT_FALSE(number);
    EXPECT_EQ(number.error().kind, ErrorKind::Described);
    EXPECT_EQ(number.error().message,
              "read \"" + path("bad-number.tsv") + "\": line 3: invalid number \"-1\"");
    auto utf8 = load_tracks(path("bad-utf8.tsv"));
    ASSERT_FALSE(utf8);
    EXPECT_EQ(utf8.error().message,
              "read \"" + path("bad-utf8.tsv") +
                  "\": line 2: invalid utf-8 sequence of 1 bytes from index 5");
    // Even the header must be text.
    EXPECT_FALSE(load_tracks(path("bad-header.tsv")));
    auto missing = load_tracks(path("none.tsv"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, system_error("open", path("none.tsv"), ENOENT).message);
    EXPECT_FALSE(load_tracks(root));  // a directory cannot be read
}

TEST_F(IndexReadTest, PostingsAreIndexedByLineNumber) {
    const std::uint64_t longest = longest_postings_line(std::nullopt, 0);
    file("postings.tsv", "0\t1\t2\r\n1\t7\n2\t3\t4");
    auto postings = load_postings(path("postings.tsv"), longest);
    ASSERT_TRUE(postings) << postings.error().message;
    ASSERT_EQ(postings->size(), 3u);
    const auto list = [&](std::size_t i) {
        return std::vector<std::uint32_t>((*postings)[i].begin(), (*postings)[i].end());
    };
    EXPECT_EQ(list(0), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(list(1), std::vector<std::uint32_t>{7});
    EXPECT_EQ(list(2), (std::vector<std::uint32_t>{3, 4}));

    // A line out of place (one lost before it), an empty one and a bad number.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"0\t1\n2\t2\n", "line 2: key id \"2\", where a build writes 1"},
        {"0\t1\n\n2\t2\n", "line 2: key id \"\", where a build writes 1"},
        {"0\t1\n1\n", "line 2: no track listed, where a build lists at least one"},
        {"0\t1\n1\t2\tz\n", "line 2: invalid number \"z\""},
    };
    for (const auto& [table, message] : bad) {
        file("bad.tsv", table);
        auto loaded = load_postings(path("bad.tsv"), longest);
        ASSERT_FALSE(loaded) << table;
        EXPECT_EQ(loaded.error().message, "read \"" + path("bad.tsv") + "\": " + message);
    }
    file("empty.tsv", "");
    EXPECT_EQ(load_postings(path("empty.tsv"), longest)->size(), 0u);
}

// A line is taken up to the longest the reader takes, and one longer fails
// the reading, naming the file and the line.
TEST_F(IndexReadTest, ALineLongerThanABuildWritesFailsTheReading) {
    const auto too_long = [&](const std::string& name, int line, std::uint64_t longest) {
        return "read \"" + path(name) + "\": line " + std::to_string(line) + ": longer than " +
               std::to_string(longest) + " bytes, more than any build writes";
    };
    const auto error_of = [](const auto& loaded) {
        return loaded ? std::string("no error") : loaded.error().message;
    };
    const std::string header(tracks_tsv_header);
    file("tracks.tsv", header + std::string(longest_tracks_line, 'x'));
    EXPECT_EQ(load_tracks(path("tracks.tsv")).value_or(std::vector<Track>{Track{}}).size(), 0u);
    file("tracks.tsv", header + std::string(longest_tracks_line + 1, 'x') + "\n");
    EXPECT_EQ(error_of(load_tracks(path("tracks.tsv"))),
              too_long("tracks.tsv", 2, longest_tracks_line));

    // "1", then TAB and one digit after another up to the bound, or one byte over it.
    const std::uint64_t longest = longest_postings_line(std::nullopt, 0);
    std::string list = "1\t77";
    while (list.size() < longest) list += "\t7";
    ASSERT_EQ(list.size(), longest);
    file("postings.tsv", "0\t1\n" + list + "\n");
    EXPECT_EQ(load_postings(path("postings.tsv"), longest).value_or(Postings()).size(), 2u);
    file("postings.tsv", "0\t1\n1\t777" + list.substr(4));
    EXPECT_EQ(error_of(load_postings(path("postings.tsv"), longest)),
              too_long("postings.tsv", 2, longest));
    EXPECT_EQ(error_of(load_postings_file(path("postings.tsv"), longest)),
              too_long("postings.tsv", 2, longest));
}

// Ways of reading a table: in one pass, and in parts of a few bytes each.
const std::vector<TableReading> readings = {{1, 1}, {2, 1}, {3, 1}, {7, 1}};

// The lists left in the file are those load_postings holds, and every error is
// the same, whichever path a line takes and however many parts the file is
// read in.
TEST_F(IndexReadTest, PostingsLeftInTheFileAreThoseLoaded) {
    // Any bound the readers are given holds alike; a short one keeps the test quick.
    const std::uint64_t longest = longest_tracks_line;
    // Lines on both sides of the marks and of a read piece, their key ids
    // from `first` on; one of them, when given, in place of its own.
    const auto long_table = [](int first, int in_place = -1, const std::string& line = "") {
        std::string table;
        for (int key = first; key < first + 200; ++key) {
            if (key == in_place) {
                table += line;
                continue;
            }
            table += std::to_string(key);
            for (int i = 0; i <= key % 200 * 10; ++i) table += "\t" + std::to_string(key + i);
            table += key % 7 == 0 ? "\r\n" : "\n";
        }
        return table;
    };
    std::string longest_list = "200\t0";
    while (longest_list.size() < longest) longest_list += "0";
    const std::vector<std::string> tables = {
        "0\t1\t2\r\n1\t7\n2\t3\t4\n",
        "",
        "0\t+5\t007\n1\t3\n2\t123456789\t4294967295\n3\t2",
        long_table(0),
        long_table(0) + long_table(200),
        "0\t1\n1\t2\tz\n",
        "0\t1\n1\t4294967296\n",
        "0\t1\n1\t2\t\n",
        "0\t1\n1\t\xFF\n",
        "0\t1\n1\n2\t3\n",
        "0\t1\n7\t2\n",
        "1\t1\n",
        long_table(0) + "200\t8\n201\tbad\n" + long_table(202),
        // A line lost, one without its tracks, one out of place, anywhere in the file.
        long_table(0, 150) + long_table(200),
        long_table(0) + long_table(200, 210, "210\n"),
        long_table(0) + long_table(200, 399, "400\t1\n"),
        long_table(0) + long_table(201),
        long_table(0) + long_table(199),
        long_table(0) + longest_list + "\n" + long_table(201),
        long_table(0) + longest_list + "0\n" + long_table(201),
    };
    for (std::size_t t = 0; t < tables.size() * readings.size(); ++t) {
        SCOPED_TRACE(t);
        file("postings.tsv", tables[t / readings.size()]);
        const auto loaded = load_postings(path("postings.tsv"), longest);
        const auto left =
            load_postings_file(path("postings.tsv"), longest, readings[t % readings.size()]);
        ASSERT_EQ(loaded.has_value(), left.has_value());
        if (!loaded) {
            EXPECT_EQ(left.error().message, loaded.error().message);
            continue;
        }
        ASSERT_EQ(left->size(), loaded->size());
        std::uint32_t largest = 0;
        for (std::size_t key = 0; key < loaded->size(); ++key) {
            std::vector<std::uint32_t> list = {99};  // appended to
            ASSERT_TRUE(left->append_list(key, list));
            const auto expected = (*loaded)[key];
            EXPECT_EQ(list.size(), expected.size() + 1) << key;
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), list.begin() + 1)) << key;
            for (const std::uint32_t ordinal : expected) largest = std::max(largest, ordinal);
        }
        EXPECT_EQ(left->largest_ordinal(), largest);
        EXPECT_EQ(loaded->largest_ordinal(), largest);
    }
}

// The first list that names a track beyond those the index holds is found by
// its line, whichever stretch of the file holds it.
TEST_F(IndexReadTest, AListNamingATrackBeyondTheTracksIsFoundByItsLine) {
    std::string table;
    for (int key = 0; key < 300; ++key) {
        table += std::to_string(key) + "\t" + std::to_string(key % 50);
        if (key == 123) table += "\t77";
        if (key == 250) table += "\t99";
        table += "\n";
    }
    file("postings.tsv", table);
    const auto beyond = [&](int line, int track, int tracks) {
        return "read \"" + path("postings.tsv") + "\": line " + std::to_string(line) +
               ": names track " + std::to_string(track) + ", where tracks.tsv holds " +
               std::to_string(tracks) + " tracks";
    };
    for (std::size_t r = 0; r < readings.size(); ++r) {
        SCOPED_TRACE(r);
        const auto postings =
            load_postings_file(path("postings.tsv"), longest_tracks_line, readings[r]);
        ASSERT_TRUE(postings) << postings.error().message;
        EXPECT_TRUE(postings->check_tracks_named(100));
        const Status past_77 = postings->check_tracks_named(70);
        ASSERT_FALSE(past_77);
        EXPECT_EQ(past_77.error().message, beyond(124, 77, 70));
        const Status past_99 = postings->check_tracks_named(78);
        ASSERT_FALSE(past_99);
        EXPECT_EQ(past_99.error().message, beyond(251, 99, 78));
    }
}

// The rows read in parts are those load_tracks keeps, and every error is the
// same.
TEST_F(IndexReadTest, TrackRowsAreThoseLoaded) {
    std::string long_table(tracks_tsv_header);  // rows of every form, across the parts
    for (int row = 0; row < 300; ++row) {
        const std::string n = std::to_string(row);
        switch (row % 6) {
            case 0:
                long_table += n + "\t/m/Caf\xC3\xA9 " + n + ".mp3\t\tA\tT\tSF\n";
                break;
            case 1:
                long_table += n + "\t/m/" + n + ".mp3\t\tA\tT\r\n";
                break;
            case 2:
                long_table += "short\tline\n\n";
                break;
            default:
                long_table += "+" + n + "\t/m/" + n + ".mp3\t/m/" + n + ".cdg\tA\tT\tZM\n";
        }
    }
    const std::vector<std::string> tables = {
        std::string(tracks_tsv_header),
        "",
        long_table,
        long_table + "9\t/m/b.mp3\t\tB\tU",  // no LF at the end
        long_table + "-1\t/m/b.mp3\t\tA\tT\tSF\n" + long_table,
        long_table + "1\t/m/\xFF.mp3\t\tA\tT\tSF\n" + long_table,
        "\xFF\n" + long_table,
        long_table + std::string(longest_tracks_line, 'x') + "\n" + long_table,
        long_table + std::string(longest_tracks_line + 1, 'x') + "\n" + long_table,
    };
    for (std::size_t t = 0; t < tables.size() * readings.size(); ++t) {
        SCOPED_TRACE(t);
        file("tracks.tsv", tables[t / readings.size()]);
        const auto loaded = load_tracks(path("tracks.tsv"));
        const auto rows = load_track_rows(path("tracks.tsv"), readings[t % readings.size()]);
        ASSERT_EQ(loaded.has_value(), rows.has_value());
        if (!loaded) {
            EXPECT_EQ(rows.error().message, loaded.error().message);
            continue;
        }
        ASSERT_EQ(rows->size(), loaded->size());
        for (std::size_t i = 0; i < loaded->size(); ++i) {
            const auto track = rows->track(i);
            ASSERT_TRUE(track) << track.error().message;
            EXPECT_EQ(*track, (*loaded)[i]) << i;
        }
    }
}

TEST_F(IndexReadTest, KeyMapIsCheckedWhenLoaded) {
    FstBuilder builder;
    ASSERT_TRUE(builder.insert("ab", 0));
    ASSERT_TRUE(builder.insert("cd", 1));
    file("keys.fst", std::string(std::move(builder).finish().view()));
    auto map = load_key_map(path("keys.fst"));
    ASSERT_TRUE(map) << map.error().message;
    EXPECT_EQ(map->key_count(), 2u);
    EXPECT_EQ(*fst_get(*map, "cd"), 1u);

    file("short.fst", "short");
    auto short_map = load_key_map(path("short.fst"));
    ASSERT_FALSE(short_map);
    EXPECT_EQ(short_map.error().message, "key map format error: the file is shorter than 36 bytes");
    EXPECT_FALSE(load_key_map(path("missing.fst")));
    EXPECT_FALSE(load_key_map(root));
}

}  // namespace
}  // namespace kelu::indexer

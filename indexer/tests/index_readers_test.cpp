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

TEST(PostingsLine, SkipsTheKeyIdAndParsesEveryOrdinal) {
    const std::vector<std::pair<std::string, std::vector<std::uint32_t>>> cases = {
        {"7", {}},
        {"", {}},
        {"0\t1", {1}},
        {"0\t1\t+2\t4294967295", {1, 2, 4294967295u}},
        {"not a number\t5", {5}},  // the key id is not looked at
        {"\t3", {3}},
    };
    for (const auto& [line, expected] : cases) {
        auto ordinals = parse_postings_line(line);
        ASSERT_TRUE(ordinals) << line;
        EXPECT_EQ(*ordinals, expected) << line;
    }
    for (const std::string line :
         {"0\t", "0\t1\t", "0\t-1", "0\t1\tx", "0\t4294967296", "0\t\t1"}) {
        EXPECT_FALSE(parse_postings_line(line)) << line;
    }
    EXPECT_EQ(parse_postings_line("0\t1\t-2").error().message, "invalid number \"-2\"");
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
    file("postings.tsv", "0\t1\t2\r\n7\n\n3\t4\n");
    auto postings = load_postings(path("postings.tsv"), longest_postings_line(0));
    ASSERT_TRUE(postings) << postings.error().message;
    ASSERT_EQ(postings->size(), 4u);
    const auto list = [&](std::size_t i) {
        return std::vector<std::uint32_t>((*postings)[i].begin(), (*postings)[i].end());
    };
    EXPECT_EQ(list(0), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(list(1), std::vector<std::uint32_t>{});
    EXPECT_EQ(list(2), std::vector<std::uint32_t>{});
    EXPECT_EQ(list(3), std::vector<std::uint32_t>{4});

    file("bad.tsv", "0\t1\n1\t2\tz\n");
    auto bad = load_postings(path("bad.tsv"), longest_postings_line(0));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message,
              "read \"" + path("bad.tsv") + "\": line 2: invalid number \"z\"");
    file("empty.tsv", "");
    EXPECT_EQ(load_postings(path("empty.tsv"), longest_postings_line(0))->size(), 0u);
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

    const std::uint64_t longest = longest_postings_line(0);
    file("postings.tsv", "0\t1\n" + std::string(longest, '7') + "\n");
    EXPECT_EQ(load_postings(path("postings.tsv"), longest).value_or(Postings()).size(), 2u);
    file("postings.tsv", "0\t1\n" + std::string(longest + 1, '7'));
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
    std::string long_table;  // lists on both sides of the marks and of a read piece
    for (int key = 0; key < 200; ++key) {
        long_table += std::to_string(key);
        for (int i = 0; i < key * 10; ++i) long_table += "\t" + std::to_string(key + i);
        long_table += key % 7 == 0 ? "\r\n" : "\n";
    }
    const std::vector<std::string> tables = {
        "0\t1\t2\r\n7\n\n3\t4\n",
        "",
        "0\t+5\t007\n\t3\nkey\t123456789\t4294967295\n1\t2",
        long_table,
        "0\t1\n1\t2\tz\n",
        "0\t1\n1\t4294967296\n",
        "0\t1\n1\t2\t\n",
        "0\t1\n1\t\xFF\n",
        long_table + "7\t8\n9\tbad\n" + long_table,
        long_table + std::string(longest, '0') + "\n" + long_table,
        long_table + std::string(longest + 1, '0') + "\n" + long_table,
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

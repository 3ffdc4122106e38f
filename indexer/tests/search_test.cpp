/*
 * Runs fuzzy searches over index directories and compares the printed JSON, or the error message,
 * with the text expected. An index comes from build_index over media files in a temporary tree, or
 * from write_index, which sets the tables by hand so that single rows can be odd. A key's position
 * in keys.fst is its id and picks the line of postings.tsv; the numbers there are positions in
 * tracks.tsv, where the labels come from. Two tests need no index directory: one checks the
 * variants of a query, the other holds fuzzy_key_ids against a plain scan by edit distance.
 */
#include "kelu/indexer/search.hpp"

#include <algorithm>
#include <random>
#include <regex>
#include <sstream>

#include "kelu/indexer/build.hpp"
#include "kelu/indexer/fst.hpp"
#include "kelu/indexer/fst_builder.hpp"
#include "kelu/indexer/index_files.hpp"
#include "kelu/indexer/watch.hpp"
#include "kelu/platform/system_error.hpp"
#include "kelu/test_support/edit_distance.hpp"
#include "kelu/test_support/temp_tree_fixture.hpp"

namespace kelu::indexer {
namespace {

using test_support::edit_distance;

class SearchTest : public test_support::TempTreeFixture {
protected:
    // An index directory written by hand: keys.fst holds the keys (in order) with
    // their positions as key ids; postings.tsv and tracks.tsv are taken as given.
    void write_index(const std::string& relative, const std::vector<std::string>& keys,
                     const std::string& postings, const std::string& tracks) {
        dir(relative);
        FstBuilder builder;
        // The keys must come in ascending order, and key i belongs to line i + 1 of the postings.
        // A failed ASSERT leaves only this helper, so the calling test would go on with an
        // incomplete index.
        for (std::size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(builder.insert(keys[i], i));
        // finish() uses up the builder, and the view is copied into a string before the finished
        // map goes away.
        file(relative + "/keys.fst", std::string(std::move(builder).finish().view()));
        file(relative + "/postings.tsv", postings);
        file(relative + "/tracks.tsv", std::string(tracks_tsv_header) + tracks);
    }

    // The document with both times set to zero, or the error's message.
    std::string search(const std::string& relative, const std::string& query,
                       std::uint32_t distance) {
        std::ostringstream out;
        const Status status = run_search(path(relative), query, distance, out);
        if (!status) {
            EXPECT_EQ(out.str(), "");  // nothing is printed before an error
            return "error: " + status.error().message;
        }
        // The times differ from run to run, so both become 0.000000. The group is written $01
        // because the digits that follow would otherwise be read as part of its number: $01 and
        // then 0.000000. A time without exactly six decimals stays as it is and fails the
        // comparison.
        return std::regex_replace(out.str(), std::regex("(\"(load|search)Ms\": )[0-9]+\\.[0-9]{6}"),
                                  "$010.000000");
    }

    // The query goes in unescaped, so callers pass the folded form the search prints. The result
    // lines bring their own commas and line ends, with no comma after the last; an empty string
    // gives an empty list. The match count is separate because it can exceed the rows shown.
    static std::string document(const std::string& query, std::uint32_t distance,
                                std::size_t matches, const std::string& result_lines) {
        return "{\n"
               "  \"name\": \"kelu_indexer_search\",\n"
               "  \"query\": \"" +
               query +
               "\",\n"
               "  \"distance\": " +
               std::to_string(distance) +
               ",\n"
               "  \"loadMs\": 0.000000,\n"
               "  \"searchMs\": 0.000000,\n"
               "  \"matches\": " +
               std::to_string(matches) +
               ",\n"
               "  \"results\": [\n" +
               result_lines +
               "  ],\n"
               "  \"ok\": true\n"
               "}\n";
    }
};

TEST(QueryVariants, TheQueryItsSortedWordsAndItsPairs) {
    // The variants are the query itself, its distinct words sorted, and each pair of distinct
    // words in sorted order, returned sorted and without duplicates. For "b a" the sorted words
    // and the one pair are both "a b", which leaves two variants; "a a" has one distinct word and
    // so no pair.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {""}},
        {"abba", {"abba"}},
        {"b a", {"a b", "b a"}},
        {"a b", {"a b"}},
        {"a a", {"a", "a a"}},
        {"queen bohemian rhapsody",
         {"bohemian queen", "bohemian queen rhapsody", "bohemian rhapsody",
          "queen bohemian rhapsody", "queen rhapsody"}},
        // Nine distinct words give no pairs.
        {"i h g f e d c b a", {"a b c d e f g h i", "i h g f e d c b a"}},
    };
    for (const auto& [query, expected] : cases) EXPECT_EQ(query_variants(query), expected) << query;
    // Eight words are the most that still give pairs: 8 * 7 / 2 = 28, plus the query and its
    // sorted words, makes 36.
    EXPECT_EQ(query_variants("h g f e d c b a").size(), 2u + 28u);
}

TEST_F(SearchTest, DocumentOfABuiltIndex) {
    file("media/Queen - Bohemian Rhapsody [SF].mp3");
    file("media/[SC] Toto - Africa.mp3");
    file("media/Say \"Hi\" \\ Tab\there - Bohemian Rhapsody.mp3");
    ASSERT_TRUE(build_index({path("media")}, path("index")));
    // Ordinals follow the paths: Q, S, [.
    EXPECT_EQ(search("index", "Queen -- Bohemian Rapsody!", 2),
              document("queen bohemian rapsody", 2, 2,
                       "    {\"ordinal\": 0, \"label\": \"Queen - Bohemian Rhapsody\"},\n"
                       "    {\"ordinal\": 1, \"label\": \"Say \\\"Hi\\\" \\\\ Tab\\there - "
                       "Bohemian Rhapsody\"}\n"));
    // These words are already sorted, so the query has a single variant. At distance 0 the match
    // proves that the build stored the key "africa toto" for a file named the other way round.
    EXPECT_EQ(
        search("index", "africa toto", 0),
        document("africa toto", 0, 1, "    {\"ordinal\": 2, \"label\": \"Toto - Africa\"}\n"));
    // Finding nothing is a success with an empty list, not an error.
    EXPECT_EQ(search("index", "zzzz", 2), document("zzzz", 2, 0, ""));
}

TEST_F(SearchTest, MoreThan25MatchesShowTheSmallestOrdinals) {
    std::string postings = "0";
    std::string tracks;
    std::string results;
    // The tracks are listed from 29 down to 0, so taking the first 25 as stored would show 29 to 5
    // instead of 0 to 24.
    for (int i = 29; i >= 0; --i) postings += "\t" + std::to_string(i);  // stored order is kept
    for (int i = 0; i < 30; ++i) {
        // A row has six tab-separated fields; the fourth is the artist and the fifth the title,
        // which give the label "A0 - T".
        tracks += std::to_string(i) + "\t/m/" + std::to_string(i) + ".mp3\t\tA" +
                  std::to_string(i) + "\tT\t\n";
    }
    for (int i = 0; i < 25; ++i) {
        results += "    {\"ordinal\": " + std::to_string(i) + ", \"label\": \"A" +
                   std::to_string(i) + " - T\"}" + (i < 24 ? ",\n" : "\n");
    }
    write_index("index", {"la"}, postings + "\n", tracks);
    // The query is folded to lower case before the lookup, and the count stays 30 although 25 rows
    // are shown.
    EXPECT_EQ(search("index", "LA", 0), document("la", 0, 30, results));
}

TEST_F(SearchTest, LabelsComeFromTheKeptRowsAndAreEscaped) {
    // The table has escapes of its own: two backslashes stand for one, and \n, \r and \t for
    // control characters. They are decoded on reading and escaped again for JSON, so one backslash
    // is printed as two, not four. The printed ordinal is the row's position among the kept rows,
    // which is why the row that starts with 7 appears as 1.
    write_index("index", {"aa", "bb", "cc"}, "0\t0\t1\n1\t1\n2\t1\n",
                "0\t/m/a.mp3\t\tSay \"Hi\" \\\\ x\tLine\\nBreak\\rTab\\tEnd\tSF\n"
                "1\t/m/dropped.mp3\tfour fields\n"
                "7\t/m/b.mp3\t\t\tNo Artist\t\n");
    // The dropped row shifts the next one to position 1.
    EXPECT_EQ(search("index", "aa", 0),
              document("aa", 0, 2,
                       "    {\"ordinal\": 0, \"label\": \"Say \\\"Hi\\\" \\\\ x - "
                       "Line\\nBreak\\rTab\\tEnd\"},\n"
                       "    {\"ordinal\": 1, \"label\": \" - No Artist\"}\n"));
    // An empty artist still leaves the separator in front of the title.
    const std::string no_artist = "    {\"ordinal\": 1, \"label\": \" - No Artist\"}\n";
    EXPECT_EQ(search("index", "cc", 0), document("cc", 0, 1, no_artist));
    EXPECT_EQ(search("index", "cd", 1), document("cd", 1, 1, no_artist));
    // Both "bb" and "cc" are one edit away from "bc" and both list track 1, which must be counted
    // and shown once.
    EXPECT_EQ(search("index", "bc", 1), document("bc", 1, 1, no_artist));
}

TEST_F(SearchTest, EmptyQueryAndDistanceZero) {
    write_index("index", {"ab", "abc", "abcd", "xy"}, "0\t0\n1\t1\n2\t2\n3\t3\n",
                "0\t/m/0.mp3\t\t\tZero\t\n1\t/m/1.mp3\t\t\tOne\t\n2\t/m/2.mp3\t\t\tTwo\t\n"
                "3\t/m/3.mp3\t\t\tThree\t\n");
    // The empty query accepts every key of at most distance characters.
    EXPECT_EQ(search("index", "?!", 2),
              document("", 2, 2,
                       "    {\"ordinal\": 0, \"label\": \" - Zero\"},\n"
                       "    {\"ordinal\": 3, \"label\": \" - Three\"}\n"));
    EXPECT_EQ(search("index", "", 1), document("", 1, 0, ""));
    EXPECT_EQ(search("index", "abc", 0),
              document("abc", 0, 1, "    {\"ordinal\": 1, \"label\": \" - One\"}\n"));
    // One deletion gives "ab" and one insertion "abcd", while "xy" is three edits away.
    EXPECT_EQ(search("index", "abc", 1), document("abc", 1, 3,
                                                  "    {\"ordinal\": 0, \"label\": \" - Zero\"},\n"
                                                  "    {\"ordinal\": 1, \"label\": \" - One\"},\n"
                                                  "    {\"ordinal\": 2, \"label\": \" - Two\"}\n"));
}

TEST_F(SearchTest, ErrorsPrintNothing) {
    write_index("index", {"ab"}, "0\t0\n", "0\t/m/0.mp3\t\t\tZero\t\n");
    // The largest 32-bit distance must end in the same error, not wrap around to a small number of
    // states.
    EXPECT_EQ(search("index", "ab", 4294967295u), "error: TooManyStates(10000)");
    EXPECT_EQ(search("index", std::string(9999, 'a'), 1), "error: TooManyStates(10000)");
    // A long query at distance 3 outgrows the limit through the states it creates.
    std::string long_query;
    for (int i = 0; i < 200; ++i) long_query += static_cast<char>('a' + i % 26);
    EXPECT_EQ(search("index", long_query, 3), "error: TooManyStates(10000)");
    // The first 100 letters of the same query stay below the limit at the same distance, so it is
    // the length that tips the longer one over.
    EXPECT_NE(search("index", long_query.substr(0, 100), 3).substr(0, 6), "error:");
    // Every variant is searched before anything is printed; a later one failing drops them all.
    EXPECT_EQ(search("index", "ab " + std::string(9997, 'z'), 1), "error: TooManyStates(10000)");

    write_index("bad-postings", {"ab"}, "0\t-1\n", "0\t/m/0.mp3\t\t\tZero\t\n");
    EXPECT_EQ(
        search("bad-postings", "ab", 0),
        "error: read \"" + path("bad-postings/postings.tsv") + "\": line 1: invalid number \"-1\"");
    // A row with all six fields but an ordinal that is no number fails the search, whereas a row
    // with too few fields is dropped.
    write_index("bad-tracks", {"ab"}, "0\t0\n", "x\t/m/0.mp3\t\t\tZero\t\n");
    EXPECT_EQ(search("bad-tracks", "ab", 0), "error: read \"" + path("bad-tracks/tracks.tsv") +
                                                 "\": line 2: invalid number \"x\"");
    write_index("bad-map", {"ab"}, "0\t0\n", "");
    // The text is 13 bytes long, so the size check answers before any of the content is looked at.
    file("bad-map/keys.fst", "not a key map");
    EXPECT_EQ(search("bad-map", "ab", 0),
              "error: key map format error: the file is shorter than 36 bytes");
    dir("no-postings");
    write_index("no-postings", {"ab"}, "", "");
    ASSERT_EQ(::unlink(path("no-postings/postings.tsv").c_str()), 0);
    EXPECT_EQ(search("no-postings", "ab", 0),
              "error: " + system_error("open", path("no-postings/postings.tsv"), ENOENT).message);
}

// A postings.tsv that no build writes fails the search, with or without the
// manifest, naming the file and its first such line: a track beyond those
// tracks.tsv holds, lines that lost their tracks, key ids out of place; and
// one that lost its last lines, which the key map's count tells.
TEST_F(SearchTest, APostingsTableThatNoBuildWritesFailsNamingItsLine) {
    file("media/Queen - Bohemian Rhapsody [SF].mp3");
    file("media/Toto - Africa.mp3");
    ASSERT_TRUE(build_index({path("media")}, path("index")));
    std::vector<std::string> lines;  // each with its LF
    {
        const std::string postings = read(path("index/postings.tsv"));
        for (std::size_t at = 0; at < postings.size();) {
            // Each line must end in LF: npos + 1 is 0, which would send the loop back to the
            // start.
            const std::size_t end = postings.find('\n', at) + 1;
            lines.push_back(postings.substr(at, end - at));
            at = end;
        }
    }
    // The cases below change or swap the lines at positions 1 and 2.
    ASSERT_GE(lines.size(), 3u);
    const auto joined = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const std::string& part : parts) text += part;
        return text;
    };
    std::vector<std::string> beyond = lines;
    beyond[1] = "1\t0\t999999\n";
    std::vector<std::string> cut = lines;  // cut -f1
    for (std::size_t i = 0; i < cut.size(); ++i) cut[i] = std::to_string(i) + "\n";
    std::vector<std::string> shifted = lines;
    for (std::size_t i = 0; i < shifted.size(); ++i)
        shifted[i] = std::to_string(i + 1) + lines[i].substr(lines[i].find('\t'));
    std::vector<std::string> swapped = lines;
    std::swap(swapped[1], swapped[2]);
    std::vector<std::string> lost = lines;
    lost.erase(lost.begin() + 1);
    const std::vector<std::string> tail_lost(lines.begin(), lines.begin() + 1);

    const std::string at = "error: read \"" + path("index/postings.tsv") + "\": line ";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {joined(beyond), at + "2: names track 999999, where tracks.tsv holds 2 tracks"},
        {joined(cut), at + "1: no track listed, where a build lists at least one"},
        {joined(shifted), at + "1: key id \"1\", where a build writes 0"},
        {joined(swapped), at + "2: key id \"2\", where a build writes 1"},
        {joined(lost), at + "2: key id \"2\", where a build writes 1"},
        {joined(tail_lost), "error: index files disagree in \"" + path("index") +
                                "\": keys.fst holds " + std::to_string(lines.size()) +
                                " keys, postings.tsv 1 lists"},
    };
    // The pass with the manifest has to come first, since the second one deletes it for good.
    // Between cases only postings.tsv is rewritten; the other files stay as the build left them.
    for (const bool with_manifest : {true, false}) {
        if (!with_manifest) {
            ASSERT_EQ(::unlink(path("index/manifest.json").c_str()), 0);
        }
        for (const auto& [postings, expected] : cases) {
            SCOPED_TRACE(postings + (with_manifest ? "with" : "without") + " manifest.json");
            file("index/postings.tsv", postings);
            EXPECT_EQ(search("index", "africa", 2), expected);
        }
    }
}

// A key listing each of a million tracks (of two roots, say: more than the
// song limit of one) is searched without a manifest: tracks.tsv's size allows
// its line, longer than what one root's tracks take.
TEST_F(SearchTest, AKeyOfAMillionTracksIsSearchedWithoutAManifest) {
    std::string postings = "0";
    std::string tracks;
    for (int i = 0; i < 1000000; ++i) {
        postings += "\t" + std::to_string(i);
        tracks += std::to_string(i) + "\t/m/" + std::to_string(i) + ".mp3\t\tA\tT\t\n";
    }
    // The numbers take 5,888,890 digits and a million tabs, which with the leading key id makes a
    // line of 6,888,891 bytes.
    ASSERT_GT(postings.size(), 5500020u);
    write_index("index", {"la"}, postings + "\n", tracks);
    const std::string found = search("index", "la", 0);
    // The line ends and the indent pin the match to the whole member, and a failure prints just
    // the start of the output.
    EXPECT_NE(found.find("\n  \"matches\": 1000000,\n"), std::string::npos) << found.substr(0, 300);
}

TEST_F(SearchTest, AnIndexRootIsReadThroughItsPointerWhileTheNextGenerationIsWritten) {
    file("media/Queen - Bohemian Rhapsody [SF].mp3");
    std::ostringstream out, err;
    ASSERT_TRUE(run_watch_sweep({path("media")}, path("root"), out, err,
                                []() -> Result<std::string> { return std::string("1"); }));
    // A sweep caught half way: its generation has only some files, its pointer is not renamed.
    file("root/generations/2/tracks.tsv", "ordinal\n");
    file("root/generations/2/keys.fst", "half");
    file("root/current.txt.tmp", "generations/2\n");
    // Following the temporary pointer would lead to a four-byte key map and an error, so the
    // document proves that the finished generation was read.
    EXPECT_EQ(search("root", "bohemian rhapsody", 0),
              document("bohemian rhapsody", 0, 1,
                       "    {\"ordinal\": 0, \"label\": \"Queen - Bohemian Rhapsody\"}\n"));
}

// Words of a small alphabet, so that keys and queries lie close to each other.
std::string random_phrase(std::mt19937& rng, int max_words) {
    // With three words a phrase has at most 14 characters: three words of four and two spaces.
    std::uniform_int_distribution<int> words(1, max_words);
    std::uniform_int_distribution<int> length(1, 4);
    std::uniform_int_distribution<int> letter(0, 3);
    std::string text;
    for (int w = words(rng); w > 0; --w) {
        if (!text.empty()) text += ' ';
        for (int n = length(rng); n > 0; --n) text += "abc1"[letter(rng)];
    }
    return text;
}

TEST(FuzzyKeyIds, EqualABruteForceScanOverEveryKey) {
    // The fixed seed makes a failing round come back on the next run with the same standard
    // library.
    std::mt19937 rng(20261216);
    std::size_t matches = 0;
    for (int round = 0; round < 40; ++round) {
        std::vector<std::string> keys;
        for (int i = 0; i < 300; ++i) keys.push_back(random_phrase(rng, 3));
        // The builder needs its keys in order, and a repeated key would have two positions and so
        // two ids.
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        FstBuilder builder;
        for (std::size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(builder.insert(keys[i], i));
        auto map = load_fst(std::string(std::move(builder).finish().view()));
        ASSERT_TRUE(map);
        for (int q = 0; q < 10; ++q) {
            // The first query of a round is empty at distance 0 and must match nothing, as no key
            // is empty. The others go through distances 0 to 3 in turn.
            const std::string query = q == 0 ? std::string() : random_phrase(rng, 3);
            const auto distance = static_cast<std::uint32_t>(q % 4);
            std::vector<std::uint64_t> expected;
            const std::vector<std::string> variants = query_variants(query);
            for (std::size_t id = 0; id < keys.size(); ++id) {
                for (const std::string& variant : variants) {
                    if (edit_distance(keys[id], variant) <= distance) {
                        expected.push_back(id);
                        // A key close to several variants counts once. As the scan goes up by id,
                        // the comparison also demands ascending ids without duplicates from
                        // fuzzy_key_ids.
                        break;
                    }
                }
            }
            auto ids = fuzzy_key_ids(*map, query, distance);
            ASSERT_TRUE(ids);
            // The sum shows at the end that the rounds did not merely compare empty lists.
            matches += ids->size();
            EXPECT_EQ(*ids, expected) << "query \"" << query << "\" distance " << distance;
        }
    }
    EXPECT_GT(matches, 1000u);  // the alphabet is small enough for many near keys
}

}  // namespace
}  // namespace kelu::indexer

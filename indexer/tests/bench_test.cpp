/*
 * Runs the benchmark over small media folders in a temporary tree and checks the JSON document it
 * prints, the key counts it reports and what becomes of its scratch directory. Run times differ
 * from run to run, so the fixture sets them to zero before a document is compared with text put
 * together by hand. The scratch directory must be new: it is created by the run, removed once the
 * document is done, and left in place when the build fails. One test builds a second index that
 * stays on disk, to call the prefix count on it directly.
 */
#include "kelu/indexer/bench.hpp"

#include <sys/stat.h>

#include <regex>
#include <sstream>

#include "kelu/platform/directories.hpp"
#include "kelu/platform/system_error.hpp"
#include "kelu/test_support/temp_tree_fixture.hpp"

namespace kelu::indexer {
namespace {

class BenchTest : public test_support::TempTreeFixture {
protected:
    // The document with every time set to zero, or the error's message.
    std::string bench(const std::string& media, const std::string& scratch) {
        std::ostringstream out;
        const Status status = run_bench_in(path(media), path(scratch), out);
        printed = out.str();
        if (!status) return "error: " + status.error().message;
        // The group is written $01 because a digit follows it: "$10.000000" could be read as group
        // 10. A time such as "scanMs": 3.141593 becomes "scanMs": 0.000000, while counts keep
        // their values.
        return std::regex_replace(printed, std::regex("(Ms\": )[0-9]+\\.[0-9]{6}"), "$010.000000");
    }
    // Uses lstat, so a symbolic link counts as existing even when its target is missing.
    bool exists(const std::string& relative) const {
        struct stat st {};
        return ::lstat(path(relative).c_str(), &st) == 0;
    }

    // The head, one line for each query and the tail add up to the whole document, so a full
    // comparison also fixes spacing, field order and commas.
    static std::string head(std::uint64_t tracks, std::uint64_t keys, std::uint64_t bytes) {
        return "{\n"
               "  \"name\": \"kelu_indexer_bench\",\n"
               "  \"tracks\": " +
               std::to_string(tracks) + ",\n  \"keys\": " + std::to_string(keys) +
               ",\n  \"indexBytes\": " + std::to_string(bytes) +
               ",\n"
               "  \"scanMs\": 0.000000,\n"
               "  \"buildMs\": 0.000000,\n"
               "  \"queries\": [\n";
    }
    // Only the last query may set last: it drops the comma that would make the JSON array invalid.
    static std::string line(const std::string& name, const std::string& query, int distance,
                            int prefix, int fuzzy, bool last = false) {
        return "    {\"name\": \"" + name + "\", \"query\": \"" + query +
               "\", \"distance\": " + std::to_string(distance) +
               ", \"prefixMatches\": " + std::to_string(prefix) +
               ", \"fuzzyMatches\": " + std::to_string(fuzzy) +
               ", \"prefixMs\": 0.000000, \"fuzzyMs\": 0.000000}" + (last ? "\n" : ",\n");
    }
    static constexpr const char* tail = "  ],\n  \"ok\": true\n}\n";

    // The output of the latest bench() call with its times untouched. It is set before the status
    // is looked at, so a test can check that a failed run printed nothing.
    std::string printed;
};

// The only file is no media file, so no track and no key is counted, yet the run succeeds, all
// five queries are listed and the index still takes 39 bytes.
TEST_F(BenchTest, AnEmptyFolderGivesAFullDocumentOfZeros) {
    file("media/notes.txt");
    EXPECT_EQ(bench("media", "scratch"),
              head(0, 0, 39) + line("typo", "bohemian rapsody", 2, 0, 0) +
                  line("reordered", "rhapsody queen", 1, 0, 0) +
                  line("prefix", "catalog artist 42 venue standard 4242", 1, 0, 0) +
                  line("title_artist", "venue standard 4242 catalog artist 42", 1, 0, 0) +
                  line("miss", "zzzz nonexistent karaoke", 2, 0, 0, true) + tail);
    EXPECT_FALSE(exists("scratch"));
}

TEST_F(BenchTest, CountsDistinctKeysOfTheSampleFiles) {
    file("media/Queen - Bohemian Rhapsody [SF].mp3");
    file("media/[SC] Toto - Africa.mp3");
    file("media/Catalog Artist 42 - Venue Standard 4242.mp3");
    file("media/Catalog Artist 42 - Venue Standard 4243.mp3");
    // typo finds the key "bohemian rhapsody"; reordered has "queen rhapsody" as a prefix and
    // within 1; prefix and title_artist meet the catalog tracks' keys; miss meets nothing.
    const std::string document = bench("media", "scratch");
    // A dot does not match a newline here, so each .* stays within its own query's line and skips
    // just the times and the comma.
    const std::regex expected_queries(
        "\\{\"name\": \"typo\", \"query\": \"bohemian rapsody\", \"distance\": 2, "
        "\"prefixMatches\": 0, \"fuzzyMatches\": 1, .*\n"
        "    \\{\"name\": \"reordered\", \"query\": \"rhapsody queen\", \"distance\": 1, "
        "\"prefixMatches\": 1, \"fuzzyMatches\": 1, .*\n"
        "    \\{\"name\": \"prefix\", .*\"prefixMatches\": [1-9][0-9]*, "
        "\"fuzzyMatches\": [1-9][0-9]*, .*\n"
        "    \\{\"name\": \"title_artist\", .*\"prefixMatches\": [1-9][0-9]*, "
        "\"fuzzyMatches\": [1-9][0-9]*, .*\n"
        "    \\{\"name\": \"miss\", .*\"prefixMatches\": 0, \"fuzzyMatches\": 0, .*\\}\n");
    EXPECT_TRUE(std::regex_search(document, expected_queries)) << document;
    EXPECT_TRUE(document.starts_with("{\n  \"name\": \"kelu_indexer_bench\",\n  \"tracks\": 4,\n"))
        << document;
    // The brace directly before the newline shows that the last query has no trailing comma.
    EXPECT_TRUE(document.ends_with("}\n" + std::string(tail)));
    EXPECT_FALSE(exists("scratch"));
}

TEST_F(BenchTest, ThePrefixStageCountsKeysNotTracks) {
    file("media/Anna - Song A.mp3");
    file("media/Anna - Song B.mp3");
    std::ostringstream out;
    // This run's scratch index is gone when it returns, which is why the lambda below builds
    // another one.
    ASSERT_TRUE(run_bench_in(path("media"), path("scratch"), out));
    auto map = [&] {
        // The same index again, kept this time, to count against.
        EXPECT_TRUE(build_index({path("media")}, path("kept")));
        return load_fst(read(path("kept/keys.fst")));
    }();
    ASSERT_TRUE(map);
    // anna song, anna song a, anna song b: three keys, though two tracks.
    EXPECT_EQ(prefix_key_count(*map, "anna song").value_or(0), 3u);
    // The variants of "anna song a" (itself, "a anna song", "a anna", "a song", "anna song")
    // reach some keys more than once; each key counts once.
    EXPECT_EQ(prefix_key_count(*map, "anna song a").value_or(0), 6u);
    // Each key starts with the empty text, so an empty query counts the whole map.
    EXPECT_EQ(prefix_key_count(*map, "").value_or(0), map->key_count());
}

TEST_F(BenchTest, AScratchDirectoryThatExistsIsRefused) {
    file("media/Queen - Bohemian Rhapsody [SF].mp3");
    file("scratch/precious", "keep");
    EXPECT_EQ(bench("media", "scratch"),
              "error: " + system_error("create directory", path("scratch"), EEXIST).message);
    // The refusal comes before any output, and the checks below show that the folder's content is
    // left alone.
    EXPECT_EQ(printed, "");
    EXPECT_EQ(read(path("scratch/precious")), "keep");
    EXPECT_FALSE(exists("scratch/keys.fst"));

    // A link planted at the path is not followed either.
    dir("elsewhere");
    // The link leads to a real, empty directory, so a run that followed it could write its index
    // there. Creating a directory at the link's own path fails with EEXIST instead.
    link(path("elsewhere"), "planted");
    EXPECT_EQ(bench("media", "planted"),
              "error: " + system_error("create directory", path("planted"), EEXIST).message);
    EXPECT_FALSE(exists("elsewhere/keys.fst"));
}

// The scratch directory is there although the media folder is not, so it is created before the
// media path is resolved.
TEST_F(BenchTest, AFailedBuildLeavesThePrivateScratchDirectory) {
    EXPECT_EQ(bench("missing", "scratch"),
              "error: " + system_error("canonicalize", path("missing"), ENOENT).message);
    EXPECT_EQ(printed, "");
    struct stat st {};
    ASSERT_EQ(::lstat(path("scratch").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits and leaves the permissions: access for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(BenchTest, TheScratchIndexLivesInTheTemporaryDirectoryUntilTheDocumentIsDone) {
    file("media/Queen - Bohemian Rhapsody [SF].mp3");
    dir("tmp");
    const char* saved = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the text that getenv returned. Afterwards saved
    // is only compared with null, to tell an unset variable from an empty one.
    const std::string restore = saved != nullptr ? saved : "";
    ::setenv("TMPDIR", path("tmp").c_str(), 1);
    std::ostringstream out;
    const Status status = run_bench(path("media"), out);
    // Restored before the first ASSERT, which would leave the test at once and pass the changed
    // TMPDIR on to later tests.
    if (saved != nullptr) {
        ::setenv("TMPDIR", restore.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_TRUE(out.str().ends_with(tail));
    auto listing = DirectoryListing::open(path("tmp"));
    ASSERT_TRUE(listing);
    auto entry = listing->next();
    ASSERT_TRUE(entry);
    // An entry that is empty marks the end of the listing, so the very first call must give one.
    // The name is read only if the check fails, when there is an entry to name.
    EXPECT_FALSE(*entry) << (*entry)->name;  // removed after the document
}

}  // namespace
}  // namespace kelu::indexer

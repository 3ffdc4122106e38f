#include "kelu/indexer/watch.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "kelu/indexer/build.hpp"
#include "kelu/indexer/index_root.hpp"
#include "kelu/platform/clock.hpp"
#include "kelu/platform/directories.hpp"
#include "kelu/platform/files.hpp"
#include "kelu/platform/system_error.hpp"
#include "kelu/test_support/temp_tree_fixture.hpp"

namespace kelu::indexer {
namespace {

class WatchTest : public test_support::TempTreeFixture {
protected:
    void SetUp() override {
        TempTreeFixture::SetUp();
        file("media/Queen - Bohemian Rhapsody [SF].mp3");
    }

    // One sweep with the given generation name; the streams' text is kept.
    bool sweep(const std::string& name, std::vector<std::string> roots = {}) {
        if (roots.empty()) roots = {path("media")};
        std::ostringstream o, e;
        const bool published = run_watch_sweep(roots, path("index"), o, e,
                                               [&]() -> Result<std::string> { return name; });
        out = o.str();
        err = e.str();
        return published;
    }
    bool exists(const std::string& relative) const {
        struct stat st {};
        return ::lstat(path(relative).c_str(), &st) == 0;
    }

    std::string out;
    std::string err;
};

const std::regex updated_line(
    "UPDATED\ttracks=1\tkeys=13\tindexBytes=[0-9]+\tscanMs=[0-9]+\\.[0-9]{3}\t"
    "buildMs=[0-9]+\\.[0-9]{3}\n");
const std::regex published_line(
    "kelu-indexer: published 1 tracks, 13 keys, [0-9]+ bytes in [0-9]+\\.[0-9]{3} ms\n");

TEST_F(WatchTest, FirstSweepCreatesTheRootLayoutAndPublishes) {
    ASSERT_TRUE(sweep("1700000000000000001"));
    EXPECT_TRUE(std::regex_match(out, updated_line)) << out;
    EXPECT_TRUE(std::regex_match(err, published_line)) << err;
    EXPECT_EQ(read(path("index/current.txt")), "generations/1700000000000000001\n");
    EXPECT_FALSE(exists("index/current.txt.tmp"));
    for (const char* name : {"tracks.tsv", "postings.tsv", "keys.fst", "manifest.json"}) {
        EXPECT_TRUE(is_regular_file(path("index/generations/1700000000000000001/") + name));
    }
    EXPECT_EQ(resolve_index_dir(path("index")).value_or(""),
              path("index/generations/1700000000000000001"));
}

TEST_F(WatchTest, ASecondSweepPublishesTheNewerGenerationAndKeepsTheOlder) {
    ASSERT_TRUE(sweep("1"));
    file("media/[SC] Toto - Africa.mp3");
    ASSERT_TRUE(sweep("2"));
    EXPECT_TRUE(std::regex_search(out, std::regex("^UPDATED\ttracks=2\t"))) << out;
    EXPECT_EQ(read(path("index/current.txt")), "generations/2\n");
    EXPECT_TRUE(is_regular_file(path("index/generations/1/keys.fst")));
    const std::string older = read(path("index/generations/1/tracks.tsv"));
    EXPECT_EQ(std::count(older.begin(), older.end(), '\n'), 2);  // the header and one track
}

TEST_F(WatchTest, AFailedSweepSaysSoAndKeepsThePointer) {
    ASSERT_TRUE(sweep("1"));
    EXPECT_FALSE(sweep("2", {path("missing")}));
    EXPECT_EQ(out, "FAILED\n");
    EXPECT_EQ(err, "kelu-indexer: index sweep failed: " +
                       system_error("canonicalize", path("missing"), ENOENT).message + "\n");
    EXPECT_EQ(read(path("index/current.txt")), "generations/1\n");

    // Without roots every sweep fails with the message's plain text.
    std::ostringstream o, e;
    EXPECT_FALSE(run_watch_sweep({}, path("index"), o, e));
    EXPECT_EQ(o.str(), "FAILED\n");
    EXPECT_EQ(e.str(), "kelu-indexer: index sweep failed: at least one --media-root is required\n");
    EXPECT_EQ(read(path("index/current.txt")), "generations/1\n");
}

TEST_F(WatchTest, AnExistingGenerationDirectoryIsNeverBuiltInto) {
    ASSERT_TRUE(sweep("5"));
    const std::string published = read(path("index/generations/5/tracks.tsv"));
    file("media/[SC] Toto - Africa.mp3");
    EXPECT_FALSE(sweep("5"));
    EXPECT_EQ(out, "FAILED\n");
    EXPECT_EQ(err,
              "kelu-indexer: index sweep failed: " +
                  system_error("create directory", path("index/generations/5"), EEXIST).message +
                  "\n");
    EXPECT_EQ(read(path("index/generations/5/tracks.tsv")), published);
    EXPECT_EQ(read(path("index/current.txt")), "generations/5\n");

    // Not even a link standing in the generation's place is followed.
    dir("elsewhere");
    link(path("elsewhere"), "index/generations/6");
    EXPECT_FALSE(sweep("6"));
    EXPECT_FALSE(exists("elsewhere/tracks.tsv"));
}

TEST_F(WatchTest, OtherSweepFailures) {
    // The generation name cannot be had.
    std::ostringstream o, e;
    EXPECT_FALSE(run_watch_sweep({path("media")}, path("index"), o, e,
                                 []() -> Result<std::string> { return fail("clock is broken"); }));
    EXPECT_EQ(e.str(), "kelu-indexer: index sweep failed: clock is broken\n");
    // generations cannot be made.
    file("blocked/generations", "a file");
    std::ostringstream o2, e2;
    EXPECT_FALSE(run_watch_sweep({path("media")}, path("blocked"), o2, e2));
    EXPECT_EQ(o2.str(), "FAILED\n");
}

// A sweep that cannot switch the pointer has built its generation whole; it
// removes it again, and the pointer and the generation it names stay.
TEST_F(WatchTest, ASweepThatCannotSwitchThePointerRemovesItsGeneration) {
    ASSERT_TRUE(sweep("1"));
    // A folder where the temporary pointer is written.
    dir("index/current.txt.tmp/occupied");
    for (const std::string name : {"2", "3"}) {
        EXPECT_FALSE(sweep(name));
        EXPECT_EQ(out, "FAILED\n");
        EXPECT_EQ(err, "kelu-indexer: index sweep failed: " +
                           system_error("create", path("index/current.txt.tmp"), EEXIST).message +
                           "\n");
        EXPECT_FALSE(exists("index/generations/" + name));
    }
    EXPECT_EQ(read(path("index/current.txt")), "generations/1\n");
    EXPECT_TRUE(is_regular_file(path("index/generations/1/keys.fst")));

    // A folder in the pointer's place: the temporary pointer cannot be renamed over it.
    dir("other/current.txt/occupied");
    std::ostringstream o, e;
    EXPECT_FALSE(run_watch_sweep({path("media")}, path("other"), o, e,
                                 []() -> Result<std::string> { return std::string("9"); }));
    EXPECT_EQ(o.str(), "FAILED\n");
    EXPECT_TRUE(exists("other/generations"));
    EXPECT_FALSE(exists("other/generations/9"));
    // Nor does the temporary pointer stay, naming the generation that went.
    EXPECT_FALSE(exists("other/current.txt.tmp"));
}

// A watch begun in a build's out folder while the build ran makes it an index
// root whose searches read the generation its pointer names: the build then
// fails as a build into a root does, and leaves nothing of its own there.
TEST_F(WatchTest, AWatchBegunInTheOutFolderDuringABuildStopsItBeforeItsRenames) {
    file("other/Toto - Africa.mp3");
    bool published = false;
    const auto built = build_index({path("other")}, path("index"), {}, [&](std::string_view step) {
        if (step == "manifest.json written") published = sweep("1");
    });
    ASSERT_TRUE(published) << err;
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message,
              "--out is a watch index root (it holds current.txt), whose searches read the "
              "generation current.txt names: use watch, or build into another folder: " +
                  path("index"));
    EXPECT_EQ(names_in(path("index")), (std::vector<std::string>{"current.txt", "generations"}));
    EXPECT_EQ(read(path("index/current.txt")), "generations/1\n");
}

TEST_F(WatchTest, BrokenOutputStreamsDoNotStopTheSweep) {
    // A stream buffer that refuses every byte, like a pipe whose reader is gone.
    struct ClosedBuffer : std::streambuf {
        int_type overflow(int_type) override { return traits_type::eof(); }
    } closed;
    std::ostream closed_out(&closed);
    std::ostream closed_err(&closed);
    closed_out.setstate(std::ios::badbit);
    EXPECT_TRUE(run_watch_sweep({path("media")}, path("index"), closed_out, closed_err,
                                []() -> Result<std::string> { return std::string("3"); }));
    EXPECT_EQ(read(path("index/current.txt")), "generations/3\n");
    EXPECT_TRUE(closed_out.good());  // ready to be tried again by the next sweep
}

TEST(WatchClock, GenerationNamesAreNanosecondCounts) {
    auto name = clock_generation_name();
    ASSERT_TRUE(name);
    EXPECT_TRUE(std::regex_match(*name, std::regex("[1-9][0-9]{18,}"))) << *name;
}

TEST(WatchSleep, SleepsTheRestOfTheIntervalInBoundedSteps) {
    constexpr std::uint64_t max = 18446744073709551615u;
    const std::vector<std::tuple<std::uint64_t, Duration, Duration>> cases = {
        {300, {0, 0}, {300, 0}},
        {300, {299, 999999999}, {0, 1}},
        {300, {300, 0}, {0, 0}},
        {300, {301, 5}, {0, 0}},  // a long sweep: the next starts at once
        {10, {3, 250}, {6, 999999750}},
        {0, {0, 0}, {1, 0}},  // an interval of 0 is 1 second
        {0, {0, 400000000}, {0, 600000000}},
        {0, {1, 0}, {0, 0}},
        {7200, {3599, 1}, {3600, 0}},
        {max, {0, 0}, {3600, 0}},
        {max, {max - 1, 5}, {0, 999999995}},
        {max, {max, 0}, {0, 0}},
    };
    for (const auto& [interval, elapsed, expected] : cases) {
        const Duration step = watch_sleep_step(interval, elapsed);
        EXPECT_EQ(step.seconds, expected.seconds) << interval << " " << elapsed.seconds;
        EXPECT_EQ(step.nanoseconds, expected.nanoseconds) << interval << " " << elapsed.seconds;
    }
}

using IndexRootTest = test_support::TempTreeFixture;

TEST_F(IndexRootTest, PointerRules) {
    const std::string invalid = "invalid current index pointer";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"generations/123\n", "generations/123"},
        {"generations/123   \n\n", "generations/123"},
        {" \tgenerations/7\r\n", "generations/7"},
        {"generations/123 456\n", "generations/123 456"},
        {std::string(pointer_max_bytes - 1, ' ') + "g", "g"},
        {"", invalid},
        {" \n\t ", invalid},
        {"generations/../x\n", invalid},
        {"..\n", invalid},
        {"generations/1..2\n", invalid},
        {"/etc\n", invalid},
        {"/\n", invalid},
        {std::string("generations/1\0x", 15), invalid},
        {"generations/\x01\n", invalid},
        {"generations/\x7F\n", invalid},
        {"generations/\xC2\x85x\n", invalid},  // a C1 control inside the text
        {"generations/\x1B[2J\n", invalid},
        {"generations/\xFF\n", invalid},  // not UTF-8
    };
    for (const auto& [pointer, expected] : cases) {
        file("index/current.txt", pointer);
        auto resolved = resolve_index_dir(path("index"));
        if (expected == invalid) {
            ASSERT_FALSE(resolved) << pointer;
            EXPECT_EQ(resolved.error().message, invalid);
            EXPECT_EQ(resolved.error().kind, ErrorKind::Message);
        } else {
            ASSERT_TRUE(resolved) << pointer << ": " << resolved.error().message;
            EXPECT_EQ(*resolved, path("index/" + expected));
        }
    }
}

TEST_F(IndexRootTest, OnlyARegularPointerFileOfAFewKibIsRead) {
    // No pointer, a directory or a FIFO named current.txt: the path is the index directory.
    dir("plain");
    EXPECT_EQ(resolve_index_dir(path("plain")).value_or(""), path("plain"));
    dir("with-dir/current.txt");
    EXPECT_EQ(resolve_index_dir(path("with-dir")).value_or(""), path("with-dir"));
    dir("with-fifo");
    ASSERT_EQ(::mkfifo(path("with-fifo/current.txt").c_str(), 0666), 0);
    EXPECT_EQ(resolve_index_dir(path("with-fifo")).value_or(""), path("with-fifo"));
    // A link to a pointer file is refused, never followed out of the root.
    file("target.txt", "generations/4\n");
    link(path("target.txt"), "linked/current.txt");
    EXPECT_EQ(resolve_index_dir(path("linked")).error().message, "invalid current index pointer");
    // An oversize pointer is not read.
    file("big/current.txt", "generations/1" + std::string(pointer_max_bytes, ' '));
    auto big = resolve_index_dir(path("big"));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message, system_error("read", path("big/current.txt"), EFBIG).message);
    // An unreadable pointer gives its read error.
    file("locked/current.txt", "generations/1\n");
    ASSERT_EQ(::chmod(path("locked/current.txt").c_str(), 0), 0);
    if (::geteuid() != 0) {
        EXPECT_FALSE(resolve_index_dir(path("locked")));
    }
}

}  // namespace
}  // namespace kelu::indexer

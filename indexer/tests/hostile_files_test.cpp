// An index among hostile files and a faulty disk: whatever stands where the
// index files belong, a search or build ends quickly with a clear answer, and a
// build that stops part-way never leaves an index of mixed files.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "kelu/indexer/build.hpp"
#include "kelu/indexer/fst.hpp"
#include "kelu/indexer/index_files.hpp"
#include "kelu/indexer/index_readers.hpp"
#include "kelu/indexer/index_root.hpp"
#include "kelu/indexer/search.hpp"
#include "kelu/indexer/watch.hpp"
#include "kelu/platform/directory.hpp"
#include "kelu/platform/files.hpp"
#include "kelu/test_support/program_runs.hpp"
#include "kelu/test_support/temp_tree_fixture.hpp"

namespace kelu::indexer {
namespace {

class HostileFilesTest : public test_support::TempTreeFixture {
protected:
    // The search's document with its times zeroed, or "error: " and the message.
    std::string search(const std::string& relative, const std::string& query,
                       std::uint32_t distance = 1) {
        std::ostringstream out;
        const Status status = run_search(path(relative), query, distance, out);
        if (!status) return "error: " + status.error().message;
        return std::regex_replace(out.str(), std::regex("(\"(load|search)Ms\": )[0-9.]+"), "$010");
    }

    // search run in a child process that an alarm ends after ten seconds, so a
    // search that would block or run on cannot hang the suite: "timed out" then.
    std::string search_within_seconds(const std::string& relative, const std::string& query,
                                      std::uint32_t distance = 1) {
        const std::string answer = path("answer.txt");
        return in_child([&] {
            ::alarm(10);
            file("answer.txt", search(relative, query, distance));
        })
                   ? read(answer)
                   : "timed out";
    }

    // Runs body in a child process; true when the child ended normally.
    static bool in_child(const std::function<void()>& body) {
        const pid_t child = ::fork();
        if (child == 0) {
            body();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Builds in a child process that is killed (SIGKILL) at the probe's step.
    void build_killed_at(const std::string& media, const std::string& out,
                         const std::string& step) {
        const bool ended = in_child([&] {
            (void)build_index({path(media)}, path(out), {}, [&](std::string_view at) {
                if (at == step) ::kill(::getpid(), SIGKILL);
            });
        });
        EXPECT_FALSE(ended) << step;  // it was killed, not finished
    }

    struct Searched {
        test_support::RunEnd end;
        std::string out;
        std::string err;
    };
    // The search program run on the index for "queen", within a minute.
    Searched search_program(const std::string& index) {
        const std::string program = KELU_INDEXER_PROGRAM;
        EXPECT_EQ(::access(program.c_str(), X_OK), 0) << program << " is not built";
        Searched searched;
        searched.end = test_support::run_program(
            program, {"search", "--index", path(index), "--query", "queen"}, root,
            {"/dev/null", path("stdout"), path("stderr")}, {.deadline = std::chrono::seconds(60)});
        searched.out = read(path("stdout"));
        searched.err = read(path("stderr"));
        return searched;
    }

    void two_libraries() {
        file("old/Queen - Bohemian Rhapsody [SF].mp3");
        file("old/Toto - Africa.mp3");
        file("new/Abba - Waterloo.mp3");
        file("new/Abba - Mamma Mia.mp3");
        file("new/Abba - Fernando.mp3");
    }
};

const std::vector<std::string> index_files = {"tracks.tsv", "postings.tsv", "keys.fst",
                                              "manifest.json"};

TEST_F(HostileFilesTest, AFifoOrADeviceInPlaceOfAnIndexFileIsRefusedAtOnce) {
    file("media/Queen - Bohemian Rhapsody.mp3");
    ASSERT_TRUE(build_index({path("media")}, path("index")));
    for (const std::string name : {"tracks.tsv", "postings.tsv"}) {
        SCOPED_TRACE(name);
        const std::string at = path("index/" + name);
        const std::string kept = read(at);
        ASSERT_EQ(::rename(at.c_str(), (at + ".kept").c_str()), 0);
        ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0);
        EXPECT_EQ(search_within_seconds("index", "queen"),
                  "error: read \"" + at + "\": Not a regular file");
        ASSERT_EQ(::unlink(at.c_str()), 0);
        link("/dev/zero", "index/" + name);  // endless bytes without a line end
        EXPECT_EQ(search_within_seconds("index", "queen"),
                  "error: read \"" + at + "\": Not a regular file");
        ASSERT_EQ(::unlink(at.c_str()), 0);
        ASSERT_EQ(::rename((at + ".kept").c_str(), at.c_str()), 0);
    }
    EXPECT_NE(search("index", "queen").substr(0, 6), "error:");
}

TEST_F(HostileFilesTest, HugeSparseFilesAreReadOnlyAsFarAsTheirBytesGo) {
    file("media/Queen - Bohemian Rhapsody.mp3");
    ASSERT_TRUE(build_index({path("media")}, path("index")));
    const std::string good = search("index", "queen");
    // Each file claims far more than memory holds; its first bytes already fail it.
    const std::vector<std::tuple<std::string, std::string, std::uint64_t, std::string>> cases = {
        {"keys.fst", "", std::uint64_t{1} << 40,
         "key map version error: version 0 is not 1, 2 or 3"},
        {"tracks.tsv", std::string(tracks_tsv_header) + "x\t\t\t\t\t\n", std::uint64_t{100} << 30,
         "read \"" + path("index/tracks.tsv") + "\": line 2: invalid number \"x\""},
        {"postings.tsv", "0\tx\n", std::uint64_t{100} << 30,
         "read \"" + path("index/postings.tsv") + "\": line 1: invalid number \"x\""},
    };
    for (const auto& [name, head, size, expected] : cases) {
        SCOPED_TRACE(name);
        const std::string at = path("index/" + name);
        const std::string kept = read(at);
        file("index/" + name, head);
        ASSERT_EQ(::truncate(at.c_str(), static_cast<off_t>(size)), 0);
        EXPECT_EQ(search_within_seconds("index", "queen"), "error: " + expected);
        ASSERT_EQ(::unlink(at.c_str()), 0);
        file("index/" + name, kept);
    }
    EXPECT_EQ(search("index", "queen"), good);
}

// Nodes of 26 transitions each, all to the node before: 26^nodes paths, while
// the footer claims 2^64 - 1 keys.
std::string crafted_key_map(int nodes) {
    std::string bytes(16, '\0');
    bytes[0] = 3;
    std::uint64_t previous = 0;  // the empty final node
    for (int node = 0; node < nodes; ++node) {
        const std::uint64_t first = bytes.size();
        const char delta = static_cast<char>(previous == 0 ? 0 : first - previous);
        bytes.append(26, delta);
        for (int i = 25; i >= 0; --i) bytes += static_cast<char>('a' + i);
        bytes += '\x10';  // one byte per delta, no outputs
        bytes += static_cast<char>(26);
        previous = bytes.size() - 1;
    }
    for (int i = 0; i < 8; ++i) bytes += '\xFF';
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>(previous >> (8 * i));
    const std::uint32_t checksum = mask_crc32c(crc32c(bytes));
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(checksum >> (8 * i));
    return bytes;
}

TEST_F(HostileFilesTest, ACraftedKeyCountCannotLiftTheWalksLimit) {
    ASSERT_EQ(crafted_key_map(40).size(), 2196u);
    // 12 nodes keep the test quick: 26^12 paths already take years to walk.
    file("index/keys.fst", crafted_key_map(12));
    file("index/postings.tsv", "");
    file("index/tracks.tsv", std::string(tracks_tsv_header));
    // The count that would lift the walk's limit is refused before any walk:
    // postings.tsv holds no list for it (the walk's own bound has its test
    // beside the automaton).
    EXPECT_EQ(search_within_seconds("index", "abcdefghijkl", 2),
              "error: index files disagree in \"" + path("index") +
                  "\": keys.fst holds 18446744073709551615 keys, postings.tsv 0 lists");
}

TEST_F(HostileFilesTest, AKilledRebuildLeavesTheOldIndexOrTheNewOneNeverAMix) {
    two_libraries();
    ASSERT_TRUE(build_index({path("old")}, path("index")));
    std::map<std::string, std::string> old_files;
    for (const std::string& name : index_files) old_files[name] = read(path("index/" + name));
    const std::string old_answer = search("index", "africa");
    ASSERT_NE(old_answer.find("Toto - Africa"), std::string::npos);

    for (const std::string& name : index_files) {
        build_killed_at("new", "index", name + " written");
        for (const std::string& kept : index_files)
            EXPECT_EQ(read(path("index/" + kept)), old_files[kept]) << name << " " << kept;
        EXPECT_EQ(search("index", "africa"), old_answer) << name;
    }
    // Stopped between two renames, the files disagree, and search says so.
    build_killed_at("new", "index", "tracks.tsv renamed");
    EXPECT_EQ(search("index", "africa"), "error: index files disagree in \"" + path("index") +
                                             "\": tracks.tsv holds 3 tracks, manifest.json "
                                             "counts another number");
    build_killed_at("new", "index", "manifest.json renamed");
    EXPECT_NE(search("index", "waterloo").find("Abba - Waterloo"), std::string::npos);

    // Stopped before only the manifest was renamed, between two libraries of as
    // many tracks: keys.fst and postings.tsv agree with each other, not with it.
    file("same/Abba - Waterloo.mp3");
    file("same/Abba - Mamma Mia.mp3");
    const auto old_build = build_index({path("old")}, path("index"));
    const auto same_build = build_index({path("same")}, path("same-index"));
    ASSERT_TRUE(old_build && same_build);
    ASSERT_EQ(old_build->tracks, same_build->tracks);
    ASSERT_NE(old_build->keys, same_build->keys);
    build_killed_at("same", "index", "keys.fst renamed");
    EXPECT_EQ(search("index", "waterloo"), "error: index files disagree in \"" + path("index") +
                                               "\": keys.fst and postings.tsv hold " +
                                               std::to_string(same_build->keys) +
                                               " keys, manifest.json counts another number");
}

// A build killed while it writes leaves its files under their temporary
// names; the next build into the folder removes those of processes that have
// ended, and nothing else.
TEST_F(HostileFilesTest, ABuildRemovesWhatKilledBuildsLeftAndNothingElse) {
    two_libraries();
    const auto hidden = [&] {
        std::vector<std::string> names = names_in(path("index"));
        std::erase_if(names, [](const std::string& name) { return !name.starts_with("."); });
        return names;
    };
    build_killed_at("new", "index", "postings.tsv written");
    const std::vector<std::string> left = hidden();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(left[0].starts_with(".postings.tsv.")) << left[0];
    EXPECT_TRUE(left[1].starts_with(".tracks.tsv.")) << left[1];
    // No process has an id above 2^22, the largest pid_max Linux allows.
    const std::string gone = "4194305";
    file("index/.keys.fst." + gone + "-0.tmp");
    file("index/.manifest.json." + gone + "-12.tmp");
    const std::vector<std::string> kept = {
        ".manifest.json." + std::to_string(::getpid()) + "-999.tmp",  // a live process's
        ".notes.txt." + gone + "-0.tmp",                              // not an index file's
        ".tracks.tsv." + gone + "-0.tmp.old",
    };
    for (const std::string& name : kept) file("index/" + name);
    ASSERT_TRUE(build_index({path("old")}, path("index")));
    EXPECT_EQ(hidden(), kept);
    EXPECT_NE(search("index", "africa").find("Toto - Africa"), std::string::npos);
}

// A tail without a line end (a sparse one reads as zeros, as a crash can
// leave it) fails the search once a line is longer than a build writes: the
// run ends with that message and status 1, and holds little of the file.
// Each table is held to its own bound, whatever the other holds, and with
// tails on both the first to fail stops the other's reader. A manifest that
// claims every track the index may hold lifts the postings' bound no further
// than tracks.tsv's size allows.
TEST_F(HostileFilesTest, ATailWithoutLineEndsFailsTheSearchUnread) {
    file("media/Queen - Bohemian Rhapsody.mp3");
    ASSERT_TRUE(build_index({path("media")}, path("index")));
    std::map<std::string, std::string> kept;
    for (const std::string name : {"tracks.tsv", "postings.tsv", "manifest.json"})
        kept[name] = read(path("index/" + name));
    // The failure of the line that runs into the tail.
    const auto too_long = [&](const std::string& name, std::uint64_t longest) {
        const auto line = std::count(kept[name].begin(), kept[name].end(), '\n') + 1;
        return "Error: read \"" + path("index/" + name) + "\": line " + std::to_string(line) +
               ": longer than " + std::to_string(longest) + " bytes, more than any build writes\n";
    };
    const std::string tracks_failure = too_long("tracks.tsv", longest_tracks_line);
    const std::string postings_failure = too_long("postings.tsv", 5500020);
    const std::string claims_all = std::regex_replace(
        kept["manifest.json"], std::regex("\"tracks\": 1,"), "\"tracks\": 4294967295,");
    ASSERT_NE(claims_all, kept["manifest.json"]);
    struct Case {
        std::vector<std::string> tailed;
        std::string manifest;
        std::vector<std::string> failures;  // any of them
    };
    const std::vector<Case> cases = {
        {{"tracks.tsv"}, kept["manifest.json"], {tracks_failure}},
        {{"postings.tsv"}, kept["manifest.json"], {postings_failure}},
        {{"tracks.tsv", "postings.tsv"}, kept["manifest.json"], {tracks_failure, postings_failure}},
        {{"postings.tsv"}, claims_all, {postings_failure}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.tailed.size() == 1 ? c.tailed[0] : "both") +
                     (c.manifest == claims_all ? " claiming every track" : ""));
        file("index/manifest.json", c.manifest);
        for (const std::string& name : c.tailed) {
            const std::string at = path("index/" + name);
            const auto size = static_cast<off_t>(kept[name].size() + (std::uint64_t{1} << 30));
            ASSERT_EQ(::truncate(at.c_str(), size), 0);
        }
        const Searched searched = search_program("index");
        EXPECT_EQ(searched.end.status, 1);
        EXPECT_EQ(searched.out, "");
        EXPECT_NE(std::find(c.failures.begin(), c.failures.end(), searched.err), c.failures.end())
            << searched.err;
        // The child's peak counts what this test process held when it
        // started the program (some 200 MB under the sanitizers, run whole),
        // far below the 2 GB a load that took the tails in would reach.
        EXPECT_LT(searched.end.peak_bytes, std::uint64_t{512} << 20);
        for (const std::string& name : c.tailed) file("index/" + name, kept[name]);
    }
    file("index/manifest.json", kept["manifest.json"]);
    EXPECT_NE(search("index", "queen").substr(0, 6), "error:");
}

// Without a manifest, what tracks.tsv's size allows bounds the postings'
// lines, and a tail of zeros on tracks.tsv allows any: the failure of its own
// reader must stop the postings' reader before that takes its own tail in.
TEST_F(HostileFilesTest, AFailedTrackTableStopsThePostingsReader) {
    file("media/Queen - Bohemian Rhapsody.mp3");
    ASSERT_TRUE(build_index({path("media")}, path("index")));
    ASSERT_EQ(::unlink(path("index/manifest.json").c_str()), 0);
    file("index/tracks.tsv", read(path("index/tracks.tsv")) + "x\t\t\t\t\t\n");
    ASSERT_EQ(::truncate(path("index/tracks.tsv").c_str(), off_t{1} << 40), 0);
    const std::string postings = path("index/postings.tsv");
    const auto postings_size = static_cast<off_t>(read(postings).size() + (std::uint64_t{2} << 30));
    ASSERT_EQ(::truncate(postings.c_str(), postings_size), 0);
    const Searched searched = search_program("index");
    EXPECT_EQ(searched.end.status, 1);
    EXPECT_EQ(searched.err,
              "Error: read \"" + path("index/tracks.tsv") + "\": line 3: invalid number \"x\"\n");
    // As in the test above: far below the 2 GB of the postings' tail.
    EXPECT_LT(searched.end.peak_bytes, std::uint64_t{512} << 20);
}

// A key map of another size than manifest.json gives is refused for that
// before its checksum pass: a hole of 1 GB before its last 36 bytes is never
// read.
TEST_F(HostileFilesTest, AKeyMapOfAnotherSizeThanTheManifestGivesIsRefusedUnread) {
    file("media/Queen - Bohemian Rhapsody.mp3");
    ASSERT_TRUE(build_index({path("media")}, path("index")));
    const std::string at = path("index/keys.fst");
    const std::string map = read(at);
    ASSERT_GT(map.size(), 36u);
    file("index/keys.fst", map.substr(0, map.size() - 36));
    const auto holed = static_cast<off_t>(map.size() - 36 + (std::uint64_t{1} << 30));
    const int fd = ::open(at.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, map.data() + map.size() - 36, 36, holed), 36);
    ASSERT_EQ(::close(fd), 0);
    const Searched searched = search_program("index");
    EXPECT_EQ(searched.end.status, 1);
    EXPECT_EQ(searched.err, "Error: index files disagree in \"" + path("index") +
                                "\": keys.fst is not the size manifest.json gives\n");
    // As in the tests above: far below the 1 GB a checksum pass maps in.
    EXPECT_LT(searched.end.peak_bytes, std::uint64_t{512} << 20);
}

// A rebuild killed between its renames can leave the postings of a large
// library beside the tracks of a small one: its lists are longer than the
// small library's could be, yet a build writes them, and the search says
// that the files disagree.
TEST_F(HostileFilesTest, PostingsOfALargeLibraryBesideASmallOnesTracksDisagree) {
    two_libraries();
    ASSERT_TRUE(build_index({path("old")}, path("index")));
    const auto map = load_key_map(path("index/keys.fst"));
    ASSERT_TRUE(map);
    // One key of a build of 200,000 tracks, listing each.
    std::string postings = "0";
    for (int ordinal = 0; ordinal < 200000; ++ordinal) postings += "\t" + std::to_string(ordinal);
    file("index/postings.tsv", postings + "\n");
    EXPECT_EQ(search("index", "africa"),
              "error: index files disagree in \"" + path("index") + "\": keys.fst holds " +
                  std::to_string(map->key_count()) + " keys, postings.tsv 1 lists");
}

TEST_F(HostileFilesTest, WritesNeverFollowLinksPlantedInTheirPlace) {
    file("media/Queen - Bohemian Rhapsody.mp3");
    file("victim.txt", "precious");
    dir("out");
    for (const std::string& name : index_files) link(path("victim.txt"), "out/" + name);
    ASSERT_TRUE(build_index({path("media")}, path("out")));
    EXPECT_EQ(read(path("victim.txt")), "precious");
    for (const std::string& name : index_files) {
        struct stat st {};
        ASSERT_EQ(::lstat(path("out/" + name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    }

    std::ostringstream out, err;
    link(path("victim.txt"), "root/current.txt.tmp");
    EXPECT_TRUE(run_watch_sweep({path("media")}, path("root"), out, err,
                                [] { return Result<std::string>("1"); }));
    EXPECT_EQ(read(path("victim.txt")), "precious");
    EXPECT_EQ(read(path("root/current.txt")), "generations/1\n");

    dir("elsewhere");
    link(path("elsewhere"), "linked-root/generations");
    EXPECT_FALSE(run_watch_sweep({path("media")}, path("linked-root"), out, err,
                                 [] { return Result<std::string>("1"); }));
    EXPECT_FALSE(is_regular_file(path("elsewhere/1/keys.fst")));
    EXPECT_FALSE(is_regular_file(path("linked-root/current.txt")));
}

TEST_F(HostileFilesTest, PathsLongerThanTheSystemLimitAreWalked) {
    // 20 levels of 255-byte names: over 5,000 bytes, beyond PATH_MAX.
    auto folder = Directory::open(root);
    ASSERT_TRUE(folder);
    std::string deep = root;
    for (int level = 0; level < 20; ++level) {
        const std::string name = std::string(254, 'a' + level % 26) + std::to_string(level % 10);
        ASSERT_TRUE(folder->create_child(name, 0777));
        auto child = folder->open_child(name);
        ASSERT_TRUE(child);
        folder = std::move(child);
        deep += "/" + name;
    }
    ASSERT_TRUE(folder->create_file("Queen - Bohemian Rhapsody.mp3", ""));
    ASSERT_TRUE(folder->create_file("Queen - Bohemian Rhapsody.cdg", ""));
    auto tracks = scan_media_roots({root});
    ASSERT_TRUE(tracks) << tracks.error().message;
    ASSERT_EQ(tracks->size(), 1u);
    EXPECT_EQ((*tracks)[0].media_rel, deep + "/Queen - Bohemian Rhapsody.mp3");
    EXPECT_EQ((*tracks)[0].cdg_rel, deep + "/Queen - Bohemian Rhapsody.cdg");
    EXPECT_EQ((*tracks)[0].artist, "Queen");
}

TEST_F(HostileFilesTest, AnyFlippedBitOfTheKeyMapIsALoadError) {
    file("media/Queen - Bohemian Rhapsody.mp3");
    file("media/Toto - Africa.mp3");
    ASSERT_TRUE(build_index({path("media")}, path("index")));
    const std::string map = read(path("index/keys.fst"));
    const std::string mismatch =
        "error: read \"" + path("index/keys.fst") + "\": key map checksum mismatch";
    for (std::size_t at = 8; at < map.size(); ++at) {  // the version bytes fail as a version
        std::string flipped = map;
        flipped[at] = static_cast<char>(flipped[at] ^ (1 << (at % 8)));
        file("index/keys.fst", flipped);
        ASSERT_EQ(search("index", "africa"), mismatch) << at;
    }
}

TEST_F(HostileFilesTest, APointerIsNeverFollowedOutOfTheRoot) {
    file("media/Queen - Bohemian Rhapsody.mp3");
    ASSERT_TRUE(build_index({path("media")}, path("outside/1")));
    link(path("outside"), "root/generations");
    file("root/current.txt", "generations/1\n");
    EXPECT_EQ(search("root", "queen"), "error: invalid current index pointer");
    ASSERT_EQ(::unlink(path("root/generations").c_str()), 0);
    link(path("outside/1"), "root/generations/1");
    EXPECT_EQ(search("root", "queen"), "error: invalid current index pointer");
}

TEST_F(HostileFilesTest, ASweepThatFailsOrIsKilledLeavesNoHalfWrittenGeneration) {
    file("media/Queen - Bohemian Rhapsody.mp3");
    std::ostringstream out, err;
    const auto named = [](std::string name) {
        return [name] { return Result<std::string>(name); };
    };
    ASSERT_TRUE(run_watch_sweep({path("media")}, path("root"), out, err, named("1")));
    EXPECT_FALSE(run_watch_sweep({path("missing")}, path("root"), out, err, named("2")));
    for (const std::string step : {"tracks.tsv written", "keys.fst written", "keys.fst renamed"}) {
        EXPECT_FALSE(in_child([&] {
            run_watch_sweep({path("media")}, path("root"), out, err, named("3"),
                            [&](std::string_view at) {
                                if (at == step) ::kill(::getpid(), SIGKILL);
                            });
        })) << step;
    }
    ASSERT_TRUE(run_watch_sweep({path("media")}, path("root"), out, err, named("4")));
    EXPECT_EQ(names_in(path("root/generations")), (std::vector<std::string>{"1", "4"}));
    EXPECT_EQ(read(path("root/current.txt")), "generations/4\n");
}

TEST_F(HostileFilesTest, TheTrackLimitFailsInsteadOfWrapping) {
    file("a/one.mp3");
    file("b/two.mp3");
    ScanLimits limits;
    limits.tracks = 2;
    EXPECT_TRUE(scan_media_roots({path("a"), path("b")}, limits));
    limits.tracks = 1;
    auto failed = scan_media_roots({path("a"), path("b")}, limits);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message,
              "Media folders exceeded the index limit of 4294967296 tracks");
}

}  // namespace
}  // namespace kelu::indexer

/*
 * Runs the media scan on real temporary trees and checks which files become tracks, what is read
 * from their names and tags, how they are ordered and which failure is reported. Expected paths
 * are full paths in byte order, and a track's ordinal is its place in that order. Tests that need
 * another user or a low descriptor limit run the scan in a forked child, so the test process keeps
 * its own state. The later tests repeat scans with different worker counts, since the count must
 * not change the tracks, keys or index files.
 */
#include "kelu/indexer/scan.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <regex>
#include <tuple>
#include <utility>

#include "kelu/indexer/build.hpp"
#include "kelu/indexer/keys.hpp"
#include "kelu/platform/system_error.hpp"
#include "kelu/test_support/id3_tags.hpp"
#include "kelu/test_support/temp_tree_fixture.hpp"

namespace kelu::indexer {
namespace {

using ScanTest = test_support::TempTreeFixture;

std::vector<std::string> media_rels(const std::vector<Track>& tracks) {
    std::vector<std::string> out;
    for (const Track& t : tracks) out.push_back(t.media_rel);
    return out;
}

// Eleven of the seventeen names are media. ".mp3" and "mp3" have no extension after a stem, and in
// "x.mp3.bak" the last extension decides.
TEST_F(ScanTest, KeepsMediaExtensionsInAnyCaseAndNothingElse) {
    for (const char* name :
         {"Song.MP3", "song.Mp3", "a.flac", "b.webm", "c.MKV", "d.m4a", "e.mp4", "f.wav", "g.ogg",
          "h.mov", "i.avi", "notes.txt", "song.", ".mp3", "mp3", "x.mp3.bak", "y.mp33"}) {
        file(name);
    }
    auto tracks = scan_media_roots({root});
    ASSERT_TRUE(tracks) << tracks.error().message;
    // Upper-case letters have lower byte values than lower-case ones, so "Song.MP3" comes first
    // and "song.Mp3" last.
    const std::vector<std::string> expected = {
        path("Song.MP3"), path("a.flac"), path("b.webm"),   path("c.MKV"),
        path("d.m4a"),    path("e.mp4"),  path("f.wav"),    path("g.ogg"),
        path("h.mov"),    path("i.avi"),  path("song.Mp3"),
    };
    EXPECT_EQ(media_rels(*tracks), expected);
    for (std::size_t i = 0; i < tracks->size(); ++i) EXPECT_EQ((*tracks)[i].ordinal, i);
}

TEST_F(ScanTest, TakesArtistTitleAndProviderFromTheName) {
    file("Artist - Title [SF].mp3");
    file("A - B - C.mp3");
    file("Title.mp3");
    file("[sc]  Toto  -  Africa .mp3");
    file("Song [XY].mp3");
    auto tracks = scan_media_roots({root});
    ASSERT_TRUE(tracks);
    // The fields are media path, partner path, artist, title, provider and ordinal. "A - B - C"
    // splits at its first separator, leaving "B - C" as the title, and the unknown code XY stays
    // part of the title.
    const std::vector<Track> expected = {
        {path("A - B - C.mp3"), "", "A", "B - C", "", 0},
        {path("Artist - Title [SF].mp3"), "", "Artist", "Title", "SF", 1},
        {path("Song [XY].mp3"), "", "", "Song [XY]", "", 2},
        {path("Title.mp3"), "", "", "Title", "", 3},
        {path("[sc]  Toto  -  Africa .mp3"), "", "Toto", "Africa", "SC", 4},
    };
    EXPECT_EQ(*tracks, expected);
}

// The real song is reachable by two links as well, so following either of them would add a second
// track, and the dangling link must not turn into an error.
TEST_F(ScanTest, SkipsLinksWithoutFollowingThem) {
    file("real/song.mp3");
    link(path("real/song.mp3"), "link.mp3");
    link(path("real"), "linked-folder");
    link(path("nowhere"), "dangling.mp3");
    auto tracks = scan_media_roots({root});
    ASSERT_TRUE(tracks);
    EXPECT_EQ(media_rels(*tracks), std::vector<std::string>{path("real/song.mp3")});
}

// The lower-case partner wins when both spellings exist, as for "both.mp3". The names differ in
// case alone, so the test needs a file system that tells them apart.
TEST_F(ScanTest, PairsCdgPartnersByExactExtension) {
    file("both.mp3");
    file("both.cdg");
    file("both.CDG");
    file("upper.mp3");
    file("upper.CDG");
    file("mixed.mp3");
    file("mixed.Cdg");  // neither cdg nor CDG
    file("folder.mp3");
    dir("folder.cdg");
    file("linked.mp3");
    file("target.bin");
    link(path("target.bin"), "linked.cdg");  // links are followed for partners
    file("none.MP3");
    auto tracks = scan_media_roots({root});
    ASSERT_TRUE(tracks);
    // Keyed by media path, so the comparison covers the pairing and leaves the order of the tracks
    // to other tests.
    std::map<std::string, std::string> partners;
    for (const Track& t : *tracks) partners[t.media_rel] = t.cdg_rel;
    const std::map<std::string, std::string> expected = {
        {path("both.mp3"), path("both.cdg")},
        {path("upper.mp3"), path("upper.CDG")},
        {path("mixed.mp3"), ""},
        {path("folder.mp3"), ""},
        {path("linked.mp3"), path("linked.cdg")},
        {path("none.MP3"), ""},
    };
    EXPECT_EQ(partners, expected);
}

// Gives a relative folder path of the given depth with a slash at its end: nested(2) is "d/d/",
// ready for a file name to be appended.
std::string nested(std::size_t depth) {
    std::string relative;
    for (std::size_t i = 1; i <= depth; ++i) relative += "d/";
    return relative;
}

TEST_F(ScanTest, ReadsDepthSixtyFourAndFailsAtSixtyFive) {
    // The root counts as depth 0, so a song inside the sixty-fourth nested folder is still read.
    file(nested(64) + "deep.mp3");
    auto tracks = scan_media_roots({root});
    ASSERT_TRUE(tracks) << tracks.error().message;
    EXPECT_EQ(media_rels(*tracks), std::vector<std::string>{path(nested(64) + "deep.mp3")});

    dir(nested(65));  // empty, yet reaching it fails
    auto failed = scan_media_roots({root});
    ASSERT_FALSE(failed);
    std::string deepest = path(nested(65));
    // The error names the folder without a trailing slash, while nested leaves one.
    deepest.pop_back();
    EXPECT_EQ(failed.error().message,
              "Media folder nesting exceeded the safe depth limit: " + deepest);
    EXPECT_EQ(failed.error().kind, ErrorKind::Message);
}

// The limits are given in the order depth, directories, entries, songs. The two sets of a case
// differ by one in a single field, so the failure can come from that limit alone.
struct LimitCase {
    const char* what;
    ScanLimits at_limit;
    ScanLimits below_limit;
    const char* message;
};

TEST_F(ScanTest, EachLimitAllowsItsCountAndFailsOneBeyond) {
    // The root, 2 folders and 4 files: 3 directories, 6 entries, 3 songs.
    file("a/one.mp3");
    file("b/two.mp3");
    file("three.mp3");
    file("notes.txt");
    const std::vector<LimitCase> cases = {
        {"directories",
         {64, 3, 100, 100},
         {64, 2, 100, 100},
         "Media folder exceeded the safe directory limit"},
        {"entries",
         {64, 100, 6, 100},
         {64, 100, 5, 100},
         "Media folder exceeded the safe entry limit"},
        {"songs",
         {64, 100, 100, 3},
         {64, 100, 100, 2},
         "Media folder exceeded the safe song limit"},
    };
    for (const LimitCase& c : cases) {
        auto fits = scan_media_roots({root}, c.at_limit);
        ASSERT_TRUE(fits) << c.what << ": " << fits.error().message;
        EXPECT_EQ(fits->size(), 3u) << c.what;
        // Counts start again for every root: the same root twice still fits.
        EXPECT_TRUE(scan_media_roots({root, root}, c.at_limit)) << c.what;
        // With a limit of 2 songs, for example, the third song fails the whole scan; no shortened
        // list is returned.
        auto beyond = scan_media_roots({root}, c.below_limit);
        ASSERT_FALSE(beyond) << c.what;
        EXPECT_EQ(beyond.error().message, c.message);
    }
}

// Neither 0xFE nor 0xFF can occur in UTF-8, so both names are shown with the same replacement
// character. Equal shown paths must not be taken for the same file.
TEST_F(ScanTest, NamesThatDecodeAlikeStayTwoTracksInRawByteOrder) {
    file("a\xFF.mp3", "second");
    file("a\xFE.mp3", "first");
    auto tracks = scan_media_roots({root});
    ASSERT_TRUE(tracks);
    ASSERT_EQ(tracks->size(), 2u);
    const std::string shown = path("a\xEF\xBF\xBD.mp3");
    EXPECT_EQ((*tracks)[0], (Track{shown, "", "", "", "", 0}));  // a stem that is not text is empty
    EXPECT_EQ((*tracks)[1], (Track{shown, "", "", "", "", 1}));
}

TEST_F(ScanTest, OrdersByFullPathTextAndKeepsEachRealFileOnce) {
    file("b.mp3");
    file("a/z.mp3");
    file("a b.mp3");
    file("sub/inner.mp3");
    // The inner song is reached three times, twice through the repeated root and once through
    // "sub", yet must be listed once. The last ordinal of 3 shows that dropped repeats leave no
    // gaps.
    auto tracks = scan_media_roots({root, root, path("sub")});
    ASSERT_TRUE(tracks);
    const std::vector<std::string> expected = {path("a b.mp3"), path("a/z.mp3"), path("b.mp3"),
                                               path("sub/inner.mp3")};
    EXPECT_EQ(media_rels(*tracks), expected);
    EXPECT_EQ(tracks->back().ordinal, 3u);
}

TEST_F(ScanTest, OrdersByPathBytesWhereTheSlashRanksAmongTheOtherBytes) {
    // Neither component order nor a folder's files before its subfolders:
    // a name that goes on with a byte below the slash comes first.
    for (const char* name : {"a0/x.mp3", "a/x.mp3", "a/b0.mp3", "a/b/c.mp3", "a/b.mp3", "a/b-c.mp3",
                             "a.mp3", "a-b/x.mp3", "a b.mp3", "a\x01.mp3", "A.mp3"}) {
        file(name);
    }
    auto tracks = scan_media_roots({root});
    ASSERT_TRUE(tracks) << tracks.error().message;
    // The byte after "a" decides: 0x01, space 0x20, hyphen 0x2D, dot 0x2E, slash 0x2F, then "0"
    // 0x30. The same ranking applies after "a/b".
    std::vector<std::string> expected;
    for (const char* name : {"A.mp3", "a\x01.mp3", "a b.mp3", "a-b/x.mp3", "a.mp3", "a/b-c.mp3",
                             "a/b.mp3", "a/b/c.mp3", "a/b0.mp3", "a/x.mp3", "a0/x.mp3"}) {
        expected.push_back(path(name));
    }
    EXPECT_EQ(media_rels(*tracks), expected);
}

// Opening a FIFO for reading normally blocks until a writer comes, and none ever does here, so a
// plain open of either pipe would stop the build for good.
TEST_F(ScanTest, AFifoNamedLikeMediaDoesNotHangTheBuild) {
    ASSERT_EQ(::mkfifo(path("pipe.mp3").c_str(), 0666), 0);
    ASSERT_EQ(::mkfifo(path("song.cdg").c_str(), 0666), 0);
    file("song.mp3");
    auto stats = build_index({root}, path("index"));
    ASSERT_TRUE(stats) << stats.error().message;
    // The FIFO "pipe.mp3" still counts as a track by its name; it is merely not waited on.
    EXPECT_EQ(stats->tracks, 2u);
    const std::string tracks = read(path("index/tracks.tsv"));
    EXPECT_NE(tracks.find("/song.mp3\t\t"), std::string::npos) << tracks;  // a FIFO is no partner
}

TEST_F(ScanTest, AWideTreeIsWalkedWithFewDescriptorsOpen) {
    // Holding a descriptor for every folder still to be checked would pass the limit.
    for (int i = 0; i < 600; ++i) file("f" + std::to_string(i) + "/song.mp3");
    // The lowered limit belongs to the child, so the other tests keep their descriptors.
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit few{256, 256};
        ScanLimits limits;
        limits.tag_workers = 4;
        // The limit has to be in force before the scan starts, which the order of the two operands
        // ensures. Both the soft and the hard limit become 256, well below the 600 folders.
        const bool walked =
            ::setrlimit(RLIMIT_NOFILE, &few) == 0 && scan_media_roots({root}, limits);
        ::_exit(walked ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal fails here too, as it has not exited by itself.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// What the scan of a root gave: the number of tracks ("3 tracks"), or the
// error's message and kind.
struct ScanAnswer {
    std::string text;
    ErrorKind kind = ErrorKind::Message;
};

// The scan of root run by an unprivileged user in a child process, so that a
// folder without permissions cannot be opened even when the tests run as
// root. The child sends the kind's letter (D for Described) and the text.
ScanAnswer scan_as_nobody(const std::string& root, const ScanLimits& limits) {
    int answer_pipe[2];
    if (::pipe(answer_pipe) != 0) return {"no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer_pipe[0]);
        // The answer starts out as a failure, so when the user cannot be changed the caller sees a
        // text that matches no expectation.
        std::string answer = "Mthe user could not be changed";
        // The group is changed before the user, because after giving up root the process may no
        // longer change its group. A run that is not root already lacks the privilege and scans as
        // it is.
        if (::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0)) {
            const auto tracks = scan_media_roots({root}, limits);
            answer = tracks ? "M" + std::to_string(tracks->size()) + " tracks"
                            : (tracks.error().kind == ErrorKind::Described ? "D" : "M") +
                                  tracks.error().message;
        }
        // A short write counts as a failure, since the parent could not tell a cut message from a
        // whole one.
        const bool sent = ::write(answer_pipe[1], answer.data(), answer.size()) ==
                          static_cast<ssize_t>(answer.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(answer_pipe[1]);
    std::string answer;
    char buffer[512];
    // The read returns 0 once no write end is open, so the parent has to close its own copy first
    // or this loop would never end. The child is waited for after the reading, so it cannot be
    // stuck on a full pipe meanwhile.
    for (ssize_t n; (n = ::read(answer_pipe[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(answer_pipe[0]);
    ::waitpid(child, nullptr, 0);
    // Without this check substr(1) would throw on an empty answer, as when the child died before
    // writing.
    if (answer.empty()) return {"no answer"};
    return {answer.substr(1), answer[0] == 'D' ? ErrorKind::Described : ErrorKind::Message};
}

TEST_F(ScanTest, AnUnreadableFolderFailsWithTheOsError) {
    // The operating system's line as it stands, not a message to be quoted.
    dir("locked");
    // The other user must be able to list the root, or the error would name the root instead of
    // the locked folder.
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path("locked").c_str(), 0), 0);
    const ScanAnswer answer = scan_as_nobody(root, {});
    // The expected text is built from EACCES by system_error itself, so the test does not depend
    // on the platform's wording.
    EXPECT_EQ(answer.text, system_error("open directory", path("locked"), EACCES).message);
    EXPECT_EQ(answer.kind, ErrorKind::Described);
}

TEST_F(ScanTest, TheFirstFailureInBreadthFirstOrderIsTheOneReported) {
    // Folders are listed ahead of the walk, yet a limit reached before the
    // locked folder's turn is what fails: 24 entries, 21 songs and 3 folders
    // come before it.
    for (int i = 0; i < 20; ++i) file("b/" + std::to_string(i) + ".mp3");
    file("a/x.mp3");
    dir("a/locked");
    // The empty name stands for the root. These three folders must be open to the other user so
    // that "a/locked" is the sole folder that cannot be opened.
    for (const char* open : {"", "a", "b"}) ASSERT_EQ(::chmod(path(open).c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path("a/locked").c_str(), 0), 0);
    // The root gives 2 entries, "a" 2 and "b" 20, all before the locked folder is opened. A limit
    // of 23 entries therefore fails first, while 24 lets the walk reach it. The directory and
    // depth limits fail on the locked folder itself, before the attempt to open it.
    const std::vector<std::tuple<std::string, ScanLimits, std::string>> cases = {
        {"", {64, 100, 23, 100}, "Media folder exceeded the safe entry limit"},
        {"", {64, 100, 100, 20}, "Media folder exceeded the safe song limit"},
        {"", {64, 3, 100, 100}, "Media folder exceeded the safe directory limit"},
        {"",
         {1, 100, 100, 100},
         "Media folder nesting exceeded the safe depth limit: " + path("a/locked")},
        {"", {64, 100, 24, 100}, system_error("open directory", path("a/locked"), EACCES).message},
        // One folder over the limit alone, and one at it.
        {"b", {64, 100, 19, 100}, "Media folder exceeded the safe entry limit"},
        {"b", {64, 100, 20, 100}, "20 tracks"},
    };
    // Each case is taken by value because its limits are changed below.
    for (auto [relative, limits, expected] : cases) {
        // With sixteen workers a later folder may be listed early, and the reported failure must
        // still be the one a single worker meets.
        for (const std::size_t workers : {1u, 16u}) {
            limits.tag_workers = workers;
            const std::string walked = relative.empty() ? root : path(relative);
            EXPECT_EQ(scan_as_nobody(walked, limits).text, expected) << relative << " " << workers;
        }
    }
}

TEST_F(ScanTest, BadRootsFailBeforeAnythingIsWritten) {
    file("file.mp3");
    for (const std::string& bad : {path("missing"), path("file.mp3")}) {
        // The good root comes first, so the build must check the whole list before it creates the
        // index folder.
        auto stats = build_index({root, bad}, path("index"));
        ASSERT_FALSE(stats) << bad;
        EXPECT_EQ(stats.error().kind, ErrorKind::Described);
        struct stat st {};
        // A failing stat shows that not even the folder of the index was created.
        EXPECT_NE(::stat(path("index").c_str(), &st), 0) << bad;
    }
    auto none = build_index({}, path("index"));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "at least one --media-root is required");
}

// "/mm/a.mp3" begins with the text "/m" but not with that component, so it has no relative path.
// Nor does a path shorter than the root, or an absolute path under a relative root.
TEST(RelativeMediaPath, StripsTheRootComponentByComponent) {
    EXPECT_EQ(relative_media_path("/m", "/m/a/b.mp3"), "a/b.mp3");
    EXPECT_EQ(relative_media_path("/", "/a.mp3"), "a.mp3");
    // Trailing and doubled slashes separate components without adding empty ones.
    EXPECT_EQ(relative_media_path("/m/", "/m//x\\y.mp3"),
              "x\\y.mp3");  // a backslash is a name byte
    EXPECT_EQ(relative_media_path("/m", "/m/\xFFz.mp3"), "\xEF\xBF\xBDz.mp3");
    EXPECT_FALSE(relative_media_path("/m", "/mm/a.mp3"));
    EXPECT_FALSE(relative_media_path("/m/a", "/m"));
    EXPECT_FALSE(relative_media_path("m", "/m/a"));
}

}  // namespace
}  // namespace kelu::indexer

namespace kelu::indexer {
namespace {

using WorkerCountTest = test_support::TempTreeFixture;

// The tags' provider item as a leading ID3v2.4 tag.
std::string tagged(std::string_view code) {
    // The body of a TXXX frame is an encoding byte, here 3 for UTF-8, then a description, a zero
    // byte and the value.
    std::string body = "\x03KARAOKE_PROVIDER";
    // Added as a character, because appending a string literal would stop at its zero byte.
    body += '\0';
    body += code;
    return test_support::tag_bytes(4, {test_support::frame("TXXX", body)}) + "audio";
}

TEST_F(WorkerCountTest, FoldersWhoseNamesDecodeAlikeInterleaveTheirTracks) {
    // Both folders show as "d" and a replacement character, so their tracks
    // sort as one list: by text, then by the real bytes. The tags tell the
    // folders apart.
    file("d\xFE/a.mp3", tagged("E"));
    file("d\xFE/c.mp3", tagged("E"));
    file("d\xFF/a.mp3", tagged("F"));
    file("d\xFF/b.mp3", tagged("F"));
    auto tracks = scan_media_roots({root});
    ASSERT_TRUE(tracks) << tracks.error().message;
    const std::string shown = path("d\xEF\xBF\xBD/");
    std::vector<std::pair<std::string, std::string>> found;
    for (const Track& t : *tracks) found.emplace_back(t.media_rel, t.provider);
    // Listing one folder after the other would give a, c, a, b. The two "a.mp3" show the same
    // text, so the real bytes put the 0xFE folder's track first.
    const std::vector<std::pair<std::string, std::string>> expected = {{shown + "a.mp3", "E"},
                                                                       {shown + "a.mp3", "F"},
                                                                       {shown + "b.mp3", "F"},
                                                                       {shown + "c.mp3", "E"}};
    EXPECT_EQ(found, expected);
}

TEST_F(WorkerCountTest, RootsInAnyOrderMergeIntoOneOrderWithEachFileOnce) {
    file("b/2.mp3");
    file("a/1.mp3");
    file("a/x/3.mp3", tagged("X"));
    file("c.mp3");
    // The song in "a/x" is reached through three of these roots and the one in "b" through two.
    // Neither the order of the roots nor the root that finds a file first may show in the result.
    auto tracks = scan_media_roots({path("b"), path("a/x"), root, path("a")});
    ASSERT_TRUE(tracks) << tracks.error().message;
    const std::vector<Track> expected = {
        {path("a/1.mp3"), "", "", "1", "", 0},
        {path("a/x/3.mp3"), "", "", "3", "X", 1},
        {path("b/2.mp3"), "", "", "2", "", 2},
        {path("c.mp3"), "", "", "c", "", 3},
    };
    EXPECT_EQ(*tracks, expected);
}

TEST_F(WorkerCountTest, AFolderOfMoreFilesThanATaskTakesFindsEveryPartner) {
    // Padding to three digits makes byte order equal to number order, so track i is file i: 7
    // gives "s007". Without it "s10" would sort before "s2".
    const auto stem = [](int i) {
        std::string digits = std::to_string(i);
        return "s" + std::string(3 - digits.size(), '0') + digits;
    };
    for (int i = 0; i < 700; ++i) {
        file(stem(i) + ".mp3", i % 50 == 0 ? tagged("P") : std::string());
        // Every third song has a partner, whose spelling depends on the parity: "s006.cdg", but
        // "s009.CDG".
        if (i % 3 == 0) file(stem(i) + (i % 2 == 0 ? ".cdg" : ".CDG"));
    }
    for (const std::size_t workers : {1u, 16u}) {
        ScanLimits limits;
        limits.tag_workers = workers;
        auto tracks = scan_media_roots({root}, limits);
        ASSERT_TRUE(tracks) << tracks.error().message;
        ASSERT_EQ(tracks->size(), 700u);
        for (int i = 0; i < 700; ++i) {
            const Track& t = (*tracks)[static_cast<std::size_t>(i)];
            EXPECT_EQ(t.media_rel, path(stem(i) + ".mp3"));
            EXPECT_EQ(t.cdg_rel, i % 3 != 0 ? "" : path(stem(i) + (i % 2 == 0 ? ".cdg" : ".CDG")));
            EXPECT_EQ(t.provider, i % 50 == 0 ? "P" : "");
        }
    }
}

// The keys derived while the files are read are those of the tracks made:
// names that decode alike, roots that overlap, codes from tags and names.
TEST_F(WorkerCountTest, KeysDerivedWhileReadingAreThoseOfTheTracks) {
    // The two folders decode alike, so keys matched to tracks by shown path could be given to the
    // wrong one. "SFX9" has four characters, one more than a provider code may have.
    file("d\xFE/Queen - Bohemian Rhapsody [SF].mp3", tagged("E"));
    file("d\xFF/Queen - Bohemian Rhapsody [SF].mp3");
    file("d\xFF/ABBA - Waterloo.mp3", tagged("SFX9"));
    file("a/x/Title Only [ZM].mp4");
    for (int i = 0; i < 300; ++i)
        file("many/Artist " + std::to_string(i % 13) + " - Song " + std::to_string(i) + ".mp3");
    for (const std::size_t workers : {1u, 3u, 16u}) {
        ScanLimits limits;
        limits.tag_workers = workers;
        // A fresh map for each worker count, so entries of an earlier run cannot hide missing
        // ones.
        KeyMap keys;
        auto tracks = scan_media_roots({path("a"), root, path("a/x"), path("many")}, limits, &keys);
        ASSERT_TRUE(tracks) << tracks.error().message;
        // derive_keys works from the finished list, after sorting and removal of repeats, and so
        // serves as the reference for keys gathered during the scan.
        EXPECT_EQ(keys.entries(), derive_keys(*tracks).entries()) << workers;
    }
}

TEST_F(WorkerCountTest, OneWorkerOrManyWriteTheSameIndexByteForByte) {
    // The different divisors mix names with and without a code, tags with a valid or an overlong
    // code, and partners in both spellings. Song 0 has "[SF]" in its name, a ZM tag and a ".cdg"
    // partner; song 1 has no code and a ".CDG" partner.
    for (int folder = 0; folder < 12; ++folder) {
        for (int song = 0; song < 40; ++song) {
            const std::string stem = "f" + std::to_string(folder) + "/Artist " +
                                     std::to_string(song % 7) + " - Song " + std::to_string(song);
            file(stem + (song % 3 == 0 ? " [SF].mp3" : ".mp3"),
                 song % 4 == 0 ? tagged(song % 8 == 0 ? "ZM" : "SFX9") : std::string());
            if (song % 5 < 2) file(stem + (song % 3 == 0 ? " [SF].cdg" : ".CDG"));
        }
    }
    ScanLimits one;
    one.tag_workers = 1;
    ScanLimits many;
    many.tag_workers = 16;
    ASSERT_TRUE(build_index({root}, path("one"), one));
    ASSERT_TRUE(build_index({root}, path("many"), many));
    for (const char* name : {"tracks.tsv", "postings.tsv", "keys.fst"}) {
        EXPECT_EQ(read(path("one/") + name), read(path("many/") + name)) << name;
    }
    // The manifest holds durations and a creation time, which differ between runs, so they are
    // replaced before the comparison.
    const std::regex times("(\"(scanMs|buildMs|createdUnix)\": )[0-9.]+");
    // "$01" is the two-digit form of group 1 and the last 0 is the new value, so "scanMs": 12.5
    // becomes "scanMs": 0. Written as "$10" it could be read as group 10.
    EXPECT_EQ(std::regex_replace(read(path("one/manifest.json")), times, "$010"),
              std::regex_replace(read(path("many/manifest.json")), times, "$010"));
    // Two indexes that both missed the tags or partners would also be equal, so one of them is
    // searched for each.
    const std::string tracks = read(path("one/tracks.tsv"));
    EXPECT_NE(tracks.find("\tZM\n"), std::string::npos);  // tags were read
    EXPECT_NE(tracks.find(".CDG\t"), std::string::npos);  // partners were found
}

}  // namespace
}  // namespace kelu::indexer

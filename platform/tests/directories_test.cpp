/*
 * Checks the directory functions against real entries in a temporary folder: listing, typing,
 * resolving, creating and removing. Most tests build a small tree, with links and FIFOs made by
 * raw system calls, and then compare the outcome with a fixed list or, for several failures, with
 * the whole message that system_error builds. A question that runs through them is whether a
 * symbolic link is followed or taken as itself, since the functions differ in this.
 */
#include "kelu/platform/directories.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelu/platform/files.hpp"
#include "kelu/platform/system_error.hpp"
#include "temp_dir.hpp"

namespace kelu {
namespace {

TEST(JoinPath, AddsOneSlash) {
    EXPECT_EQ(join_path("/a", "b"), "/a/b");
    EXPECT_EQ(join_path("/", "b"), "/b");
    // A backslash is an ordinary byte in a path, so a slash is still added. An empty directory
    // adds none, which keeps the result relative instead of turning it into /b.
    EXPECT_EQ(join_path("a\\", "b"), "a\\/b");
    EXPECT_EQ(join_path("", "b"), "b");
}

TEST_F(TempDir, ListingReportsTypesWithoutFollowingLinks) {
    ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0777), 0);
    ASSERT_TRUE(write_file(dir + "/song.mp3", "x"));
    ASSERT_EQ(::symlink("sub", (dir + "/to-sub").c_str()), 0);
    ASSERT_EQ(::symlink("song.mp3", (dir + "/to-song.mp3").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir + "/pipe.mp3").c_str(), 0666), 0);

    auto listing = DirectoryListing::open(dir);
    ASSERT_TRUE(listing);
    std::vector<std::pair<std::string, EntryType>> entries;
    for (;;) {
        auto entry = listing->next();
        ASSERT_TRUE(entry);
        // There are two levels here: the outer result tells of a read error, and an empty optional
        // inside a good result marks the end.
        if (!*entry) break;
        entries.emplace_back((*entry)->name, (*entry)->type);
    }
    // The system yields directory entries in no fixed order, so they are sorted before the
    // comparison.
    std::sort(entries.begin(), entries.end());
    const std::vector<std::pair<std::string, EntryType>> expected = {
        {"pipe.mp3", EntryType::Other},      {"song.mp3", EntryType::RegularFile},
        {"sub", EntryType::Directory},       {"to-song.mp3", EntryType::SymbolicLink},
        {"to-sub", EntryType::SymbolicLink},
    };
    EXPECT_EQ(entries, expected);

    EXPECT_TRUE(is_regular_file(dir + "/song.mp3"));
    // The link is followed here, although the listing above typed the same entry as SymbolicLink.
    EXPECT_TRUE(is_regular_file(dir + "/to-song.mp3"));
    EXPECT_FALSE(is_regular_file(dir + "/sub"));
    EXPECT_FALSE(is_regular_file(dir + "/pipe.mp3"));
    EXPECT_FALSE(is_regular_file(dir + "/missing"));

    // The link is resolved before the .. is applied: to-sub is sub, whose parent is dir again, and
    // to-song.mp3 there leads to song.mp3.
    auto canonical = canonical_path(dir + "/to-sub/../to-song.mp3");
    ASSERT_TRUE(canonical);
    EXPECT_EQ(*canonical, *canonical_path(dir) + "/song.mp3");
}

TEST_F(TempDir, ViewsOfTheEntriesMatchTheirCopies) {
    ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0777), 0);
    ASSERT_EQ(::symlink("sub", (dir + "/to-sub").c_str()), 0);
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(write_file(dir + "/" + std::to_string(i) + ".mp3", ""));
    // Two listings of the same unchanged directory are walked in step, which relies on both giving
    // the same order. The 300 files, the folder and the link make the 302 entries counted at the
    // end.
    auto copies = DirectoryListing::open(dir);
    auto views = DirectoryListing::open(dir);
    ASSERT_TRUE(copies && views);
    for (std::size_t seen = 0;; ++seen) {
        auto copy = copies->next();
        auto view = views->next_view();
        ASSERT_TRUE(copy && view);
        ASSERT_EQ(copy->has_value(), view->has_value()) << seen;
        if (!*copy) {
            EXPECT_EQ(seen, 302u);
            break;
        }
        EXPECT_EQ((*copy)->name, (*view)->name);
        EXPECT_EQ((*copy)->type, (*view)->type);
    }
}

TEST_F(TempDir, OpeningAFileAsADirectoryFailsWithTheOsError) {
    ASSERT_TRUE(write_file(dir + "/f", ""));
    auto listing = DirectoryListing::open(dir + "/f");
    ASSERT_FALSE(listing);
    // Comparing whole messages pins the operation name, the path and the errno at once.
    EXPECT_EQ(listing.error().message, system_error("open directory", dir + "/f", ENOTDIR).message);
    auto missing = canonical_path(dir + "/none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, system_error("canonicalize", dir + "/none", ENOENT).message);
}

TEST_F(TempDir, ResolvesLinksAsFarAsThePathExistsAndTheRestAsItWouldBeMade) {
    const auto resolved_dir = canonical_path(dir);
    ASSERT_TRUE(resolved_dir);
    // The cases are built on the canonical path, since the temporary folder may itself lie behind
    // a link and the results would then differ from dir.
    const std::string real = *resolved_dir;
    ASSERT_EQ(::mkdir((real + "/a").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((real + "/a/b").c_str(), 0777), 0);
    ASSERT_EQ(::symlink("a/b", (real + "/to-b").c_str()), 0);
    ASSERT_EQ(::symlink((real + "/a").c_str(), (real + "/to-a").c_str()), 0);
    // The target a/new is not made, so this link dangles; loop below names itself, so following it
    // never ends.
    ASSERT_EQ(::symlink("a/new", (real + "/dangling").c_str()), 0);
    ASSERT_EQ(::symlink("to-b", (real + "/chain").c_str()), 0);
    ASSERT_EQ(::symlink("loop", (real + "/loop").c_str()), 0);
    // Each .. applies to what the path before it resolved to: to-b/../x goes to a/b, up to a and
    // on to a/x, while cancelling to-b against .. in the text would give x. Parts that do not
    // exist are kept as names, so none/../a/b comes to a/b.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {real, real},
        {real + "/", real},
        {real + "/a//b/.", real + "/a/b"},
        {real + "/to-b", real + "/a/b"},
        {real + "/to-b/../x", real + "/a/x"},  // .. of the folder the link names
        {real + "/chain/c/d", real + "/a/b/c/d"},
        {real + "/to-a/new/./../b", real + "/a/b"},
        {real + "/dangling/deeper", real + "/a/new/deeper"},
        {real + "/none/../a/b/", real + "/a/b"},
        {"/", "/"},
        {"/..", "/"},
    };
    for (const auto& [path, expected] : cases) {
        const auto resolved = resolve_path(path);
        ASSERT_TRUE(resolved) << path << ": " << resolved.error().message;
        EXPECT_EQ(*resolved, expected) << path;
    }
    const auto here = canonical_path(".");
    ASSERT_TRUE(here);
    // The process id makes a name unlikely to exist in the current folder. Its x/.. cancels out,
    // so the result is the current folder joined with that name alone.
    const std::string relative = "kelu-none-" + std::to_string(::getpid()) + "/x/..";
    EXPECT_EQ(resolve_path(relative).value_or(""),
              join_path(*here, "kelu-none-" + std::to_string(::getpid())));
    const auto loop = resolve_path(real + "/loop/x");
    ASSERT_FALSE(loop);
    // The error carries the whole path asked for, not just the link at which resolving stopped.
    EXPECT_EQ(loop.error().message, system_error("resolve", real + "/loop/x", ELOOP).message);
}

TEST_F(TempDir, PathEntryTypeIsWhatStandsThereLinksNotFollowed) {
    ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0777), 0);
    ASSERT_TRUE(write_file(dir + "/song.mp3", "x"));
    ASSERT_EQ(::symlink("sub", (dir + "/to-sub").c_str()), 0);
    ASSERT_EQ(::symlink("none", (dir + "/dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0666), 0);
    // A dangling link still has a type, as its target is not looked at. No value comes back both
    // for an absent name and for a path that goes through a regular file.
    const std::vector<std::pair<std::string, std::optional<EntryType>>> cases = {
        {"sub", EntryType::Directory},       {"song.mp3", EntryType::RegularFile},
        {"to-sub", EntryType::SymbolicLink}, {"dangling", EntryType::SymbolicLink},
        {"pipe", EntryType::Other},          {"none", std::nullopt},
        {"song.mp3/under", std::nullopt},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(path_entry_type(dir + "/" + name), expected) << name;
}

TEST_F(TempDir, CreatesDirectoriesWithParents) {
    ASSERT_TRUE(create_directories(dir + "/a/b/c"));
    ASSERT_TRUE(create_directories(dir + "/a/b/c/"));  // existing is fine
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_TRUE(write_file(dir + "/file", "x"));
    // A regular file in the place of the directory, or of a parent, is a failure, unlike the
    // existing directory above.
    EXPECT_FALSE(create_directories(dir + "/file"));
    EXPECT_FALSE(create_directories(dir + "/file/under"));
}

TEST_F(TempDir, ExclusiveDirectoryIsNewWithItsMode) {
    ASSERT_TRUE(create_directory_exclusive(dir + "/new", 0700));
    struct stat st {};
    ASSERT_EQ(::lstat((dir + "/new").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // A umask can only clear bits, and the usual ones touch only those of group and others, which
    // 0700 does not have.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(create_directory_exclusive(dir + "/new", 0700).error().message,
              system_error("create directory", dir + "/new", EEXIST).message);
    // Even a link to nothing takes the name, and a missing parent is a failure here, where
    // create_directories would make it.
    ASSERT_EQ(::symlink("nowhere", (dir + "/dangling").c_str()), 0);
    EXPECT_FALSE(create_directory_exclusive(dir + "/dangling", 0700));
    EXPECT_FALSE(create_directory_exclusive(dir + "/no/parent", 0700));
}

TEST_F(TempDir, TreeRemovalRemovesLinksWithoutFollowingThem) {
    ASSERT_EQ(::mkdir((dir + "/keep").c_str(), 0777), 0);
    ASSERT_TRUE(write_file(dir + "/keep/precious", "x"));
    ASSERT_EQ(::mkdir((dir + "/tree").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((dir + "/tree/sub").c_str(), 0777), 0);
    ASSERT_TRUE(write_file(dir + "/tree/sub/file", "x"));
    // These links lead out of the tree, one to a directory and one to a file; following either
    // could destroy what keep holds.
    ASSERT_EQ(::symlink("../keep", (dir + "/tree/to-keep").c_str()), 0);
    ASSERT_EQ(::symlink("../../keep/precious", (dir + "/tree/sub/to-precious").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir + "/tree/pipe").c_str(), 0666), 0);
    ASSERT_TRUE(remove_tree(dir + "/tree"));
    struct stat st {};
    EXPECT_NE(::lstat((dir + "/tree").c_str(), &st), 0);
    EXPECT_EQ(read_whole(dir + "/keep/precious"), "x");

    // A link given as the tree itself is removed, not its target.
    ASSERT_EQ(::symlink("keep", (dir + "/link").c_str()), 0);
    ASSERT_TRUE(remove_tree(dir + "/link"));
    // With lstat the link itself is looked up; stat would also fail on a link left behind without
    // its target.
    EXPECT_NE(::lstat((dir + "/link").c_str(), &st), 0);
    EXPECT_EQ(read_whole(dir + "/keep/precious"), "x");
    // Having nothing to remove is reported as a failure.
    EXPECT_FALSE(remove_tree(dir + "/missing"));
}

TEST(TempDirectory, ComesFromTmpdirElseTmp) {
    const char* saved = std::getenv("TMPDIR");
    // The value is copied because the setenv calls below may invalidate the string that getenv
    // points to.
    const std::string restore = saved != nullptr ? saved : "";
    ::setenv("TMPDIR", "/some/where", 1);
    EXPECT_EQ(temp_directory(), "/some/where");
    ::setenv("TMPDIR", "", 1);
    // An empty TMPDIR is treated like one that is not set.
    EXPECT_EQ(temp_directory(), "/tmp");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(temp_directory(), "/tmp");
    // If TMPDIR was not set at the start, the unsetenv above has already restored that state.
    if (saved != nullptr) ::setenv("TMPDIR", restore.c_str(), 1);
}

}  // namespace
}  // namespace kelu

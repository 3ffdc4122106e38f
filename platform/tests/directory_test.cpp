/*
 * Checks work done through an open Directory, temporary files with the renames that publish them,
 * and the WorkerPool. The file tests plant symbolic links so that a call which follows one shows
 * itself by a wrong type, a stray file or a different error. The pool tests read their results
 * only after wait, which returns once the queue is empty and no task is running.
 */
#include "kelu/platform/directory.hpp"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <latch>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kelu/platform/files.hpp"
#include "kelu/platform/read_only_file.hpp"
#include "kelu/platform/system_error.hpp"
#include "kelu/platform/worker_pool.hpp"
#include "temp_dir.hpp"

namespace kelu {
namespace {

TEST_F(TempDir, ChildrenAreReachedRelativeToTheDirectoryWithoutFollowingLinks) {
    auto top = Directory::open(dir);
    ASSERT_TRUE(top);
    ASSERT_TRUE(top->create_child("sub", 0777));
    // A name already taken is a failure for folders and files alike; the size of 5 checked further
    // down shows that the refused second write changed nothing.
    EXPECT_FALSE(top->create_child("sub", 0777));
    ASSERT_TRUE(top->create_file("song.mp3", "12345"));
    EXPECT_FALSE(top->create_file("song.mp3", "again"));
    ASSERT_EQ(::symlink("song.mp3", (dir + "/link.mp3").c_str()), 0);
    ASSERT_EQ(::symlink("sub", (dir + "/link-dir").c_str()), 0);

    EXPECT_EQ(top->entry_type("sub"), EntryType::Directory);
    EXPECT_EQ(top->entry_type("song.mp3"), EntryType::RegularFile);
    EXPECT_EQ(top->entry_type("link.mp3"), EntryType::SymbolicLink);
    EXPECT_EQ(top->entry_type("none"), std::nullopt);
    EXPECT_TRUE(top->is_regular_file("link.mp3"));  // followed
    EXPECT_FALSE(top->is_regular_file("sub"));

    auto sub = top->open_child("sub");
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->path(), dir + "/sub");
    // The link itself is what gets opened, and it is no directory, hence ENOTDIR. The message
    // shows the full path although only the name was passed in.
    EXPECT_EQ(top->open_child("link-dir").error().message,
              system_error("open directory", dir + "/link-dir", ENOTDIR).message);
    EXPECT_EQ(Directory::open_no_follow(dir + "/link-dir").error().message,
              system_error("open directory", dir + "/link-dir", ENOTDIR).message);

    auto song = ReadOnlyFile::open_in(*top, "song.mp3");
    ASSERT_TRUE(song);
    EXPECT_EQ(song->size(), 5u);
    EXPECT_EQ(song->path(), dir + "/song.mp3");
    // ELOOP is what an open that does not follow links gives for a link in the last place; no real
    // loop is needed.
    EXPECT_EQ(ReadOnlyFile::open_in(*top, "link.mp3").error().message,
              system_error("open", dir + "/link.mp3", ELOOP).message);

    auto listing = DirectoryListing::open(*top);
    ASSERT_TRUE(listing);
    std::size_t entries = 0;
    while (auto entry = listing->next()) {
        if (!*entry) break;
        ++entries;
    }
    // The four are sub, song.mp3, link.mp3 and link-dir; the entries . and .. are not reported. A
    // read error would end the loop early and show here as a lower count.
    EXPECT_EQ(entries, 4u);
}

TEST_F(TempDir, TemporaryFilesAreNewAndNamedBesideTheirFinalName) {
    auto first = BufferedFileWriter::create_temporary(dir + "/index.tsv", 16);
    auto second = BufferedFileWriter::create_temporary(dir + "/index.tsv", 16);
    ASSERT_TRUE(first && second);
    // Two writers for the same final name may exist at once, so each needs a name of its own.
    EXPECT_NE(first->path(), second->path());
    // Searching backwards from position 0 tests for a prefix. The temporary file lies in the
    // folder of its final name, which lets the rename stay within one file system.
    EXPECT_EQ(first->path().rfind(dir + "/.index.tsv.", 0), 0u);
    ASSERT_TRUE(first->write("complete"));
    // The 8 bytes fit in the 16-byte buffer and may not be in the file yet, so the flush has to
    // come before the rename.
    ASSERT_TRUE(first->flush());
    ASSERT_EQ(::symlink("elsewhere", (dir + "/index.tsv").c_str()), 0);
    ASSERT_TRUE(rename_over(first->path(), dir + "/index.tsv"));
    EXPECT_EQ(read_whole(dir + "/index.tsv"), "complete");  // the link itself was replaced
    EXPECT_EQ(::access((dir + "/elsewhere").c_str(), F_OK), -1);

    // A full or failing disk is reported under the final name, the one the user knows.
    auto denied = BufferedFileWriter::create_temporary(dir + "/missing/index.tsv", 16);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().message,
              system_error("create", dir + "/missing/index.tsv", ENOENT).message);

    ASSERT_TRUE(write_new_file(dir + "/new.txt", "a"));
    EXPECT_FALSE(write_new_file(dir + "/new.txt", "b"));
    ASSERT_EQ(::symlink("target", (dir + "/planted").c_str()), 0);
    EXPECT_FALSE(write_new_file(dir + "/planted", "b"));
    EXPECT_EQ(::access((dir + "/target").c_str(), F_OK), -1);
    // The target exists, so this rename must fail and leave new.txt in place for the next one to
    // move.
    EXPECT_FALSE(rename_no_replace(dir + "/new.txt", dir + "/index.tsv"));
    EXPECT_TRUE(rename_no_replace(dir + "/new.txt", dir + "/moved.txt"));
}

TEST(WorkerPool, RunsEveryTaskAndPassesOnTheFirstFailure) {
    for (const std::size_t workers : {1u, 4u}) {
        std::atomic<int> sum{0};
        WorkerPool pool(workers, 2);
        // With room for only 2 waiting tasks, submit blocks whenever the workers fall behind. The
        // sum of 1 to 100 is 100 * 101 / 2 = 5050, so a task lost or run twice shows.
        for (int i = 1; i <= 100; ++i) pool.submit([&sum, i] { sum += i; });
        pool.wait();
        EXPECT_EQ(sum.load(), 5050);
        // The worker catches the exception and keeps it in failure_; wait throws it here and
        // clears it, so the pool goes on taking tasks.
        pool.submit([] { throw std::runtime_error("task failed"); });
        EXPECT_THROW(pool.wait(), std::runtime_error);
        pool.submit([&sum] { sum += 1; });
        EXPECT_NO_THROW(pool.wait());  // a failure is passed on once
        EXPECT_EQ(sum.load(), 5051);
    }
    EXPECT_GE(processor_count(), 1u);
}

// A process held to one processor (by taskset, say) counts one, not the
// machine's, so that its pools do not crowd it with threads.
TEST(WorkerPool, CountsTheProcessorsTheProcessMayRunOn) {
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // Processor 0 may not be among those allowed, so the first that is gets picked.
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    // The count is stored so that the old mask is back before it is judged; threads started later
    // would inherit the narrow one.
    const std::size_t counted = processor_count();
    ASSERT_EQ(::sched_setaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(counted, 1u);
}

// Threads start as tasks arrive: tasks one after another need one, tasks that
// wait for each other one each, and never more than the pool's workers.
TEST(WorkerPool, StartsThreadsAsTasksArriveUpToItsWorkers) {
    WorkerPool pool(3, 8);
    EXPECT_EQ(pool.threads(), 0u);
    // The first submit finds no thread and starts one. After each wait that thread is idle again,
    // so one queued task does not exceed idle_ and no second thread is started.
    for (int i = 0; i < 10; ++i) {
        pool.submit([] {});
        pool.wait();
    }
    EXPECT_EQ(pool.threads(), 1u);
    std::latch all_running(3);
    // The second task finds one idle thread for two queued tasks, or none if the first is already
    // running, and so starts another thread; the third does likewise.
    for (int i = 0; i < 3; ++i) pool.submit([&] { all_running.arrive_and_wait(); });
    pool.wait();  // would never return with fewer than three threads
    EXPECT_EQ(pool.threads(), 3u);
    // The request for 5 is cut to the 3 workers, and the result counts all threads, not just new
    // ones.
    EXPECT_EQ(pool.start_threads(5), 3u);
}

}  // namespace
}  // namespace kelu

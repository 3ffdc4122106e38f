/*
 * Checks that writing a KeyMap out as a postings table and a key map gives the same bytes as a
 * plain loop over its sorted entries. A key's position in that order is its id, which ties the two
 * files together: it opens the key's postings line and is the value stored under the key in the
 * map. The last test covers teardown, where a failed or abandoned build must still let its
 * destructor return.
 */
#include "kelu/indexer/key_files_build.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelu/indexer/fst_builder.hpp"
#include "kelu/indexer/index_files.hpp"
#include "kelu/indexer/keys.hpp"
#include "kelu/test_support/temp_tree_fixture.hpp"

namespace kelu::indexer {
namespace {

using KeyFilesBuildTest = test_support::TempTreeFixture;

// Keys in many shards, some keys on many tracks: more shards than are ever
// sorted ahead of the key map builder.
KeyMap many_shard_map() {
    KeyMap map(2);
    const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (std::uint32_t ordinal = 0; ordinal < 400; ++ordinal) {
        KeyAdder& adder = map.adder(ordinal < 200 ? 0 : 1);
        for (const char first : alphabet) {
            // 36 and 17 share no factor, so for one first character the second character and the
            // suffix recur together only after 612 ordinals. Each of these 14400 keys therefore
            // sits on one track, while "shared" sits on all 400. Ordinal 0 with '0' (byte 48, 48 %
            // 36 = 12) gives "0c key 0".
            const char second = alphabet[(ordinal + static_cast<unsigned char>(first)) % 36];
            adder.add(std::string{first, second} + " key " + std::to_string(ordinal % 17), ordinal);
        }
        adder.add("shared", ordinal);
    }
    return map;
}

TEST_F(KeyFilesBuildTest, WritesTheLinesAndTheMapOfTheSortedKeys) {
    KeyMap expected = many_shard_map();
    std::string lines;
    FstBuilder builder;
    const auto entries = expected.entries();
    for (std::size_t id = 0; id < entries.size(); ++id) {
        lines += std::to_string(id);
        for (const std::uint32_t ordinal : entries[id].second)
            lines += "\t" + std::to_string(ordinal);
        lines += "\n";
        ASSERT_TRUE(builder.insert(entries[id].first, id));
    }

    const auto written =
        write_postings_and_key_map(path("postings.tsv"), path("keys.fst"), many_shard_map());
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(written->keys, entries.size());
    EXPECT_EQ(read(path("postings.tsv")), lines);
    EXPECT_EQ(read(path("keys.fst")), std::move(builder).finish().view());
}

TEST_F(KeyFilesBuildTest, AnEmptyMapGivesNoLinesAndTheEmptyMap) {
    const auto written =
        write_postings_and_key_map(path("postings.tsv"), path("keys.fst"), KeyMap());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->keys, 0u);
    EXPECT_EQ(read(path("postings.tsv")), "");
    // The map file is not empty like the table: it holds what a builder finishes with after no
    // insert.
    EXPECT_EQ(read(path("keys.fst")), FstBuilder().finish().view());
}

// A failed write ends the build with its error, and a build dropped before it
// was written or finished stops its threads: neither waits for ever.
TEST_F(KeyFilesBuildTest, AFailedWriteOrAnEarlyDropStopsEverything) {
    {
        KeyFilesBuild build(many_shard_map());
        // On Linux /dev/full opens normally and then refuses writes with ENOSPC, so the failure
        // has to surface from write_postings.
        auto full = BufferedFileWriter::create("/dev/full", line_buffer_size);
        ASSERT_TRUE(full);
        const Status written = build.write_postings(*full);
        ASSERT_FALSE(written);
        EXPECT_NE(written.error().message.find("/dev/full"), std::string::npos)
            << written.error().message;
    }
    { KeyFilesBuild dropped(many_shard_map()); }
}

}  // namespace
}  // namespace kelu::indexer

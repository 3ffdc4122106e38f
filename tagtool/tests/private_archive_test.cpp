// Per-frame private archives: what they hold, that they are never nested, and
// exactly which archives go back into a tag.
#include "kelu/tagtool/private_archive.hpp"

#include <gtest/gtest.h>

#include "kelu/id3/tag.hpp"
#include "kelu/id3/tag_encoder.hpp"
#include "kelu/test_support/id3_tags.hpp"

namespace kelu::tagtool {
namespace {

using namespace std::literals;
using test_support::frame;

const std::string prefix = "org.kelu.marlix.frame-archive.v1\0KPR1"s;

// The frame record of stored frame bytes of a version.
id3::Id3Frame stored(std::string_view bytes, int version) {
    return id3::parse_id3v2_tag(test_support::tag_bytes(version, {std::string(bytes)}))
        .value()
        .frames.at(0);
}

TEST(PrivateArchive, OwnersAndPrefixesAreFixed) {
    EXPECT_EQ(frame_archive_owner.size(), 32u);
    EXPECT_EQ(tag_archive_owner.size(), 30u);
    EXPECT_EQ(archive_prefix(frame_archive_owner), prefix);
    EXPECT_EQ(archive_prefix(tag_archive_owner), "org.kelu.marlix.tag-archive.v1\0KPR1"s);
    EXPECT_EQ(whole_source_archive_payload("ID3\x04..."),
              "org.kelu.marlix.tag-archive.v1\0KPR1ID3\x04..."s);
}

TEST(PrivateArchive, AFrameIsKeptWithItsSourceVersionAndStoredBytes) {
    const std::string title = frame("TIT2", "\x00Song"s, 3);
    const std::string archived = archive_frame_privately(stored(title, 3), 3, 4);
    const std::string payload = prefix + "\x03" + title;
    EXPECT_EQ(archived, "PRIV" + test_support::syncsafe(38 + title.size()) + "\0\0"s + payload);
    EXPECT_EQ(archived.size(), 10 + 38 + title.size());

    // Flagged frames are kept byte for byte as well, under a plain PRIV header.
    const std::string flagged = frame("TXXX", "\x00z\0compressed"s, 4, 0x0048);
    EXPECT_EQ(archive_frame_privately(stored(flagged, 4), 4, 3),
              "PRIV" + "\0\0\0"s + static_cast<char>(38 + flagged.size()) + "\0\0"s + prefix +
                  "\x04" + flagged);
}

TEST(PrivateArchive, ArchivesAreNeverNested) {
    const std::string payload = prefix + "\x04" +
                                frame("TDRC",
                                      "\x03"
                                      "2020"s,
                                      4);
    const id3::Id3Frame archive = stored(frame("PRIV", payload, 3), 3);
    EXPECT_EQ(archive_frame_privately(archive, 3, 4), frame("PRIV", payload, 4));
    EXPECT_EQ(archive_frame_privately(archive, 3, 3), frame("PRIV", payload, 3));
    // The prefix alone is taken for an archive too: it keeps its bytes.
    EXPECT_EQ(archive_frame_privately(stored(frame("PRIV", prefix, 3), 3), 3, 4),
              frame("PRIV", prefix, 4));
    // A flagged archive, or a payload that only begins like one, is archived
    // like any frame.
    const id3::Id3Frame flagged = stored(frame("PRIV", payload, 3, 0x0020), 3);
    EXPECT_EQ(archive_frame_privately(flagged, 3, 3),
              frame("PRIV", prefix + "\x03" + flagged.raw, 3));
    const id3::Id3Frame short_prefix = stored(frame("PRIV", prefix.substr(0, 36), 3), 3);
    EXPECT_EQ(archive_frame_privately(short_prefix, 3, 3),
              frame("PRIV", prefix + "\x03" + short_prefix.raw, 3));
}

TEST(PrivateArchive, OnlyArchivesOfTheTargetVersionHoldingOneFrameAreRestored) {
    const std::string date = frame("TDRC",
                                   "\x03"
                                   "2020-05-17T13:45:30"s,
                                   4, 0);
    const std::string flagged_text = frame("TIT3", "\x03x"s, 4, 0x4001);
    const struct {
        std::string name;
        id3::Id3Frame archive;
        std::uint8_t target;
        std::string restored;  // the restored frame's stored bytes, or empty for none
    } cases[] = {
        {"a frame of the target version", stored(frame("PRIV", prefix + "\x04" + date, 3), 3), 4,
         date},
        {"a flagged frame", stored(frame("PRIV", prefix + "\x04" + flagged_text, 3), 3), 4,
         flagged_text},
        {"followed by padding", stored(frame("PRIV", prefix + "\x04" + date + "\0\0"s, 3), 3), 4,
         date},
        {"another version", stored(frame("PRIV", prefix + "\x04" + date, 3), 3), 3, ""},
        {"version byte 3 to 4",
         stored(frame("PRIV",
                      prefix + "\x03" +
                          frame("TYER",
                                "\x00"
                                "1999"s,
                                3),
                      4),
                4),
         4, ""},
        {"nothing stored", stored(frame("PRIV", prefix + "\x04", 3), 3), 4, ""},
        {"no version byte", stored(frame("PRIV", prefix, 3), 3), 4, ""},
        {"two frames", stored(frame("PRIV", prefix + "\x04" + date + date, 3), 3), 4, ""},
        {"a frame and other bytes", stored(frame("PRIV", prefix + "\x04" + date + "\0x"s, 3), 3), 4,
         ""},
        {"a cut frame", stored(frame("PRIV", prefix + "\x04" + date.substr(0, 12), 3), 3), 4, ""},
        {"a flagged primary frame",
         stored(frame("PRIV", prefix + "\x04" + frame("TIT2", "\x03x", 4, 0x0040), 3), 3), 4, ""},
        {"an undecodable primary frame",
         stored(frame("PRIV", prefix + "\x04" + frame("TIT2", "\x03\xFF", 4), 3), 3), 4, ""},
        {"a flagged archive", stored(frame("PRIV", prefix + "\x04" + date, 3, 0x2000), 3), 4, ""},
        {"another owner",
         stored(frame("PRIV", "org.kelu.marlix.frame-archive.v2\0KPR1\x04"s + date, 3), 3), 4, ""},
        {"a whole-source archive",
         stored(frame("PRIV", whole_source_archive_payload(test_support::tag_bytes(4, {date})), 3),
                3),
         4, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto restored = restore_archived_frame(c.archive, c.target);
        if (c.restored.empty()) {
            EXPECT_FALSE(restored);
            continue;
        }
        ASSERT_TRUE(restored);
        EXPECT_EQ(*restored, stored(c.restored, c.target));
    }
}

TEST(PrivateArchive, AnArchivedFrameComesBackByteForByte) {
    // Version 4 to 3 archives the frame; 3 to 4 restores it; 3 to 3 leaves it archived.
    const id3::Id3Frame date = stored(frame("TDRC",
                                            "\x03"
                                            "2020-05-17T13:45:30"s,
                                            4),
                                      4);
    const std::string archived = archive_frame_privately(date, 4, 3);
    const id3::Id3Frame archive = stored(archived, 3);
    const auto restored = restore_archived_frame(archive, 4);
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored, date);
    EXPECT_FALSE(restore_archived_frame(archive, 3));
    // Archiving the archive again changes only its header.
    EXPECT_EQ(stored(archive_frame_privately(archive, 3, 4), 4).body(), archive.body());
}

}  // namespace
}  // namespace kelu::tagtool

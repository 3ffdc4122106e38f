// Legacy plans over the committed legacy fixtures (made by mutagen, id3v2,
// eyeD3 and taglib/id3/tests/legacy_interop.py): the legacy members of each
// report, every change with its source frame and notes, and the converted
// tag ending in the source tag's archive.
#include "compat_builder.hpp"
#include "kelu/id3/rich.hpp"
#include "kelu/tagtool/legacy_plan.hpp"
#include "kelu/tagtool/private_archive.hpp"

namespace kelu::tagtool {
namespace {

using namespace test;

using Texts = std::vector<std::string>;

// These texts are compared as whole strings and in list order, so a change of wording or of the
// order in which the notes are added breaks the rows that use them.
const std::string v22_notes =
    "ID3v2.2 frame identifiers/layout are converted to the target version";
const std::string whole_unsync = "Whole-tag unsynchronization is decoded before frame parsing";
const std::string extended = "Extended header is removed from the ordinary target";
const std::string crc = "Extended-header CRC validated; target omits the source CRC";
// Shared by both ID3v2.2 fixtures. Repeated identifiers are listed once per frame, giving eleven
// entries to match the eleven change lines and the eleven note lists of those rows.
const Texts v22_ids = {"TT2", "TP1", "TAL", "TYE", "COM", "COM", "TXX", "ULT", "PIC", "PIC", "PIC"};

// Both target versions are covered, and the target can alter a result: the year frame TYE becomes
// TDRC for version 4 but stays TYER for version 3.
TEST(LegacyFixturePlans, EachFixtureConvertsWithItsNotesAndEndsInItsArchive) {
    const struct {
        std::string file;
        // The target version, which goes into the plan. The source version is not listed, as it is
        // read from the fixture itself.
        int version;
        // The source's header flags as one byte. 0xC0, for example, is unsynchronization (0x80)
        // plus an extended header (0x40), and each of the two has its note in that row.
        std::uint64_t flags;
        // Notes about the tag as a whole. The v2.4 fixture with flag 0x80 has none, because there
        // unsynchronization is noted frame by frame.
        Texts notes;
        Texts ids;
        // The first name is the identifier after normalisation, so TT2 appears here as TIT2; the
        // original one is checked separately against ids.
        std::string changes;  // "frame action -> outputs" a line
        // Must have as many entries as ids, because the loop below indexes both with the same
        // counter. A frame without notes still needs its empty list.
        std::vector<Texts> frame_notes;
    } cases[] = {
        {"v22.id3",
         4,
         0,
         {v22_notes},
         v22_ids,
         "TIT2 auto -> TIT2\nTPE1 auto -> TPE1\nTALB auto -> TALB\nTYER auto -> TDRC\n"
         "COMM auto -> COMM\nCOMM auto -> COMM\nTXXX auto -> TXXX\nUSLT auto -> USLT\n"
         "APIC auto -> APIC\nAPIC auto -> APIC\nAPIC auto -> APIC\n",
         std::vector<Texts>(11)},
        {"v22-unsync.id3",
         3,
         0x80,
         {v22_notes, whole_unsync},
         v22_ids,
         "TIT2 auto -> TIT2\nTPE1 auto -> TPE1\nTALB auto -> TALB\nTYER auto -> TYER\n"
         "COMM auto -> COMM\nCOMM auto -> COMM\nTXXX auto -> TXXX\nUSLT auto -> USLT\n"
         "APIC auto -> APIC\nAPIC auto -> APIC\nAPIC auto -> APIC\n",
         std::vector<Texts>(11)},
        {"v23-unsync-crc.id3",
         4,
         0xC0,
         {whole_unsync, extended, crc},
         {"TIT2", "TPE1", "COMM", "APIC"},
         "TIT2 auto -> TIT2\nTPE1 auto -> TPE1\nCOMM auto -> COMM\nAPIC auto -> APIC\n",
         std::vector<Texts>(4)},
        {"v23-experimental.id3",
         3,
         0x60,
         {"Experimental tag indicator is cleared in the ordinary target", extended},
         {"TIT2", "TALB"},
         "TIT2 auto -> TIT2\nTALB auto -> TALB\n",
         std::vector<Texts>(2)},
        {"v24-footer-crc.id3",
         3,
         0x50,
         {"Matching v2.4 footer is removed from the ordinary target", extended,
          "Target removes original tag restrictions 0x0a", crc},
         {"TIT2", "TPE1", "APIC", "COMM"},
         "TIT2 auto -> TIT2\nTPE1 auto -> TPE1\nAPIC auto -> APIC\nCOMM auto -> COMM\n",
         {{"Frame 0 unsynchronization is decoded"},
          {"Frame 1 validated data length indicator is removed"},
          {"Frame 2 unsynchronization is decoded",
           "Frame 2 validated data length indicator is removed"},
          {}}},
        {"v24-unsync.id3",
         4,
         0x80,
         {},
         {"TIT2", "TPE1", "APIC"},
         "TIT2 auto -> TIT2\nTPE1 auto -> TPE1\nAPIC auto -> APIC\n",
         {{"Frame 0 unsynchronization is decoded"},
          {"Frame 1 unsynchronization is decoded"},
          {"Frame 2 unsynchronization is decoded",
           "Frame 2 validated data length indicator is removed"}}},
        {"v24-flagged-frames.id3",
         3,
         0,
         {},
         {"TIT2", "TPE1", "TALB", "COMM"},
         "TIT2 auto -> TIT2\nTPE1 auto -> TPE1\nTALB auto -> TALB\nCOMM auto -> COMM\n",
         {{"Frame 0 validated data length indicator is removed"},
          {"Frame 1 unsynchronization is decoded"},
          {},
          {"Frame 3 unsynchronization is decoded",
           "Frame 3 validated data length indicator is removed"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string source = legacy_fixture(c.file);
        // The plan makes both structural decisions, normalising and archiving. With either left
        // open the report would not be ready and there would be no tag to inspect.
        const auto outcome =
            convert_legacy_tag(source, json(R"({"version":)" + std::to_string(c.version) +
                                            R"(,"normalize":true,"archiveSource":true})"));
        // A fatal check, since the outcome is dereferenced right after it.
        ASSERT_TRUE(outcome) << outcome.error().message;
        const JsonValue& report = outcome->report;
        EXPECT_EQ(report["ready"], true);
        // The fourth byte of an ID3v2 header is its major version.
        EXPECT_EQ(report["sourceVersion"], static_cast<std::uint64_t>(source[3]));
        EXPECT_EQ(report["targetVersion"], c.version);
        EXPECT_EQ(report["sourceFlags"], c.flags);
        EXPECT_EQ(report["sourceBytes"], source.size());
        EXPECT_EQ(report["normalizationNotes"], JsonValue(c.notes));
        EXPECT_EQ(report["sourceFrameIds"], JsonValue(c.ids));
        std::string changes;
        // The change lines are joined first and compared once, so a failure shows the whole list
        // instead of a single entry.
        for (std::size_t i = 0; i < c.ids.size(); ++i) {
            const JsonValue& change = report["changes"][i];
            changes += change["frame"].get<std::string>() + " " +
                       change["action"].get<std::string>() + " -> " + words(change["output"]) +
                       "\n";
            EXPECT_EQ(change["sourceFrame"], c.ids[i]);
            EXPECT_EQ(change["normalization"], JsonValue(c.frame_notes[i]));
        }
        EXPECT_EQ(changes, c.changes);
        const id3::Id3v2Tag tag = id3::parse_id3v2_tag(outcome->tag).value();
        EXPECT_EQ(tag.version, c.version);
        // The target part is recomputed from the tag bytes actually returned, so the report cannot
        // describe anything other than the output.
        EXPECT_EQ(report["target"], id3::rich_tag_report(tag));
        // The source tag, footer included, byte for byte; never restored.
        const id3::Id3Frame& archive = tag.frames.back();
        EXPECT_EQ(archive.body(), archive_prefix(tag_archive_owner) + source);
        EXPECT_FALSE(restore_archived_frame(archive, tag.version));
        // Every source frame gives exactly one output frame in these fixtures, and the archive
        // adds one more: eleven frames become twelve.
        EXPECT_EQ(tag.frames.size(), c.ids.size() + 1);
    }
}

}  // namespace
}  // namespace kelu::tagtool

// The DSF report: the member order of a rich and of a legacy view, the
// container's members, and every edit switch off for a read-only file.
#include "dsf_report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapter_runs.hpp"
#include "dsd_files.hpp"
#include "dsf_adapter.hpp"
#include "kelu/test_support/id3_tags.hpp"
#include "kelu/test_support/images.hpp"
#include "report_members.hpp"

namespace kelu::containers {
namespace {

using namespace std::literals;
using test::DsfFile;
using test_support::frame;

JsonValue inspect(const DsfFile& file) {
    // Running the adapter without edits gives the report. A failure is recorded with EXPECT and
    // its text, since ASSERT cannot be used in a function that returns a value; the caller then
    // gets a null value.
    test::AdapterRun run = test::run_adapter(run_dsf_adapter, file.bytes());
    EXPECT_TRUE(run.answer) << run.outcome();
    return run.answer ? *run.answer : JsonValue();
}

// A tag with a picture and a user text, whose entries a read-only file marks.
std::string rich_tag() {
    // The APIC fields in order: encoding byte 0, the MIME type with its ending zero, picture type
    // 3 for a front cover, an empty description ended by a zero, then the image itself.
    const std::string picture = "\x00image/png\x00\x03\x00"s + test_support::png(2, 2);
    const std::string user_text = "\x03NOTE\x00one"s;
    return test_support::tag_bytes(
        4, {frame("TIT2", "\x03Song"), frame("APIC", picture), frame("TXXX", user_text)});
}

TEST(DsfReport, ARichViewEndsWithTheContainerMembersAndArtworkWritableStandsForTheAudioOffset) {
    DsfFile file;
    file.tag = rich_tag();
    const JsonValue report = inspect(file);
    // The whole list of names is compared, so a member that is added, lost or moved fails the
    // test.
    EXPECT_EQ(test::member_names(report),
              test::view_members_then({"artworkWritable", "fields", "artwork", "multiple", "raw",
                                       "custom", "warnings", "writableFields", "format", "tagType",
                                       "sourceReadOnly", "requiresConversion"}));
    EXPECT_EQ(report["format"], "Dsf");
    EXPECT_EQ(report["tagType"], "Id3v2");
    EXPECT_EQ(report["sourceReadOnly"], false);
    EXPECT_EQ(report["requiresConversion"], false);
    EXPECT_EQ(report["artworkWritable"], true);
    EXPECT_EQ(report["fields"]["title"], "Song");
    // Writability is also marked on the single entries. The same two marks are true for the
    // read-only file in the next test.
    EXPECT_EQ(report["artwork"][0]["readOnly"], false);
    EXPECT_EQ(report["custom"][0]["readOnly"], false);
    EXPECT_EQ(report["writableFields"].size(), 22u);
}

TEST(DsfReport, AReadOnlyFileShowsItsReasonsAfterTheViewsWarningsAndTurnsEveryEditSwitchOff) {
    DsfFile file;
    // The second TIT2 makes the view itself give a warning, which is needed to show that the
    // container's reasons come after it. Without it the list would hold the container's two lines
    // only.
    file.tag = test_support::tag_bytes(
        4, {frame("TIT2", "\x03Song"),
            frame("TIT2",
                  "\x03"
                  "Again"),
            frame("APIC", "\x00image/png\x00\x03\x00"s + test_support::png(2, 2)),
            frame("TXXX", "\x03NOTE\x00one"s)});
    // Two reasons at once: the size contradicts the real length, and type 7 does not match the
    // default two channels. The file can still be read, so the report is complete and only editing
    // is off.
    file.declared_size = 1;
    file.channel_type = 7;
    const JsonValue report = inspect(file);
    EXPECT_EQ(report["sourceReadOnly"], true);
    EXPECT_EQ(report["artworkWritable"], false);
    EXPECT_EQ(
        report["warnings"],
        JsonValue::array({"title: 2 values; changing this field replaces them",
                          "Declared DSF size disagrees with physical file; metadata is read only",
                          "Unknown/mismatched DSF channel type retained read only"}));
    // The switches take two forms, and both are checked: lists of field names become empty, and
    // the single flags become false.
    EXPECT_EQ(report["writableFields"], JsonValue::array());
    EXPECT_EQ(report["multiWritableFields"], JsonValue::array());
    for (const char* name : {"customWritable", "lyricsWritable", "chaptersWritable"}) {
        EXPECT_EQ(report[name], false) << name;
    }
    EXPECT_EQ(report["artwork"][0]["readOnly"], true);
    EXPECT_EQ(report["custom"][0]["readOnly"], true);
}

TEST(DsfReport, ALegacyTagIsReviewedReadOnlyWithTheContainersWarningLast) {
    DsfFile file;
    // ID3v2.2 frames have three-letter ids, hence TT2 for the title. Its text starts with encoding
    // byte 0, so the s suffix is needed to keep the literal from being empty.
    file.tag = test_support::legacy_tag(2, 0, test_support::v22_frame("TT2", "\0Old"s));
    file.trailing = "\x01"s;
    const JsonValue report = inspect(file);
    // The legacy view has its own order, with sourceReadOnly first and members on the source tag
    // and its normalization. The container adds format and tagType at the end.
    EXPECT_EQ(
        test::member_names(report),
        test::view_members_then({"sourceReadOnly", "fields", "artwork", "multiple", "raw", "custom",
                                 "warnings", "writableFields", "sourceVersion", "sourceFlags",
                                 "normalizationNotes", "requiresConversion", "artworkWritable",
                                 "sourceFrameIds", "frameNormalization", "format", "tagType"}));
    EXPECT_EQ(report["fields"]["title"], "Old");
    EXPECT_EQ(report["sourceReadOnly"], true);
    EXPECT_EQ(report["requiresConversion"], false);
    EXPECT_EQ(report["artworkWritable"], false);
    // The \x01 after the tag gives the first line and the old tag version the second, so a legacy
    // tag does not hide the container's own reasons.
    EXPECT_EQ(
        report["warnings"],
        JsonValue::array(
            {"Additional/unmodeled DSF trailing metadata retained read only",
             "Older/special DSF ID3 is read only; container conversion review remains pending"}));
    EXPECT_EQ(report["writableFields"], JsonValue::array());
}

TEST(DsfReport, ALegacyTagThatCannotBeReviewedFailsTheReport) {
    DsfFile file;
    // An ID3v2.2 frame that claims more bytes than the tag holds.
    file.tag = test_support::legacy_tag(2, 0,
                                        "TT2\0\0\x09"
                                        "abc"s);
    // The run has to end without an answer; a report that silently lacks the tag's content would
    // not do. The error text is left open here.
    EXPECT_FALSE(test::run_adapter(run_dsf_adapter, file.bytes()).answer);
}

}  // namespace
}  // namespace kelu::containers

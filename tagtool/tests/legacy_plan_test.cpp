// Legacy plans: their two members, the legacy part of the report, the
// whole-source archive and its bound, and frames the normalisation leaves
// without a payload.
#include "kelu/tagtool/legacy_plan.hpp"

#include "compat_builder.hpp"
#include "kelu/id3/legacy.hpp"
#include "kelu/id3/rich.hpp"
#include "kelu/id3/tag_encoder.hpp"
#include "kelu/tagtool/private_archive.hpp"

namespace kelu::tagtool {
namespace {

using namespace test;
using test_support::legacy_tag;
using test_support::v22_frame;

// For plans that must succeed. A failure is recorded with the plan's text and an empty outcome is
// returned, because a fatal ASSERT cannot be used in a function that returns a value.
LegacyPlanOutcome legacy(std::string_view bytes, std::string_view plan) {
    auto outcome = convert_legacy_tag(bytes, json(plan));
    EXPECT_TRUE(outcome) << outcome.error().message << " for " << plan;
    return outcome ? std::move(*outcome) : LegacyPlanOutcome{};
}

// Success is folded into the text "ok", so that accepted and rejected plans can share one table.
std::string legacy_error(std::string_view bytes, std::string_view plan) {
    const auto outcome = convert_legacy_tag(bytes, json(plan));
    return outcome ? "ok" : outcome.error().message;
}

// The converted tag the compatibility review makes of the normalised tag.
std::string converted_tag_of(std::string_view legacy_bytes, std::string_view plan) {
    // This plan goes straight to the compatibility conversion, so the callers leave normalize and
    // archiveSource out of it. The result serves as the reference for a legacy conversion without
    // an archive.
    return converted(id3::normalize_legacy_tag(legacy_bytes).value().tag, plan).tag;
}

// An ID3v2.2 tag: a title and a slash-separated artist.
const std::string v22_song = legacy_tag(2, 0,
                                        v22_frame("TT2", "\x00Song"s) + v22_frame("TP1",
                                                                                  "\x00"
                                                                                  "A/B"s));

// A missing normalize or archiveSource is accepted as a decision still open, but null, a number or
// a string in its place is an error. When both are wrong, normalize is reported first. The
// resolution for frame 2 fails because the sample tag has only frames 0 and 1.
TEST(LegacyPlan, EachPlanErrorHasItsText) {
    const struct {
        std::string plan;
        std::string error;
    } cases[] = {
        {R"({"version":4})", "ok"},
        {R"({"version":4,"normalize":"yes"})", "Normalize must be a boolean"},
        {R"({"version":4,"normalize":null})", "Normalize must be a boolean"},
        {R"({"version":4,"normalize":1,"archiveSource":1})", "Normalize must be a boolean"},
        {R"({"version":4,"normalize":true,"archiveSource":1})", "ArchiveSource must be a boolean"},
        {R"({"version":4,"archiveSource":null})", "ArchiveSource must be a boolean"},
        {R"({"version":4,"archiveSource":"false"})", "ArchiveSource must be a boolean"},
        {R"({"normalize":true,"archiveSource":true})", "Choose ID3v2.3 or ID3v2.4"},
        {R"({"version":4,"normalise":true})", "Unknown compatibility option"},
        {R"({"normalize":true,"archiveSource":false,"version":3,"encoding":"utf8"})",
         "Choose UTF-16 or Latin-1 for v2.3; UTF-8 is available in v2.4"},
        {R"({"version":4,"resolutions":{"2":"drop"}})", "Invalid frame resolution"},
    };
    // All rows use the same valid tag, so every error comes from the plan.
    for (const auto& c : cases) EXPECT_EQ(legacy_error(v22_song, c.plan), c.error) << c.plan;
    // The tag is normalised before the plan is read.
    EXPECT_EQ(legacy_error("\xFF\xFB\x90\x00"s + std::string(64, '\0'), R"({"normalize":5})"),
              "Legacy review requires a leading ID3 tag");
    // The sample tag is cut to 20 of its 31 bytes and the plan is wrong too; the message shows
    // which of the two is noticed first.
    EXPECT_EQ(legacy_error(v22_song.substr(0, 20), R"({"normalize":5})"),
              "Truncated ID3 container");
}

// Pins the full text, and with it the order of the members: the compatibility review's own come
// first and the legacy ones follow. Other tests look at single members and would miss a
// reordering.
TEST(LegacyPlan, TheWholeReportOfAnId3v22Tag) {
    const LegacyPlanOutcome outcome =
        legacy(v22_song, R"({"archiveSource":false,"version":4,"normalize":true})");
    // The slash in A/B leaves one issue open, so ready is false and target is null, although
    // structuralUnresolved is 0. The 31 source bytes are the 10-byte header, 6 + 5 for the title
    // and 6 + 4 for the artist; the 5 and the 4 include the encoding byte and are what the changes
    // give as bytes.
    EXPECT_EQ(
        write_compact_json(outcome.report),
        R"({"ok":true,"ready":false,"sourceVersion":2,"targetVersion":4,"encoding":"utf8",)"
        R"("encodingScope":"Converted text only; opaque and restored frames retain their original )"
        R"(bytes","frameCount":2,"unresolved":1,"limitedConversions":0,"archives":0,"discarded":0,)"
        R"("restored":0,"issueCount":1,"page":0,"pageSize":512,"issues":[{"index":1,"frame":"TPE1",)"
        R"("reason":"Legacy slash-separated credits are ambiguous; choose literal text or separate )"
        R"(entries","choices":["archive","drop","literal","split"],"selected":"auto","text":"A/B",)"
        R"("reviewLimited":false,"bytes":4,"sourceFrame":"TP1","normalization":[]}],)"
        R"("changeCount":2,"changes":[{"index":0,"frame":"TIT2","output":["TIT2"],"action":"auto",)"
        R"("note":"","text":"Song","reviewLimited":false,"bytes":5,"sourceFrame":"TT2",)"
        R"("normalization":[]},{"index":1,"frame":"TPE1","output":[],"action":"auto","note":"",)"
        R"("text":"A/B","reviewLimited":false,"bytes":4,"sourceFrame":"TP1","normalization":[]}],)"
        R"("target":null,"sourceFlags":0,"sourceBytes":31,"normalizationNotes":["ID3v2.2 frame )"
        R"(identifiers/layout are converted to the target version"],"sourceFrameIds":["TT2","TP1"],)"
        R"("normalizeAcknowledged":true,"sourceArchiveDecision":false,"sourceArchiveScope":)"
        R"("Complete original leading tag bytes only; audio/trailers are not included. Private )"
        R"(archive is not player-readable.","structuralUnresolved":0,"sourceArchived":false})");
    EXPECT_EQ(outcome.tag, "");
}

// Goes through the combinations of the two decisions while the frame review is already settled, so
// readiness depends on the decisions alone.
TEST(LegacyPlan, BothStructuralDecisionsMustBeMade) {
    // Answers the ambiguous artist, frame 1, which would otherwise keep every row from being
    // ready.
    const std::string answered = R"("resolutions":{"1":"split"})";
    const struct {
        // Pasted directly after the opening brace with more members behind it, so each non-empty
        // value must end in a comma.
        std::string members;
        // Counts the decisions still open. Normalising is settled only by true, so false counts
        // like a missing member; archiving is settled by either boolean. An empty row therefore
        // gives 2, and normalize false with archiveSource true gives 1.
        std::uint64_t open;
        bool ready;
        // Null stands for no decision, which the report keeps distinct from a decision of false.
        JsonValue decision;
        // Whether an archive was really written, not whether one was asked for: two rows ask for
        // it and get none, because normalising is still open.
        bool archived;
    } cases[] = {
        {"", 2, false, nullptr, false},
        {R"("normalize":true,)", 1, false, nullptr, false},
        {R"("archiveSource":true,)", 1, false, true, false},
        {R"("normalize":false,"archiveSource":true,)", 1, false, true, false},
        {R"("normalize":true,"archiveSource":false,)", 0, true, false, false},
        {R"("normalize":true,"archiveSource":true,)", 0, true, true, true},
    };
    const std::string converted =
        converted_tag_of(v22_song, R"({"version":4,"resolutions":{"1":"split"}})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        const LegacyPlanOutcome outcome =
            legacy(v22_song, "{" + c.members + R"("version":4,)" + answered + "}");
        const JsonValue& report = outcome.report;
        EXPECT_EQ(report["structuralUnresolved"], c.open);
        EXPECT_EQ(report["ready"], c.ready);
        // Derived from the row's own text: only a literal true counts as acknowledged.
        EXPECT_EQ(report["normalizeAcknowledged"],
                  c.members.find("\"normalize\":true") != std::string::npos);
        EXPECT_EQ(report["sourceArchiveDecision"], c.decision);
        EXPECT_EQ(report["sourceArchived"], c.archived);
        // Issues with frames are counted apart from the structural decisions, so this stays 0 even
        // in the rows that are not ready.
        EXPECT_EQ(report["unresolved"], 0u);
        // A conversion that is not ready returns neither a target report nor any tag bytes, so
        // there is nothing to parse and the row ends here.
        if (!c.ready) {
            EXPECT_EQ(report["target"], JsonValue());
            EXPECT_EQ(outcome.tag, "");
            continue;
        }
        const id3::Id3v2Tag tag = id3::parse_id3v2_tag(outcome.tag).value();
        EXPECT_EQ(report["target"], id3::rich_tag_report(tag));
        if (!c.archived) {
            // Without an archive, the legacy path must add nothing to the plain conversion of the
            // normalised tag, down to the last byte.
            EXPECT_EQ(outcome.tag, converted);
            continue;
        }
        // The archive follows the converted frames; the header counts it.
        EXPECT_EQ(outcome.tag.substr(10, converted.size() - 10), converted.substr(10));
        EXPECT_EQ(tag.frames.back().raw,
                  frame("PRIV", archive_prefix(tag_archive_owner) + v22_song));
        // Bytes 6 to 9 of the header hold the size in syncsafe form, and that size does not count
        // the 10 header bytes themselves.
        EXPECT_EQ(id3::read_syncsafe_int(std::string_view(outcome.tag).substr(6, 4)).value(),
                  outcome.tag.size() - 10);
    }
    // No archive while the review itself has open issues.
    const LegacyPlanOutcome open =
        legacy(v22_song, R"({"version":4,"normalize":true,"archiveSource":true})");
    EXPECT_EQ(open.report["ready"], false);
    // Both decisions are made here, so the unanswered artist alone holds back the archive and the
    // tag.
    EXPECT_EQ(open.report["structuralUnresolved"], 0u);
    EXPECT_EQ(open.report["sourceArchived"], false);
    EXPECT_EQ(open.tag, "");
}

// Frame 1 has the flags 0x0009, compression and a data length indicator, so it cannot be converted
// as text and is archived by the plan. The source archive is declined on purpose: the note must
// still say that the exact input bytes need it.
TEST(LegacyPlan, ArchivedFramesPointToTheSourceArchive) {
    // A compressed frame keeps its bytes and flags through the normalisation.
    const std::string source =
        legacy_tag(4, 0, frame("TIT2", "\x03Song") + frame("TXXX", "\0\0\0\x05xxxx"s, 4, 0x0009));
    const LegacyPlanOutcome outcome = legacy(
        source,
        R"({"version":3,"normalize":true,"archiveSource":false,"resolutions":{"1":"archive"}})");
    const JsonValue& changes = outcome.report["changes"];
    EXPECT_EQ(changes[0]["note"], "");
    // An untouched frame has an empty array here, not a missing member, so readers can rely on the
    // member being present.
    EXPECT_EQ(changes[0]["normalization"], JsonValue::array());
    EXPECT_EQ(changes[1]["action"], "archive");
    EXPECT_EQ(changes[1]["note"],
              "Normalized frame archived privately; exact input bytes require the complete "
              "source archive");
    EXPECT_EQ(changes[1]["normalization"],
              json(R"(["Frame 1 is compressed/encrypted; archive or discard is required"])"));
    // The note keeps its place; the two members follow the review's own.
    std::vector<std::string> keys;
    for (const auto& item : changes[1].items()) keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"index", "frame", "output", "action", "note", "text",
                                        "reviewLimited", "bytes", "sourceFrame", "normalization"}));
}

// The PCNT and WOAR bodies are just the grouping byte, and the TIT2 body is just a four-byte
// length of zero, so nothing is left of them once those are removed. TALB is an ordinary frame
// that must come through unchanged beside them.
TEST(LegacyPlan, FramesTheNormalisationLeavesEmptyAreNeverWrittenEmpty) {
    // Removing a grouping identity or a data length indicator can leave no
    // payload, and a tag cannot hold an empty frame.
    const std::string source =
        legacy_tag(4, 0,
                   frame("PCNT", "\x07", 4, 0x0040) + frame("WOAR", "\x09", 4, 0x0040) +
                       frame("TIT2", "\0\0\0\0"s, 4, 0x0001) +
                       frame("TALB",
                             "\x03"
                             "Album"));
    const LegacyPlanOutcome open =
        legacy(source, R"({"version":4,"normalize":true,"archiveSource":true})");
    const std::string none = "Frame has no supported representation in the target version";
    // The text frame has its own reason, as it lacks even the encoding byte, but all three offer
    // the same way out: archive or drop, never conversion.
    EXPECT_EQ(issues_of(open.report),
              "0 PCNT: " + none + " [archive,drop]\n1 WOAR: " + none +
                  " [archive,drop]\n2 TIT2: Missing encoding [archive,drop]\n");
    EXPECT_EQ(open.report["issues"][0]["text"], "0 encoded bytes; original raw frame");
    EXPECT_EQ(open.report["issues"][0]["normalization"],
              json(R"(["Frame 0 grouping identity 7 is removed"])"));

    const LegacyPlanOutcome answered =
        legacy(source, R"({"version":4,"normalize":true,"archiveSource":true,)"
                       R"("resolutions":{"0":"archive","1":"drop","2":"archive"}})");
    // Fatal, because the frames are read from the tag next, and a plan that is not ready gives
    // none.
    ASSERT_EQ(answered.report["ready"], true);
    const std::vector<id3::Id3Frame> frames = frames_of(answered.tag);
    // Two archived frames, the album and the source archive; the dropped WOAR leaves no trace.
    ASSERT_EQ(frames.size(), 4u);
    // The archive frame itself is not empty: it holds the prefix and the identifier even when the
    // archived payload has no bytes.
    EXPECT_EQ(frames[0].body(), archive_prefix(frame_archive_owner) + "\x04PCNT\0\0\0\0\0\0"s);
    EXPECT_EQ(frames[1].body(), archive_prefix(frame_archive_owner) + "\x04TIT2\0\0\0\0\0\0"s);
    // The literal is split because \x03 followed directly by A would be read as one longer hex
    // escape.
    EXPECT_EQ(frames[2].raw, frame("TALB",
                                   "\x03"
                                   "Album"));
    // The source archive still holds the grouping bytes and the length that normalising removed.
    EXPECT_EQ(frames[3].body(), archive_prefix(tag_archive_owner) + source);
}

// 600 frames with a page size of 512 give 512 on page 0, the other 88 on page 1 and none on page
// 2. Asking for a page past the end is not an error.
TEST(LegacyPlan, SourceFrameIdsArePagedWithTheReport) {
    std::string frames;
    for (int i = 0; i < 600; ++i) frames += v22_frame("TXX", "\0d" + std::to_string(i) + "\0v"s);
    const std::string source = legacy_tag(2, 0, frames);
    const struct {
        unsigned page;
        std::size_t ids;
    } pages[] = {{0, 512}, {1, 88}, {2, 0}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        const LegacyPlanOutcome outcome = legacy(
            source, R"({"version":3,"normalize":true,"page":)" + std::to_string(p.page) + "}");
        const JsonValue& report = outcome.report;
        // The identifiers are cut to the same page as the changes, so entry i of one list belongs
        // to entry i of the other.
        EXPECT_EQ(report["sourceFrameIds"], JsonValue(std::vector<std::string>(p.ids, "TXX")));
        ASSERT_EQ(report["changes"].size(), p.ids);
        // The last page is empty, so it has no first change to look at.
        if (p.ids > 0) {
            // The index counts from the start of the tag, not of the page: page 1 begins at 512.
            EXPECT_EQ(report["changes"][0]["index"], p.page * 512u);
            EXPECT_EQ(report["changes"][0]["sourceFrame"], "TXX");
        }
    }
}

// An ID3v2.3 tag with an extended header and `padding` zero bytes, holding
// one frame of `payload` bytes.
std::string padded_v23_tag(std::size_t payload, std::uint32_t padding) {
    // The extended header's size field, 6, covers the two zero flag bytes and the four padding
    // bytes appended next, but not itself, so the whole takes up 10 bytes.
    std::string extended = "\0\0\0\x06\0\0"s;
    // The padding size is written with the highest byte first; a padding of 1 ends up as 00 00 00
    // 01.
    extended += static_cast<char>(padding >> 24);
    extended += static_cast<char>(padding >> 16);
    extended += static_cast<char>(padding >> 8);
    extended += static_cast<char>(padding);
    // Flag 0x40 announces the extended header. The padding follows the last frame, and its length
    // must agree with the number written above.
    return legacy_tag(
        3, 0x40,
        extended + frame("PCNT", std::string(payload, '\x01'), 3) + std::string(padding, '\0'));
}

TEST(LegacyPlan, TheSourceArchiveMustFitThe16MiBBound) {
    // The new tag holds the converted frame (10 + payload), the archive
    // frame's header and prefix (45) and the source tag (30 + payload +
    // padding): 16 MiB exactly with one byte of padding.
    const std::size_t payload = (id3::max_tag_size - 86) / 2;
    const std::string plan = R"({"version":3,"normalize":true,"archiveSource":true})";
    const LegacyPlanOutcome largest = legacy(padded_v23_tag(payload, 1), plan);
    // The bound applies to the size without the tag's header, so the full tag may be 10 bytes
    // longer.
    EXPECT_EQ(largest.tag.size(), id3::max_tag_size + 10);
    EXPECT_EQ(largest.report["sourceArchived"], true);
    // One more padding byte lengthens only the archived source, not the converted frame, and so
    // passes the bound by exactly one byte.
    const std::string over = padded_v23_tag(payload, 2);
    EXPECT_EQ(legacy_error(over, plan),
              "Original-tag archive would exceed the 16 MiB target bound; explicitly omit the "
              "archive or reduce other output");
    // The same source converts once the archive is declined, which shows that the limit concerns
    // the output and not the input.
    EXPECT_EQ(
        legacy(over, R"({"version":3,"normalize":true,"archiveSource":false})").report["ready"],
        true);
}

}  // namespace
}  // namespace kelu::tagtool

// The compatibility review frame by frame: timestamp merges, duplicates,
// archives and their restoration, cut review texts, paging and the 16 MiB
// bound at their edges.
#include "compat_builder.hpp"
#include "kelu/id3/tag_encoder.hpp"
#include "kelu/tagtool/private_archive.hpp"

namespace kelu::tagtool {
namespace {

using namespace test;

// Reasons expected word for word in the issues below; a reworded message has to be changed here as
// well.
const std::string no_representation = "Frame has no supported representation in the target version";
const std::string duplicate = "Conversion would produce a duplicate text frame";

// The encoding byte for Latin-1 is zero, so the literal needs its `s` suffix: as a plain C string
// it would end before that byte and add nothing.
std::string latin1(std::string_view text) {
    return "\x00"s + std::string(text);
}

// TDAT holds day then month, so year 2021, date 0703 and time 1405 become 2021-03-07T14:05. The
// merged frame takes the place of TYER, and an unrelated frame in between keeps its own change.
TEST(CompatibilityReview, YearDateAndTimeMergeIntoOneRecordingTime) {
    const auto tag = [](std::string_view time) {
        return tag_of(3, {frame("TYER", latin1("2021"), 3), frame("TDAT", latin1("0703"), 3),
                          frame("TIT2", latin1("Song"), 3), frame("TIME", latin1(time), 3)});
    };
    const CompatibilityOutcome merged = converted(tag("1405"), R"({"version":4})");
    EXPECT_EQ(changes_of(merged.report),
              "0 TYER auto -> TDRC\n1 TDAT merge\n2 TIT2 auto -> TIT2\n3 TIME merge\n");
    // A merged frame's change has no `output` member at all, unlike an open or dropped frame,
    // whose output is an empty list. That is why changes_of prints no arrow for it.
    EXPECT_EQ(merged.report["changes"][1],
              json(R"({"index":1,"frame":"TDAT","action":"merge",)"
                   R"("note":"Date/time combined into TDRC; content retained"})"));
    // The literal is split after the encoding byte because a hex escape takes in every hex digit
    // that follows; "\x032021" would be read as one oversized escape.
    EXPECT_EQ(frames_of(merged.tag).at(0).raw, frame("TDRC",
                                                     "\x03"
                                                     "2021-03-07T14:05"));
    EXPECT_EQ(merged.report["ready"], true);

    // Hour 24 and minute 60 are both out of range. The bad time stops the whole merge: the valid
    // date is not combined either, and both frames become issues while the year is converted
    // alone.
    const CompatibilityOutcome bad_time = converted(tag("2460"), R"({"version":4})");
    EXPECT_EQ(changes_of(bad_time.report),
              "0 TYER auto -> TDRC\n1 TDAT auto -> \n2 TIT2 auto -> TIT2\n3 TIME auto -> \n");
    EXPECT_EQ(issues_of(bad_time.report), "1 TDAT: " + no_representation +
                                              " [archive,drop]\n3 TIME: " + no_representation +
                                              " [archive,drop]\n");

    // An answer for one of the frames keeps them apart.
    const CompatibilityOutcome answered =
        converted(tag("1405"), R"({"version":4,"resolutions":{"3":"drop"}})");
    // Only TDAT is left open, since the answer settles TIME. The year still becomes a TDRC of its
    // own.
    EXPECT_EQ(changes_of(answered.report),
              "0 TYER auto -> TDRC\n1 TDAT auto -> \n2 TIT2 auto -> TIT2\n3 TIME drop -> \n");
    EXPECT_EQ(issues_of(answered.report), "1 TDAT: " + no_representation + " [archive,drop]\n");

    // Without TIME the date alone is merged; to version 3 nothing is merged.
    const id3::Id3v2Tag date_only =
        tag_of(3, {frame("TDAT", latin1("2902"), 3), frame("TYER", latin1("2024"), 3)});
    // The frames stand in the opposite order here and still merge. Day 29 of month 2 is valid
    // because 2024 is a leap year.
    EXPECT_EQ(frames_of(converted(date_only, R"({"version":4})").tag).at(0).raw,
              frame("TDRC",
                    "\x03"
                    "2024-02-29"));
    EXPECT_EQ(changes_of(converted(date_only, R"({"version":3})").report),
              "0 TDAT auto -> TDAT\n1 TYER auto -> TYER\n");
}

// Descriptions are compared after decoding, so the UTF-16 MOOD repeats the UTF-8 one although the
// bytes and the values differ. Case counts: "mood" is a separate description and raises no issue.
TEST(CompatibilityReview, DuplicatesOfConvertedTextFramesAreIssues) {
    const id3::Id3v2Tag texts = tag_of(
        4, {frame("TXXX", "\x03MOOD\0sad"s), frame("TXXX", "\x01\xFF\xFEM\0O\0O\0D\0\0\0x\0"s),
            frame("TXXX", "\x03mood\0sad"s)});
    const CompatibilityOutcome outcome = converted(texts, R"({"version":4})");
    EXPECT_EQ(issues_of(outcome.report), "1 TXXX: " + duplicate + " [archive,drop]\n");

    // A TYER converted to TDRC comes first; the native TDRC is the duplicate.
    const id3::Id3v2Tag years =
        tag_of(3, {frame("TYER", latin1("1999"), 3), frame("TDRC", latin1("1999"), 3)});
    // The order of the frames decides which one is the duplicate, not whether it needed
    // conversion.
    EXPECT_EQ(issues_of(converted(years, R"({"version":4})").report),
              "1 TDRC: " + duplicate + " [archive,drop]\n");
    // What is dropped or archived is no duplicate.
    EXPECT_EQ(issues_of(converted(years, R"({"version":4,"resolutions":{"0":"archive"}})").report),
              "");
    // A choice that would also give a duplicate is not offered.
    const id3::Id3v2Tag titles =
        tag_of(4, {frame("TIT2", "\x03One"), frame("TIT2", "\x03Two\0Three"s)});
    // The first TIT2 already holds the place, so keeping only "Two" would collide with it and
    // `first` is missing from the choices.
    EXPECT_EQ(issues_of(converted(titles, R"({"version":3})").report),
              "1 TIT2: ID3v2.3 cannot represent this ordered value list [archive,drop]\n");
    // Dropping frame 0 frees the place, and `first` is offered again.
    EXPECT_EQ(issues_of(converted(titles, R"({"version":3,"resolutions":{"0":"drop"}})").report),
              "1 TIT2: ID3v2.3 cannot represent this ordered value list [archive,drop,first]\n");
}

// The choices depend on the content as well as the frame id. "(17" lacks its closing parenthesis
// but can be kept as literal text. "A/B" can be one name or two, so both readings are offered. The
// TIT3 bytes are a lone UTF-16 surrogate, which cannot be decoded, so only archive and drop
// remain.
TEST(CompatibilityReview, ChoicesOfferOnlyTheWordsThatWork) {
    const id3::Id3v2Tag v3 =
        tag_of(3, {frame("TCON", latin1("(17"), 3), frame("TPE1", latin1("A/B"), 3),
                   frame("TIT3", "\x01\xFF\xFE\x00\xD8"s, 3)});
    EXPECT_EQ(issues_of(converted(v3, R"({"version":4})").report),
              "0 TCON: Ambiguous legacy genre reference [archive,drop,literal]\n"
              "1 TPE1: Legacy slash-separated credits are ambiguous; choose literal text or "
              "separate entries [archive,drop,literal,split]\n"
              "2 TIT3: Invalid UTF-16 ID3 text [archive,drop]\n");
    const id3::Id3v2Tag v4 = tag_of(4, {frame("TDRC",
                                              "\x03"
                                              "2020-05\0"
                                              "2021"s),
                                        frame("TDOR",
                                              "\x03"
                                              "1999-06"),
                                        frame("TMCL", "\x03guitar\0A"s)});
    // Going down to version 3, `reduce` is offered for the two timestamps, which have a shorter
    // form there. TMCL has no counterpart to reduce to.
    EXPECT_EQ(issues_of(converted(v4, R"({"version":3})").report),
              "0 TDRC: Multiple recording timestamps require an archive or first-value decision "
              "[archive,drop,reduce]\n"
              "1 TDOR: ID3v2.3 retains only the original release year [archive,drop,reduce]\n"
              "2 TMCL: Musician credits have no distinct ID3v2.3 frame [archive,drop]\n");
    const CompatibilityOutcome reduced =
        converted(v4, R"({"version":3,"resolutions":{"0":"reduce","1":"reduce","2":"drop"}})");
    // The first TDRC value, "2020-05", has a month but no day. A TDAT needs both, so reducing
    // leaves only the year.
    EXPECT_EQ(changes_of(reduced.report),
              "0 TDRC reduce -> TYER\n1 TDOR reduce -> TORY\n2 TMCL drop -> \n");
    // Counts the dropped TMCL alone; the values and the precision lost by `reduce` are not
    // included.
    EXPECT_EQ(reduced.report["discarded"], 1u);
}

// The title converts without any decision, so the answer is not needed. It is accepted all the
// same: the change shows the word and its note about timestamps, and the title is written
// unchanged.
TEST(CompatibilityReview, AWordIsShownWhateverTheFrame) {
    const CompatibilityOutcome outcome = converted(tag_of(4, {frame("TIT2", "\x03Song")}),
                                                   R"({"version":4,"resolutions":{"0":"reduce"}})");
    EXPECT_EQ(changes_of(outcome.report), "0 TIT2 reduce -> TIT2\n");
    EXPECT_EQ(outcome.report["changes"][0]["note"],
              "Only the first timestamp is retained at the target version's supported precision");
    EXPECT_EQ(frames_of(outcome.tag).at(0).raw, frame("TIT2", "\x03Song"));
}

// Builds a PRIV frame as the archiver stores it: the owner's prefix, one byte for the version the
// stored frame comes from, then that frame with its header. `version` is that of the tag which
// will hold the PRIV, so the two versions can differ.
std::string frame_archive(int source_version, const std::string& stored, int version) {
    return frame("PRIV",
                 archive_prefix(frame_archive_owner) + static_cast<char>(source_version) + stored,
                 version);
}

// The target is version 4. The title archived from version 4 is restored, the chapter needs a
// review first, and the TPE1 archived from version 3 stays a PRIV because its version is not the
// target's.
TEST(CompatibilityReview, ArchivesAreRestoredOnlyWhenWritten) {
    const std::string title = frame("TIT2", "\x03Old title");
    const std::string chapter = frame("CHAP", test_support::chap("c1", 0, 1000));
    const id3::Id3v2Tag tag = tag_of(3, {frame_archive(4, title, 3), frame_archive(4, chapter, 3),
                                         frame_archive(3, frame("TPE1", latin1("A"), 3), 3)});
    const CompatibilityOutcome outcome = converted(tag, R"({"version":4})");
    EXPECT_EQ(issues_of(outcome.report),
              "1 PRIV: Chapter archive restoration requires explicit timing, offset and TOC "
              "review [archive,drop]\n");
    EXPECT_EQ(changes_of(outcome.report),
              "0 PRIV auto -> TIT2\n1 PRIV auto -> \n2 PRIV auto -> PRIV\n");
    // The count covers the restored title even though the chapter's issue is still open.
    EXPECT_EQ(outcome.report["restored"], 1u);
    EXPECT_EQ(outcome.report["changes"][0]["note"],
              "Original frame restored from private archive; original encoding retained");
    EXPECT_EQ(outcome.report["changes"][1]["note"], "");

    // A restored frame that would be a duplicate stays archived: not counted,
    // and its change shows its own word's note.
    const id3::Id3v2Tag twice =
        tag_of(3, {frame("TIT2", latin1("New title"), 3), frame_archive(4, title, 3)});
    // The word `first` does not settle the issue of an archive that would restore to a second
    // TIT2; the frame stays open with archive and drop as its choices.
    const CompatibilityOutcome duplicated =
        converted(twice, R"({"version":4,"resolutions":{"1":"first"}})");
    EXPECT_EQ(issues_of(duplicated.report), "1 PRIV: " + duplicate + " [archive,drop]\n");
    EXPECT_EQ(duplicated.report["restored"], 0u);
    EXPECT_EQ(duplicated.report["changes"][1]["note"],
              "Only the first value is retained; later values are discarded");
    const CompatibilityOutcome kept =
        converted(twice, R"({"version":4,"resolutions":{"1":"archive"}})");
    EXPECT_EQ(kept.report["restored"], 0u);
    // The kept body equals the one put in, so an archive that is archived again is not wrapped a
    // second time.
    EXPECT_EQ(frames_of(kept.tag).at(1).body(),
              tag_of(3, {frame_archive(4, title, 3)}).frames[0].body());
}

// The TDRC has seconds, which the version 3 frames cannot hold as they end at the minute. TXXX is
// there for its flags, which must return with the stored frame.
TEST(CompatibilityReview, ArchivedFramesComeBackByteForByte) {
    // Frames version 3 cannot hold, archived on the way down and restored on
    // the way back up, whatever their flags.
    const std::vector<std::string> source = {
        frame("TDRC",
              "\x03"
              "2020-05-17T13:45:30"),
        frame("TIT2", "\x03Title"),
        frame("TXXX", "\x03note\0x"s, 4, 0x4001),
        frame("RVA2", "track\0\x01\x00\x00\x00"s),
        frame("TMCL", "\x03guitar\0A"s),
    };
    const id3::Id3v2Tag tag = tag_of(4, source);
    const CompatibilityOutcome down = converted(
        tag,
        R"({"version":3,"resolutions":{"0":"archive","2":"archive","3":"archive","4":"archive"}})");
    EXPECT_EQ(changes_of(down.report),
              "0 TDRC archive -> PRIV\n1 TIT2 auto -> TIT2\n2 TXXX archive -> PRIV\n"
              "3 RVA2 archive -> PRIV\n4 TMCL archive -> PRIV\n");
    // Converting the archives to their own version again leaves them be.
    const id3::Id3v2Tag v3 = id3::parse_id3v2_tag(down.tag).value();
    const CompatibilityOutcome same = converted(v3, R"({"version":3})");
    // A second conversion to the same version must change nothing, so the whole tag is compared.
    EXPECT_EQ(same.tag, down.tag);
    EXPECT_EQ(same.report["restored"], 0u);

    const CompatibilityOutcome up = converted(v3, R"({"version":4})");
    EXPECT_EQ(up.report["restored"], 4u);
    EXPECT_EQ(changes_of(up.report),
              "0 PRIV auto -> TDRC\n1 TIT2 auto -> TIT2\n"
              "2 PRIV auto -> TXXX\n3 PRIV auto -> RVA2\n"
              "4 PRIV auto -> TMCL\n");
    // The whole tag is compared with the source. This covers the TIT2 as well, which was converted
    // down and up rather than archived and must end with its first encoding byte again.
    EXPECT_EQ(up.tag, test_support::tag_bytes(4, source));
}

// The character used takes two bytes in UTF-8, so a limit counted in bytes would give other sizes
// than the ones expected here.
TEST(CompatibilityReview, ReviewTextsAreCutAtTheirCharacterLimit) {
    const auto title_of = [](std::size_t characters) {
        std::string text = "\x03";
        for (std::size_t i = 0; i < characters; ++i) text += "\u00e9";
        return tag_of(4, {frame("TIT2", text)});
    };
    // Exactly 65536 characters are still shown whole; the cut starts with one more.
    const CompatibilityOutcome at_limit = converted(title_of(65536), R"({"version":4})");
    EXPECT_EQ(at_limit.report["changes"][0]["reviewLimited"], false);
    EXPECT_EQ(at_limit.report["limitedConversions"], 0u);

    const id3::Id3v2Tag long_title = title_of(70000);
    const CompatibilityOutcome cut = converted(long_title, R"({"version":4,"encoding":"latin1"})");
    const JsonValue& change = cut.report["changes"][0];
    EXPECT_EQ(change["reviewLimited"], true);
    // The cut text has 65536 characters in 131072 bytes, while `bytes` gives the full source body:
    // the encoding byte and 140000 bytes of text, 140001 in all.
    EXPECT_EQ(change["text"].get<std::string>().size(), 2 * 65536u);
    EXPECT_EQ(change["bytes"], 1 + 2 * 70000u);
    EXPECT_EQ(cut.report["limitedConversions"], 1u);
    // The cut is the review's only; the converted frame keeps every character.
    EXPECT_EQ(frames_of(cut.tag).at(0).body().size(), 1 + 70000u);

    // A dropped or archived frame still has its shown text cut, but it is not a conversion the
    // reviewer saw only in part, so the count stays at zero.
    for (const char* word : {"drop", "archive"}) {
        const CompatibilityOutcome answered = converted(
            long_title, R"({"version":4,"resolutions":{"0":")" + std::string(word) + "\"}}");
        EXPECT_EQ(answered.report["changes"][0]["reviewLimited"], true);
        EXPECT_EQ(answered.report["limitedConversions"], 0u);
    }
    // The flags make this frame an open issue. The issue carries the cut text and its mark, and an
    // unanswered frame is counted, unlike a dropped or archived one.
    const id3::Id3v2Tag flagged =
        tag_of(4, {frame("TIT3", long_title.frames[0].body(), 4, 0x4000)});
    const CompatibilityOutcome open = converted(flagged, R"({"version":4})");
    EXPECT_EQ(open.report["issues"][0]["reviewLimited"], true);
    EXPECT_EQ(open.report["issues"][0]["text"].get<std::string>().size(), 2 * 65536u);
    EXPECT_EQ(open.report["limitedConversions"], 1u);
}

// The second TIT2 is a duplicate and the chapter needs a decision, which makes two open issues. No
// tag is built, not even from the frame that converts, and `target` is null. The list of changes
// still has all three frames, the open ones with an empty output.
TEST(CompatibilityReview, OpenIssuesLeaveNoTagButEveryChange) {
    // Split literals again: A and B are hex digits and would otherwise become part of the escape
    // before them.
    const id3::Id3v2Tag tag = tag_of(4, {frame("TIT2",
                                               "\x03"
                                               "A"),
                                         frame("TIT2",
                                               "\x03"
                                               "B"),
                                         frame("CHAP", test_support::chap("c", 0, 1))});
    const CompatibilityOutcome outcome = converted(tag, R"({"version":4})");
    EXPECT_EQ(outcome.report["ready"], false);
    EXPECT_EQ(outcome.report["unresolved"], 2u);
    EXPECT_EQ(outcome.report["issueCount"], 2u);
    EXPECT_EQ(outcome.report["target"], JsonValue());
    EXPECT_EQ(outcome.tag, "");
    EXPECT_EQ(changes_of(outcome.report),
              "0 TIT2 auto -> TIT2\n1 TIT2 auto -> \n2 CHAP auto -> \n");
}

TEST(CompatibilityReview, IssuesAndChangesArePagedApart) {
    // 1100 frames, every other one flagged: 550 issues over two pages, 1100
    // changes over three.
    std::vector<std::string> frames;
    // Each frame has its own description, so no duplicates add to the count; the issues come from
    // the flagged frames at odd indexes alone.
    for (int i = 0; i < 1100; ++i)
        frames.push_back(
            frame("TXXX", "\x03" + std::to_string(i) + "\0v"s, 4, i % 2 == 1 ? 0x4000 : 0));
    const id3::Id3v2Tag tag = tag_of(4, frames);
    // A page holds 512 entries. Issues 0 to 511 end at frame 1023, so page 1 starts at frame 1025
    // and has the remaining 38. The changes leave 1100 - 1024 = 76 for page 2, which has no
    // issues. A page far past the end is accepted and empty, while the totals stay the same.
    const struct {
        unsigned page;
        std::size_t issues;
        std::uint64_t first_issue;
        std::size_t changes;
        std::uint64_t first_change;
    } pages[] = {
        {0, 512, 1, 512, 0}, {1, 38, 1025, 512, 512}, {2, 0, 0, 76, 1024}, {128, 0, 0, 0, 0}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        const CompatibilityOutcome outcome =
            converted(tag, R"({"version":4,"page":)" + std::to_string(p.page) + "}");
        const JsonValue& report = outcome.report;
        EXPECT_EQ(report["page"], p.page);
        EXPECT_EQ(report["issueCount"], 550u);
        EXPECT_EQ(report["changeCount"], 1100u);
        // The sizes are asserted rather than expected because the lines below index into the
        // lists.
        ASSERT_EQ(report["issues"].size(), p.issues);
        ASSERT_EQ(report["changes"].size(), p.changes);
        if (p.issues > 0) {
            EXPECT_EQ(report["issues"][0]["index"], p.first_issue);
            // Flagged frames are two apart, so the last of n issues is 2 * (n - 1) after the
            // first; on page 1 that is 1025 + 74 = 1099.
            EXPECT_EQ(report["issues"].back()["index"], p.first_issue + 2 * (p.issues - 1));
        }
        if (p.changes > 0) {
            EXPECT_EQ(report["changes"][0]["index"], p.first_change);
        }
    }
}

// The bound applies to the frames without the tag's own ten-byte header, so the largest tag
// accepted is ten bytes longer than max_tag_size.
TEST(CompatibilityReview, TheConvertedFramesMayFillExactly16MiB) {
    // One frame archived adds a 10-byte PRIV header and 38 archive bytes.
    const std::size_t largest_payload = id3::max_tag_size - 10 - 38 - 10;
    for (const std::size_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        // The source is smaller than the limit even with the extra byte, so it parses in both
        // rounds; only the growth from archiving goes over the bound.
        const id3::Id3v2Tag tag =
            tag_of(4, {frame("PCNT", std::string(largest_payload + extra, '\x01'))});
        const auto outcome =
            convert_compatibility(tag, json(R"({"version":3,"resolutions":{"0":"archive"}})"));
        if (extra == 0) {
            ASSERT_TRUE(outcome) << outcome.error().message;
            EXPECT_EQ(outcome->tag.size(), id3::max_tag_size + 10);
            // The audio follows the tag directly, so its offset equals the tag's size.
            EXPECT_EQ(outcome->report["target"]["audioOffset"], id3::max_tag_size + 10);
        } else {
            // Going over the bound fails the call itself, instead of giving a report with an open
            // issue as an unsupported frame does.
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error().message,
                      "Converted ID3 tag exceeds 16 MiB; choose a smaller representation or "
                      "review individual archives");
        }
    }
}

}  // namespace
}  // namespace kelu::tagtool

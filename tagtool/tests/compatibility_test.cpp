// The compatibility review's plan checks, every text in one table, and the
// exact report of a small conversion.
#include "kelu/tagtool/compatibility.hpp"

#include "compat_builder.hpp"
#include "kelu/id3/rich.hpp"
#include "kelu/tagtool/compatibility_plan.hpp"

namespace kelu::tagtool {
namespace {

using namespace test;

// Runs the whole conversion instead of calling the plan reader, so each text is checked as
// convert_compatibility hands it out. "ok" means the plan was accepted. It doesn't mean that every
// frame is settled, because a frame that still needs a decision is an entry in the report and not
// an error.
std::string plan_error(const id3::Id3v2Tag& tag, std::string_view plan) {
    const auto outcome = convert_compatibility(tag, json(plan));
    return outcome ? "ok" : outcome.error().message;
}

TEST(CompatibilityPlan, EachPlanErrorHasItsText) {
    // Three frames make 0, 1 and 2 the valid resolution keys, so "2" is accepted below and "3" is
    // refused.
    const id3::Id3v2Tag tag =
        tag_of(4, {frame("TIT2", "\x03One"), frame("TIT2", "\x03Two"), frame("TPE1", "\x03Three")});
    const std::string unknown = "Unknown compatibility option";
    const std::string version = "Choose ID3v2.3 or ID3v2.4";
    const std::string page = "Page must be an integer from 0 to 128";
    const std::string encoding = "Choose UTF-16 or Latin-1 for v2.3; UTF-8 is available in v2.4";
    const std::string resolution = "Invalid frame resolution";
    // Plans with two faults fix the order of the checks: member names, version, the encoding's
    // type, page, the encoding's value, then resolutions. So "bad" with page 129 reports the page.
    // Two numbers catch narrowing: 34359738372 is 2^35 + 4, whose low 32 bits are 4, and the key
    // 18446744073709551617 is 2^64 + 1, which would wrap to 1. Keys must be plain decimal, so "01"
    // and "+0" fail, and one bad entry rejects the plan even beside a good one.
    const struct {
        std::string plan;
        std::string error;
    } cases[] = {
        {R"({"version":4})", "ok"},
        {R"({"version":3,"encoding":"latin1","page":128,"resolutions":{"0":"drop"}})", "ok"},
        {R"({"resolutions":{},"page":0,"encoding":"utf8","version":4})", "ok"},
        // Member names first, whatever else is wrong.
        {R"({"version":4,"x":1})", unknown},
        {R"({"version":9,"Version":4})", unknown},
        {R"({"encoding":1,"pages":1})", unknown},
        {R"({})", version},
        {R"({"version":4.0})", version},
        {R"({"version":-4})", version},
        {R"({"version":"4"})", version},
        {R"({"version":2})", version},
        {R"({"version":5})", version},
        {R"({"version":null})", version},
        {R"({"version":34359738372})", version},
        {R"({"encoding":5,"page":-1})", version},
        {R"({"version":4,"encoding":8,"page":-1})", "Encoding must be a string"},
        {R"({"version":4,"encoding":null})", "Encoding must be a string"},
        {R"({"version":4,"encoding":"bad","page":129})", page},
        {R"({"version":4,"page":-1})", page},
        {R"({"version":4,"page":1.0})", page},
        {R"({"version":4,"page":"1"})", page},
        {R"({"version":4,"page":null})", page},
        {R"({"version":3,"encoding":"utf8","resolutions":5})", encoding},
        {R"({"version":4,"encoding":"UTF16"})", encoding},
        {R"({"version":4,"encoding":""})", encoding},
        {R"({"version":4,"encoding":"utf-8"})", encoding},
        {R"({"version":4,"resolutions":[]})", "Resolutions must be an object"},
        {R"({"version":4,"resolutions":null})", "Resolutions must be an object"},
        {R"({"version":4,"resolutions":{"2":"split"}})", "ok"},
        {R"({"version":4,"resolutions":{"3":"drop"}})", resolution},
        {R"({"version":4,"resolutions":{"01":"drop"}})", resolution},
        {R"({"version":4,"resolutions":{"00":"drop"}})", resolution},
        {R"({"version":4,"resolutions":{"+0":"drop"}})", resolution},
        {R"({"version":4,"resolutions":{"-1":"drop"}})", resolution},
        {R"({"version":4,"resolutions":{"1.0":"drop"}})", resolution},
        {R"({"version":4,"resolutions":{" 1":"drop"}})", resolution},
        {R"({"version":4,"resolutions":{"":"drop"}})", resolution},
        {R"({"version":4,"resolutions":{"18446744073709551617":"drop"}})", resolution},
        {R"({"version":4,"resolutions":{"0":"auto"}})", resolution},
        {R"({"version":4,"resolutions":{"0":"merge"}})", resolution},
        {R"({"version":4,"resolutions":{"0":"Drop"}})", resolution},
        {R"({"version":4,"resolutions":{"0":1}})", resolution},
        {R"({"version":4,"resolutions":{"0":["drop"]}})", resolution},
        {R"({"version":4,"resolutions":{"0":"drop","1":"keep"}})", resolution},
    };
    // Many rows expect the same message, so the plan is printed to tell which one failed.
    for (const auto& c : cases) EXPECT_EQ(plan_error(tag, c.plan), c.error) << c.plan;
    // A tag without frames has no frame to resolve.
    EXPECT_EQ(plan_error(id3::Id3v2Tag{}, R"({"version":4,"resolutions":{"0":"drop"}})"),
              resolution);
    // An empty object names no frame, so it stays valid where any key would be out of range.
    EXPECT_EQ(plan_error(id3::Id3v2Tag{}, R"({"version":4,"resolutions":{}})"), "ok");
}

TEST(CompatibilityPlan, EncodingDefaultsAndResolutions) {
    // Parses the plan without converting a tag. The 3 stands for the tag's frames, which puts keys
    // 0 to 2 in range.
    const auto read = [](std::string_view plan) {
        return read_compatibility_plan(json(plan), 3).value();
    };
    // With no encoding in the plan, v2.3 gets UTF-16 and v2.4 gets UTF-8, which v2.3 doesn't have.
    // target.encoding is the byte ID3 stores in front of a text: 0 for Latin-1, 1 for UTF-16 with
    // a byte-order mark, 3 for UTF-8.
    const CompatibilityPlan v3 = read(R"({"version":3})");
    EXPECT_EQ(v3.encoding, "utf16");
    EXPECT_EQ(v3.target.encoding, 1);
    const CompatibilityPlan v4 = read(R"({"version":4,"page":7})");
    EXPECT_EQ(v4.encoding, "utf8");
    EXPECT_EQ(v4.target.encoding, 3);
    EXPECT_EQ(v4.page, 7u);
    EXPECT_EQ(read(R"({"version":4,"encoding":"latin1"})").target.encoding, 0);
    // The plan names frame 2 before frame 0, yet the result is ordered by frame index. Frame 1 has
    // no entry and stays nullopt, which keeps "nothing chosen" apart from a decision.
    const CompatibilityPlan resolved =
        read(R"({"version":4,"resolutions":{"2":"first","0":"drop"}})");
    EXPECT_EQ(resolved.resolutions, (std::vector<std::optional<Decision>>{
                                        Decision::Drop, std::nullopt, Decision::First}));
}

TEST(Compatibility, TheWholeReportOfASmallConversion) {
    // One frame converts by itself, one is held back by its flags and one by its slash. The s
    // suffix keeps the zero bytes, where a plain literal would end at the first one. "\x00" stands
    // apart from "A/B" because a hex escape takes every hex digit that follows, and A is one.
    const id3::Id3v2Tag tag =
        tag_of(3, {frame("TIT2", "\x00Song"s, 3), frame("TXXX", "\x00note\x00hi"s, 3, 0x0040),
                   frame("TPE1",
                         "\x00"
                         "A/B"s,
                         3)});
    const CompatibilityOutcome open = converted(tag, R"({"version":4})");
    // Comparing the written text also fixes the order of the members. "bytes" counts the payload
    // with its encoding byte, so "Song" gives 1 + 4 = 5 and the TXXX frame gives 1 + 4 + 1 + 2 =
    // 8. The two waiting frames appear under both issues and changes, with an empty output list.
    EXPECT_EQ(write_compact_json(open.report),
              R"({"ok":true,"ready":false,"sourceVersion":3,"targetVersion":4,"encoding":"utf8",)"
              R"("encodingScope":"Converted text only; opaque and restored frames retain their )"
              R"(original bytes","frameCount":3,"unresolved":2,"limitedConversions":0,)"
              R"("archives":0,"discarded":0,"restored":0,"issueCount":2,"page":0,"pageSize":512,)"
              R"("issues":[{"index":1,"frame":"TXXX","reason":"Frame flags require an explicit )"
              R"(archive or discard decision","choices":["archive","drop"],"selected":"auto",)"
              R"("text":"note\nhi","reviewLimited":false,"bytes":8},{"index":2,"frame":"TPE1",)"
              R"("reason":"Legacy slash-separated credits are ambiguous; choose literal text or )"
              R"(separate entries","choices":["archive","drop","literal","split"],)"
              R"("selected":"auto","text":"A/B","reviewLimited":false,"bytes":4}],)"
              R"("changeCount":3,"changes":[{"index":0,"frame":"TIT2","output":["TIT2"],)"
              R"("action":"auto","note":"","text":"Song","reviewLimited":false,"bytes":5},)"
              R"({"index":1,"frame":"TXXX","output":[],"action":"auto","note":"","text":)"
              R"("note\nhi","reviewLimited":false,"bytes":8},{"index":2,"frame":"TPE1",)"
              R"("output":[],"action":"auto","note":"","text":"A/B","reviewLimited":false,)"
              R"("bytes":4}],"target":null})");
    // No bytes are produced while a frame is unresolved, so a partly converted tag can't be taken
    // for a finished one.
    EXPECT_EQ(open.tag, "");

    // The keys are the frame indexes shown in the issues above. Frame 0 needs no entry.
    const CompatibilityOutcome ready =
        converted(tag, R"({"version":4,"resolutions":{"1":"archive","2":"split"}})");
    EXPECT_EQ(ready.report["ready"], true);
    EXPECT_EQ(ready.report["archives"], 1u);
    EXPECT_EQ(changes_of(ready.report),
              "0 TIT2 auto -> TIT2\n1 TXXX archive -> PRIV\n"
              "2 TPE1 split -> TPE1\n");
    EXPECT_EQ(ready.report["changes"][1]["note"],
              "Original bytes retained privately; other players cannot use this archived field");
    EXPECT_EQ(ready.report["changes"][2]["note"],
              "Every legacy slash is interpreted as a value separator");
    // The archive is a PRIV frame that carries the source frame's raw bytes unchanged. The 38
    // bytes before them are the 32-character owner, its terminator, the four letters KPR1 and one
    // byte of 3. If the owner text changes length, this number must change too.
    const std::string archive = "PRIV" + test_support::syncsafe(38 + tag.frames[1].raw.size()) +
                                "\0\0"s + "org.kelu.marlix.frame-archive.v1\0KPR1\x03"s +
                                tag.frames[1].raw;
    // The frames keep their source order, with the archive in the place of the frame it holds. The
    // title's encoding byte goes from 0 to 3, the default for v2.4.
    EXPECT_EQ(ready.tag, test_support::tag_bytes(4, {frame("TIT2", "\x03Song"), archive,
                                                     frame("TPE1",
                                                           "\x03"
                                                           "A\0B"s)}));
    // The target part of the report must describe the bytes really written, so the tag is parsed
    // again and reported afresh. Nothing follows the tag here, so the audio offset equals its full
    // size.
    const id3::Id3v2Tag target = id3::parse_id3v2_tag(ready.tag).value();
    EXPECT_EQ(ready.report["target"], id3::rich_tag_report(target));
    EXPECT_EQ(ready.report["target"]["audioOffset"], ready.tag.size());
}

TEST(Compatibility, ATagWithoutFramesGivesAnEmptyTag) {
    // Covers a default-made tag as well as a v2.3 tag with no frames. Both must give the same
    // output bytes.
    for (const id3::Id3v2Tag& tag : {id3::Id3v2Tag{}, tag_of(3, {})}) {
        // The highest page is accepted even when there is nothing to list.
        const CompatibilityOutcome outcome = converted(tag, R"({"version":3,"page":128})");
        EXPECT_EQ(outcome.report["ready"], true);
        EXPECT_EQ(outcome.report["sourceVersion"], tag.version);
        EXPECT_EQ(outcome.report["frameCount"], 0u);
        EXPECT_EQ(outcome.report["changeCount"], 0u);
        // The lists must be empty arrays, not null or absent.
        EXPECT_EQ(outcome.report["issues"], JsonValue::array());
        EXPECT_EQ(outcome.report["changes"], JsonValue::array());
        // A bare ten-byte header: version 3, no flags and a size of zero.
        EXPECT_EQ(outcome.tag, "ID3\x03\x00\x00\x00\x00\x00\x00"s);
        EXPECT_EQ(outcome.report["target"],
                  id3::rich_tag_report(id3::parse_id3v2_tag(outcome.tag).value()));
    }
}

TEST(Compatibility, TextFrameIdentities) {
    // A TXXX identity is the id plus the decoded description, so both UTF-16 byte orders of M give
    // "TXXX:M". An empty description still counts, but one that is unterminated or not valid UTF-8
    // gives no identity. Cutting a frame to 10 bytes leaves its header without a payload. Other
    // text frames are known by their id alone, as the TDRC row with no bytes shows, while PRIV and
    // COMM have none.
    const struct {
        std::string id;
        std::string frame;
        // "none" stands for an empty optional, filled in by value_or below.
        std::string identity;
    } cases[] = {
        {"TXXX", frame("TXXX", "\x03MOOD\x00sad"s), "TXXX:MOOD"},
        {"TXXX", frame("TXXX", "\x01\xFF\xFEM\x00\x00\x00"s, 3), "TXXX:M"},
        {"TXXX", frame("TXXX", "\x01\xFE\xFF\x00M\x00\x00"s, 3), "TXXX:M"},
        {"TXXX", frame("TXXX", "\x03\x00"s), "TXXX:"},
        {"TXXX", frame("TXXX", "\x03MOOD"s), "none"},
        {"TXXX", frame("TXXX", "\x03\xFF\x00"s), "none"},
        {"TXXX", frame("TXXX", "\x03"s).substr(0, 10), "none"},
        {"IPLS", frame("IPLS", "\x00x"s, 3), "IPLS"},
        {"TIT2", frame("TIT2", "\x03x"s), "TIT2"},
        {"TDRC", "", "TDRC"},
        {"PRIV", frame("PRIV", "x"), "none"},
        {"COMM",
         frame("COMM",
               "\x03"
               "eng\x00x"s),
         "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_frame_identity(c.id, c.frame).value_or("none"), c.identity) << c.frame;
    }
}

}  // namespace
}  // namespace kelu::tagtool

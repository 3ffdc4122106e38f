// compatibility through the binary: the report of the library, printed in
// the format asked for, exit 2 while issues are open and 0 once they are all
// answered; plans in JSON or QXT; the audio file never written.
#include "compat_builder.hpp"
#include "kelu/structured_io.hpp"
#include "program.hpp"

namespace kelu::tagtool {
namespace {

using namespace test;

TEST_F(Program, CompatibilityExitsTwoUntilEveryIssueIsAnswered) {
    const std::string tag = test_support::tag_bytes(3, {frame("TIT2", "\x00Song"s, 3),
                                                        frame("TPE1",
                                                              "\x00"
                                                              "A/B"s,
                                                              3),
                                                        frame("TXXX", "\x00n\x00v"s, 3, 0x0040)});
    file("song.mp3", tag + mpeg_frames());
    const id3::Id3v2Tag parsed = id3::parse_id3v2_tag(tag).value();
    const struct {
        std::string plan;
        int status;
    } cases[] = {
        {R"({"version":4})", 2},
        {R"({"version":4,"resolutions":{"1":"split"}})", 2},
        {R"({"version":4,"resolutions":{"1":"split","2":"archive"}})", 0},
        {"QXT profile=generic\nversion=4\n", 2},
        {R"({"version":3,"encoding":"latin1","resolutions":{"2":"drop"}})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plan);
        file("plan.json", c.plan);
        const auto plan = decode_structured_input(c.plan, structured_byte_limit).value();
        const CompatibilityOutcome outcome = converted(parsed, write_compact_json(plan));
        const Outcome r = run({"compatibility", "song.mp3", "plan.json"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, write_compact_json(outcome.report) + "\n");
        EXPECT_EQ(r.err, "");
    }
    // The report in the format asked for.
    file("plan.json", R"({"version":4})");
    const JsonValue report = converted(parsed, R"({"version":4})").report;
    for (const auto& [word, format] :
         {std::pair{"qxt", StructuredFormat::Qxt}, std::pair{"auto", StructuredFormat::Auto}}) {
        const Outcome r = run({"compatibility", "--format", word, "song.mp3", "plan.json"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, render_structured_output(report, format).value() + "\n");
    }
}

TEST_F(Program, CompatibilityOfAFileWithoutATag) {
    file("song.mp3", mpeg_frames());
    file("plan.json", R"({"version":3})");
    const Outcome r = run({"compatibility", "song.mp3", "plan.json"});
    EXPECT_EQ(r.status, 0);
    const JsonValue report = json(r.out);
    EXPECT_EQ(report["sourceVersion"], 4u);
    EXPECT_EQ(report["frameCount"], 0u);
    EXPECT_EQ(report["target"]["audioOffset"], 10u);

    file("plan.json", R"({"version":4,"resolutions":{"0":"drop"}})");
    expect_failure(run({"compatibility", "song.mp3", "plan.json"}), "Invalid frame resolution");
    file("plan.json", R"({"version":4,"page":129})");
    expect_failure(run({"compatibility", "song.mp3", "plan.json"}),
                   "Page must be an integer from 0 to 128");
}

TEST_F(Program, CompatibilityOfTheTagLameWrites) {
    file("song.mp3",
         test_support::lame_tag({"Africa", "Toto", "hi", {{"KARAOKE_PROVIDER", "DK"}}}) +
             mpeg_frames());
    file("plan.json", R"({"version":4})");
    const Outcome r = run({"compatibility", "song.mp3", "plan.json"});
    EXPECT_EQ(r.status, 0) << r.err;
    const JsonValue report = json(r.out);
    EXPECT_EQ(report["issueCount"], 0u);
    const JsonValue& target = report["target"];
    EXPECT_EQ(target["fields"]["title"], "Africa");
    EXPECT_EQ(target["fields"]["comment"], "hi");
    EXPECT_EQ(write_compact_json(target["custom"]),
              R"([{"key":"KARAOKE_PROVIDER","value":"DK","values":["DK"],"readOnly":false}])");
}

}  // namespace
}  // namespace kelu::tagtool

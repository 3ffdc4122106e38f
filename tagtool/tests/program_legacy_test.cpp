// legacy with a plan through the binary: exit 2 while a decision is open,
// the library's report, a flagged primary frame that only the legacy rules
// take, and a plan that would expand past the decoded-size limit.
#include "compat_builder.hpp"
#include "kelu/structured_io.hpp"
#include "kelu/tagtool/legacy_plan.hpp"
#include "program.hpp"

namespace kelu::tagtool {
namespace {

using namespace test;

// Runs the legacy command on tagged audio with a plan beside it and checks the exit status and the
// printed text. Each test first writes its audio and plan to disk, since the program gets bare
// file names and reads them itself. The expected report comes from the library's converter, called
// on the same tag bytes and plan, so binary and library are held to one answer. Rewriting a plan
// under the same name changes what the next run sees.
TEST_F(Program, LegacyPlansExitTwoUntilBothDecisionsAreMade) {
    const std::string source = legacy_fixture("v22.id3");
    file("song.mp3", source + mpeg_frames());
    const struct {
        std::string plan;
        int status;
    } cases[] = {
        {R"({"version":4})", 2},
        {R"({"version":4,"normalize":true})", 2},
        {R"({"version":4,"normalize":true,"archiveSource":false})", 0},
        {"QXT profile=generic\nversion=3\nnormalize=true\narchiveSource=true\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plan);
        file("plan.json", c.plan);
        const auto plan = decode_structured_input(c.plan, structured_byte_limit).value();
        // The converter gets the tag alone, the binary the tag with audio behind it, so equal
        // reports show that the audio does not enter the report.
        const LegacyPlanOutcome outcome = convert_legacy_tag(source, plan).value();
        const Outcome r = run({"legacy", "song.mp3", "plan.json"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, write_compact_json(outcome.report) + "\n");
        EXPECT_EQ(r.err, "");
    }
    // A string where a boolean belongs fails the run, whereas leaving the key out just leaves the
    // decision open with status 2.
    file("plan.json", R"({"version":4,"normalize":"yes"})");
    expect_failure(run({"legacy", "song.mp3", "plan.json"}), "Normalize must be a boolean");
}

TEST_F(Program, AFlaggedPrimaryFrameIsForTheLegacyRulesAlone) {
    file("song.mp3", legacy_fixture("v24-flagged-frames.id3") + mpeg_frames());
    expect_failure(run({"inspect", "song.mp3"}),
                   "Flagged editable ID3 frames are unsupported; original file was preserved");
    file("plan.json", R"({"version":4})");
    expect_failure(run({"compatibility", "song.mp3", "plan.json"}),
                   "Flagged editable ID3 frames are unsupported; original file was preserved");
    // Without a plan the tag is only reviewed, and the flagged frame does not stop that.
    EXPECT_EQ(run({"legacy", "song.mp3"}).status, 0);
    file("plan.json", R"({"version":4,"normalize":true,"archiveSource":false})");
    const Outcome r = run({"legacy", "song.mp3", "plan.json"});
    EXPECT_EQ(r.status, 0);
    const JsonValue report = json(r.out);
    EXPECT_EQ(report["target"]["fields"]["title"], "T\u00edtle");
    EXPECT_EQ(report["target"]["fields"]["artist"], "Artist \u00ff");
}

TEST_F(Program, APlanThatExpandsPastTheLimitStopsEarly) {
    // 40 KiB of QXT that would repeat a 16 KiB text into 128 MiB.
    std::string plan = "QXT profile=generic\n## [8192]{i,c=\"" + std::string(16384, 'x') + "\"}\n";
    // A row takes two bytes, so the plan itself stays small and only its expansion can reach the
    // limit.
    for (int row = 0; row < 8192; ++row) plan += "1\n";
    file("plan.qxt", plan);
    file("song.mp3", legacy_fixture("v22.id3") + mpeg_frames());
    expect_failure(run({"legacy", "song.mp3", "plan.qxt"}), "Decoded input exceeds byte limit");
}

}  // namespace
}  // namespace kelu::tagtool

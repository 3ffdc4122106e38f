// The program's command line through the binary: usage and format errors,
// the automation hand-off, where reports and errors go, and the exit status
// of every kind of ending.
#include "kelu/tagtool/cli.hpp"
#include "kelu/test_support/sanitizers.hpp"
#include "program.hpp"

namespace kelu::tagtool {
namespace {

using namespace test;
using namespace std::literals;

const std::string usage(usage_text());

TEST_F(Program, UsageErrorsComeBeforeAnyFileIsOpened) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"inspect"},
        {"id3v1"},
        {"Inspect", "missing.mp3"},
        {"ID3V1", "missing.mp3"},
        {"inspect", "missing.mp3", "extra"},
        {"compatibility", "missing.mp3"},
        {"id3v1", "missing.mp3", "missing.json", "extra"},
        {"legacy", "missing.mp3", "missing.json", "extra"},
        {"review", "missing.mp3"},
        // The second pair stays in the list and makes one argument too many.
        {"inspect", "missing.mp3", "--format", "json", "--format", "qxt"},
        // The automation layer looks only at the first argument.
        {"--format", "qxt", "capabilities"},
        {"\xFF", "missing.mp3"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        expect_failure(run(args), usage);
    }
}

TEST_F(Program, FormatErrorsComeBeforeUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {"inspect", "missing.mp3", "--format"},
        {"inspect", "missing.mp3", "--format", "JSON"},
        {"inspect", "missing.mp3", "--format", "xml"},
        {"--format", "qx\xFF"},
        {"--format"},
        {"bogus", "--format", "--format", "qxt"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        expect_failure(run(args), "--format requires json, qxt or auto");
    }
}

TEST_F(Program, TheFormatPairMayStandAnywhere) {
    file("song.mp3", "ID3\x04\x00\x00\x00\x00\x00\x0E"s + "TIT2\x00\x00\x00\x04\x00\x00\x03Hey"s +
                         mpeg_frames());
    const std::string json = "{\"title\":\"Hey\"}\n";
    const std::string qxt = "QXT profile=generic\ntitle=Hey\n\n";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"inspect", "song.mp3"}, json},
        {{"inspect", "song.mp3", "--format", "json"}, json},
        {{"inspect", "song.mp3", "--format", "qxt"}, qxt},
        {{"--format", "qxt", "inspect", "song.mp3"}, qxt},
        {{"inspect", "--format", "qxt", "song.mp3"}, qxt},
        // QXT is longer here, so auto gives JSON.
        {{"inspect", "song.mp3", "--format", "auto"}, json},
    };
    for (const auto& [args, out] : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(Program, AutomationCommandsAnswerAsTheTagTool) {
    Outcome r = run({"capabilities"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              R"({"schemaVersion":1,"tool":"KeluMarlix","version":"0.20.0","formats":["json",)"
              R"("qxt","auto"],"commands":["capabilities","data encode","data decode",)"
              R"("data stats","inspect","compatibility","id3v1","legacy"],)"
              R"("maximumBytes":67108864,"dataCommandsReadOnly":true,"mediaCommandsReadOnly":true})"
              "\n");
    EXPECT_EQ(r.err, "");

    r = run({"capabilities", "--format", "qxt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("QXT profile=generic\n")) << r.out;
    EXPECT_NE(r.out.find("tool=KeluMarlix"), std::string::npos) << r.out;

    file("doc.json", R"({"a":[1,2]})");
    r = run({"data", "encode", "doc.json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "QXT profile=generic\na[2]: 1,2\n");

    // Automation errors are its own JSON line, not the tag tool's form.
    r = run({"data", "decode"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              R"({"schemaVersion":1,"status":"error","message":"Usage: data encode|decode|stats )"
              R"(FILE|- [--format json|qxt|auto]"})"
              "\n");
}

TEST_F(Program, FileErrorsAreTheOperatingSystemsText) {
    ASSERT_EQ(::mkdir(path("folder.mp3").c_str(), 0700), 0);
    expect_failure(run({"inspect", "missing.mp3"}),
                   "open \"missing.mp3\": No such file or directory (os error 2)");
    expect_failure(run({"inspect", "folder.mp3"}),
                   "read \"folder.mp3\": Is a directory (os error 21)");
    expect_failure(run({"legacy", "folder.mp3"}),
                   "read \"folder.mp3\": Is a directory (os error 21)");
    expect_failure(run({"id3v1", "folder.mp3"}),
                   "read \"folder.mp3\": Is a directory (os error 21)");
    // Paths reach the file system as they are: a name that is not UTF-8.
    file("a\xFF.mp3", "no tag here");
    const Outcome r = run({"inspect", "a\xFF.mp3"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{}\n");
}

TEST_F(Program, AFullStandardOutputIsAnError) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    file("song.mp3", mpeg_frames());
    const int status = spawn_program(program, {"inspect", "song.mp3"}, scratch + "/files",
                                     "/dev/null", "/dev/full", scratch + "/stderr")
                           .status;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(read_whole(scratch + "/stderr"),
              "Kelu Marlix: write to standard output: No space left on device (os error 28)\n");
}

TEST_F(Program, AClosedStandardOutputIsAnErrorNotASignal) {
    file("song.mp3", mpeg_frames());
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);  // nobody reads
    const std::string out = "/dev/fd/" + std::to_string(fds[1]);
    const int status = spawn_program(program, {"inspect", "song.mp3"}, scratch + "/files",
                                     "/dev/null", out, scratch + "/stderr")
                           .status;
    ::close(fds[1]);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(read_whole(scratch + "/stderr"),
              "Kelu Marlix: write to standard output: Broken pipe (os error 32)\n");
}

TEST_F(Program, RunningOutOfMemoryIsOneErrorLineAndStatus1) {
    if (kelu::test::address_sanitized) GTEST_SKIP() << "address space limits break the sanitizer";
    // A 16 MiB tag of one frame, which the reader and the parser each hold:
    // far more than 20 MiB of address space allows, while the program itself
    // needs less than half of that. The shell sets the limit for it alone.
    const std::string frame_size = "\x07\x7F\x7F\x6C"s;  // 16 MiB less the two headers
    std::string tag = "ID3\x04\x00\x00\x08\x00\x00\x00PRIV"s + frame_size + "\x00\x00"s;
    tag.resize(10 + (16u << 20), '\0');
    file("big.mp3", tag);
    const int status =
        spawn_program("/bin/sh", {"-c", "ulimit -v 20480 && exec \"$0\" inspect big.mp3", program},
                      scratch + "/files", "/dev/null", scratch + "/stdout", scratch + "/stderr")
            .status;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(read_whole(scratch + "/stdout"), "");
    EXPECT_EQ(read_whole(scratch + "/stderr"), "Kelu Marlix: out of memory\n");
}

}  // namespace
}  // namespace kelu::tagtool

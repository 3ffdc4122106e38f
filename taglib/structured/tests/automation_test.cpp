/*
 * Checks the automation command layer end to end: each test gives run_automation an argument list,
 * a program description and in-memory streams, then compares exit status, standard output and
 * standard error, mostly byte for byte. The fixture makes a fresh temporary directory for input
 * files and removes it afterwards, and its run and expect_error helpers turn a call into one
 * comparable record. The cases go from choosing the command, through argument checks, reading,
 * decoding and rendering, to the failing write of a finished result. Expected texts are written
 * out in full, so a change in key order, spacing or wording of the output shows up here as a
 * failure.
 */
#include "kelu/automation.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <vector>

#include <gtest/gtest.h>

#include "kelu/json.hpp"

namespace kelu {
namespace {

// What one run left behind. The fields are filled by position in run, so their order must match
// the braces there. The default status of -1 is neither the 0 nor the 1 that the tests expect of a
// handled command.
struct Ran {
    bool handled = false;
    int status = -1;
    std::string out;
    std::string err;
};

// The error report as the commands write it.
std::string error_line(std::string_view message) {
    // The message goes through the JSON writer, so quotes and control characters in it are escaped
    // as in a real report; splicing it in raw would break on any message that quotes a file name.
    return R"({"schemaVersion":1,"status":"error","message":)" +
           write_compact_json(JsonValue(std::string(message))) + "}\n";
}

// The two programs as they describe themselves to the automation layer.
constexpr std::array<std::string_view, 4> indexer_commands = {"build", "watch", "search", "bench"};
constexpr ProgramDescription indexer{"kelu-indexer", "0.1.0", indexer_commands};
constexpr std::array<std::string_view, 4> tag_tool_commands = {"inspect", "compatibility", "id3v1",
                                                               "legacy"};
constexpr ProgramDescription tag_tool{"KeluMarlix", "0.20.0", tag_tool_commands};

// Compared byte for byte, with the closing line feed included. 67108864 is 64 * 1024 * 1024, the
// 64 MiB limit that the size tests below probe from both sides.
constexpr std::string_view indexer_capabilities =
    R"({"schemaVersion":1,"tool":"kelu-indexer","version":"0.1.0","formats":["json","qxt","auto"],)"
    R"("commands":["capabilities","data encode","data decode","data stats","build","watch",)"
    R"("search","bench"],"maximumBytes":67108864,"dataCommandsReadOnly":true,)"
    R"("mediaCommandsReadOnly":true})"
    "\n";

// The same document as above, key for key and in the same order, so the two constants must be
// changed together.
constexpr std::string_view indexer_capabilities_qxt =
    "QXT profile=generic\n"
    "schemaVersion=1\n"
    "tool=kelu-indexer\n"
    "version=0.1.0\n"
    "formats[3]: json,qxt,auto\n"
    "commands[8]: capabilities,data encode,data decode,data stats,build,watch,search,bench\n"
    "maximumBytes=67108864\n"
    "dataCommandsReadOnly=true\n"
    "mediaCommandsReadOnly=true\n";

// Each test gets its own instance, so neither the directory nor asked_for carries over from one
// test to the next.
class Automation : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place with a unique suffix, which is why the
        // pattern is a writable string and is copied to dir after the call has succeeded.
        std::string pattern = ::testing::TempDir() + "kelu-automation-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string file(const std::string& name, std::string_view bytes) const {
        const std::string path = dir + "/" + name;
        // The stream is a temporary, closed and flushed at the end of this statement, so the bytes
        // are on disk before the path is returned. Binary mode keeps line ends as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Runs the arguments with `input` as standard input.
    Ran run(const std::vector<std::string>& args, std::string input = "",
            const ProgramDescription& program = indexer) {
        std::ostringstream out, err;
        // The third member stands in for standard input. It notes the size bound it was called
        // with and hands the input over by move, so it can serve one read per run; the references
        // it captures live until run_automation has returned.
        const AutomationStreams streams{out, err,
                                        [&](std::size_t max_bytes) -> Result<std::string> {
                                            asked_for = max_bytes;
                                            return std::move(input);
                                        }};
        const AutomationOutcome outcome = run_automation(args, program, streams);
        return {outcome.handled, outcome.exit_status, out.str(), err.str()};
    }

    // Expects the command to fail with exactly this error report.
    void expect_error(const std::vector<std::string>& args, std::string_view message,
                      std::string input = "") {
        const Ran r = run(args, std::move(input));
        EXPECT_TRUE(r.handled) << ::testing::PrintToString(args);
        EXPECT_EQ(r.status, 1) << ::testing::PrintToString(args);
        // A failing command must leave standard output empty, so that a caller reading it gets no
        // partial result; the report goes to standard error alone.
        EXPECT_EQ(r.out, "") << ::testing::PrintToString(args);
        EXPECT_EQ(r.err, error_line(message)) << ::testing::PrintToString(args);
    }

    std::string dir;
    // The bound passed to the latest read of standard input. It stays at 0 as long as no run has
    // called the reader.
    std::size_t asked_for = 0;
};

TEST_F(Automation, LeavesEveryOtherFirstWordToTheProgram) {
    // Words are matched exactly: other case, a leading space or a trailing byte makes a different
    // word. Even build, which the indexer lists among its commands, is left alone, since that list
    // serves the description and does not make the layer run anything.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"Data", "decode", "-"},
        {"CAPABILITIES"},
        {"--format", "json"},
        {"build"},
        {"\xFF"},
        {""},
        {"data\xFF"},
        {" data"},
    };
    for (const auto& args : cases) {
        const Ran r = run(args);
        EXPECT_FALSE(r.handled) << ::testing::PrintToString(args);
        // Joining the two texts checks both at once: an unhandled command line must print nothing,
        // because the program itself still has to act on it.
        EXPECT_EQ(r.out + r.err, "") << ::testing::PrintToString(args);
    }
}

TEST_F(Automation, CapabilitiesDescribeTheProgram) {
    Ran r = run({"capabilities"});
    EXPECT_TRUE(r.handled);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, indexer_capabilities);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(run({"capabilities", "--format", "json"}).out, indexer_capabilities);

    // Same command, other description: name, version and the tail of the command list change,
    // while the formats, the limit and the four shared commands stay.
    r = run({"capabilities"}, "", tag_tool);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              R"({"schemaVersion":1,"tool":"KeluMarlix","version":"0.20.0","formats":["json",)"
              R"("qxt","auto"],"commands":["capabilities","data encode","data decode",)"
              R"("data stats","inspect","compatibility","id3v1","legacy"],)"
              R"("maximumBytes":67108864,"dataCommandsReadOnly":true,"mediaCommandsReadOnly":true})"
              "\n");
}

TEST_F(Automation, CapabilitiesListTheCommandsTheProgramGives) {
    // The name chooses nothing: the program's own list follows the four shared ones.
    constexpr std::array<std::string_view, 1> one = {"frobnicate"};
    const Ran r = run({"capabilities", "--format", "qxt"}, "", {"kelu-indexer", "9.9.9", one});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "QXT profile=generic\nschemaVersion=1\ntool=kelu-indexer\nversion=9.9.9\n"
              "formats[3]: json,qxt,auto\ncommands[5]: capabilities,data encode,data decode,"
              "data stats,frobnicate\nmaximumBytes=67108864\ndataCommandsReadOnly=true\n"
              "mediaCommandsReadOnly=true\n");
}

TEST_F(Automation, CapabilitiesInQxtAndAuto) {
    // The QXT text already ends with a line feed, so none is added.
    EXPECT_EQ(run({"capabilities", "--format", "qxt"}).out, indexer_capabilities_qxt);
    // 255 bytes as QXT against 274 as JSON.
    const Ran r = run({"capabilities", "--format", "auto"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, indexer_capabilities_qxt);
    EXPECT_EQ(run({"capabilities", "--format", "qxt"}, "", tag_tool).out,
              "QXT profile=generic\nschemaVersion=1\ntool=KeluMarlix\nversion=0.20.0\n"
              "formats[3]: json,qxt,auto\ncommands[8]: capabilities,data encode,data decode,"
              "data stats,inspect,compatibility,id3v1,legacy\nmaximumBytes=67108864\n"
              "dataCommandsReadOnly=true\nmediaCommandsReadOnly=true\n");
}

TEST_F(Automation, ArgumentErrorsAreReportedOnStandardError) {
    const std::string usage = "Usage: data encode|decode|stats FILE|- [--format json|qxt|auto]";
    const std::string format = "--format requires json, qxt or auto";
    const std::string only_format = "capabilities accepts only --format";
    // The cases also fix which fault wins. An action that is not UTF-8 gives the usage text even
    // beside a bad format, while the readable but unknown "convert" with format xml gives the
    // format text. In "--format --format json" the second word is taken as the value of the first,
    // hence the format text and not the one about extra arguments.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"data"}, usage},
        {{"data", "\xFF", "-"}, usage},
        {{"data", "\xFF", "--format", "xml"}, usage},
        {{"data", "convert", "-"}, usage},
        {{"data", "Encode", "-"}, usage},
        {{"data", "encode"}, usage},
        {{"data", "encode", "a", "b"}, usage},
        {{"data", "decode", "-", "--format", "json", "--format", "json"}, usage},
        {{"data", "stats", "--format", "json"}, usage},
        // The format is checked before the file is looked for.
        {{"data", "encode", "--format", "xml"}, format},
        {{"data", "convert", "--format", "xml"}, format},
        {{"data", "decode", "-", "--format"}, format},
        {{"data", "decode", "-", "--format", "JSON"}, format},
        {{"data", "decode", "-", "--format", "\xFF"}, format},
        {{"capabilities", "--format"}, format},
        {{"capabilities", "--format", "--format", "json"}, format},
        {{"capabilities", "--format", "json", "--format", "qxt"}, only_format},
        {{"capabilities", "extra"}, only_format},
        {{"capabilities", ""}, only_format},
    };
    for (const auto& c : cases) expect_error(c.args, c.message);
}

TEST_F(Automation, DecodeGivesCompactJsonFromFilesAndStandardInput) {
    const std::string json = file("in.json", "{ \"b\" : [1, -2, 2.5],\n  \"a\": \"x\" }\n");
    const std::string qxt = file("in.qxt", "QXT profile=generic\nb[3]: 1,-2,2.5\na=x\n");
    // All three inputs hold the same value, so one expected text serves them. The text for
    // standard input also has blank lines before the header and CRLF line ends, which must make no
    // difference. Member b stays ahead of a: the order of the input is kept, not sorted.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"data", "decode", json}, {"data", "decode", qxt}, {"data", "decode", "-"}}) {
        const Ran r = run(args, "\n\nQXT profile=generic\r\nb[3]: 1,-2,2.5\r\na=x\r\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "{\"b\":[1,-2,2.5],\"a\":\"x\"}\n");
        EXPECT_EQ(r.err, "");
    }
    // Of the three runs, the one given "-" reaches the reader, and it must pass on the layer's own
    // read bound.
    EXPECT_EQ(asked_for, automation_read_limit);
}

TEST_F(Automation, EncodeDefaultsToQxtAndDecodeToJson) {
    const std::string path = file("in.json", R"({"a":[1,2],"b":{"c":"x y"}})");
    const std::string qxt = "QXT profile=generic\na[2]: 1,2\n## b\n  c=x y\n";
    const std::string json = "{\"a\":[1,2],\"b\":{\"c\":\"x y\"}}\n";
    // Without --format, encode gives QXT and decode gives JSON, whatever the input was. With auto
    // the shorter text wins: this value takes 27 bytes as JSON and 43 as QXT, so JSON is chosen.
    // The last case feeds QXT to encode and expects the same text back.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"data", "encode", path}, qxt},
        {{"data", "encode", "--format", "json", path}, json},
        {{"data", "decode", path, "--format", "qxt"}, qxt},
        {{"data", "decode", path, "--format", "auto"}, json},
        {{"data", "encode", "-"}, qxt},
    };
    for (const auto& c : cases) {
        const Ran r = run(c.args, qxt);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.args);
    }
}

TEST_F(Automation, StatsCompareTheTwoRenderings) {
    // The sizes are those of the bare renderings: the 27 leaves out the line feed that decode
    // prints after JSON, while the 43 includes the one that ends the QXT text itself. In the
    // second case three 16-byte objects, two commas and two brackets make 52 bytes of JSON; the
    // repeated k lets QXT win with 41.
    const struct {
        std::string input;
        std::string out;
    } cases[] = {
        {R"({"a":[1,2],"b":{"c":"x y"}})",
         R"({"schemaVersion":1,"jsonBytes":27,"qxtBytes":43,"selected":"json"})"
         "\n"},
        {R"([{"id":1,"k":"v"},{"id":2,"k":"v"},{"id":3,"k":"v"}])",
         R"({"schemaVersion":1,"jsonBytes":52,"qxtBytes":41,"selected":"qxt"})"
         "\n"},
    };
    for (const auto& c : cases) {
        const Ran r = run({"data", "stats", "-"}, c.input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.input;
    }
    // Here --format sets the form of the report, not what is measured: the report comes out as QXT
    // although it names JSON, at 2 bytes against 27, as the selected rendering.
    EXPECT_EQ(run({"data", "stats", "-", "--format", "qxt"}, "[]").out,
              "QXT profile=generic\nschemaVersion=1\njsonBytes=2\nqxtBytes=27\nselected=json\n");
}

TEST_F(Automation, RenderingErrorsFailTheCommand) {
    // 2.0 would read back from QXT as the integer 2: stats needs QXT even for JSON output.
    expect_error({"data", "stats", "-", "--format", "json"}, "QXT output cannot round-trip exactly",
                 R"({"a":2.0})");
    expect_error({"data", "encode", "-"}, "QXT output cannot round-trip exactly", "[2.0]");
    // The same value succeeds with auto, because a QXT text that fails the read-back check is
    // dropped and the JSON is used instead.
    const Ran r = run({"data", "encode", "-", "--format", "auto"}, "[2.0]");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "[2.0]\n");
    // This is 2^64 - 1, the largest unsigned 64-bit integer. The encoder itself refuses it, so its
    // own message is reported in place of the general one about round trips.
    const Ran big = run({"data", "encode", "-"}, "[18446744073709551615]");
    EXPECT_EQ(big.status, 1);
    EXPECT_TRUE(big.err.find("out_of_range: integer 18446744073709551615") != std::string::npos)
        << big.err;
}

TEST_F(Automation, FileNamesAreUsedAsTheyStand) {
    // The bytes FF and FE occur in no UTF-8 text, so the file is found only if the name reaches
    // the system unconverted.
    const std::string path = file("in\xFF\xFE.json", "[1]");
    const Ran r = run({"data", "decode", path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[1]\n");
}

TEST_F(Automation, InputAndDecodingErrorsBecomeTheReportsMessage) {
    const Ran missing = run({"data", "decode", dir + "/missing.json"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, error_line("open \"" + dir +
                                      "/missing.json\": No such file or directory (os error 2)"));

    // A directory can be opened for reading on Linux and fails at the first read, so the message
    // starts with "read" where the missing file gave "open".
    const Ran directory = run({"data", "decode", dir});
    EXPECT_EQ(directory.err, error_line("read \"" + dir + "\": Is a directory (os error 21)"));

    expect_error({"data", "decode", "-"}, "invalid utf-8 sequence of 1 bytes from index 1",
                 "[\xC0]");
    expect_error({"data", "stats", "-"}, "Expected a complete generic QXT snapshot",
                 "QXT profile=generic delta=1\n");
    // The message keeps the reader's line and column, escaped as JSON text.
    const std::string broken = "[1,\n \"\t\"]";
    // The expected text is taken from the reader itself. On the second line the space is column 1,
    // the quote column 2 and the raw tab, not allowed inside a JSON string, column 3.
    const std::string message = read_json(broken).error().message;
    EXPECT_TRUE(message.ends_with(" at line 2 column 3")) << message;
    expect_error({"data", "decode", "-"}, message, broken);
}

// The report of a message that quotes the input is still JSON text, and the
// input is read to its last byte.
TEST_F(Automation, DecodingErrorsQuoteTheInputAsText) {
    using namespace std::string_literals;
    // C2 A0 is a no-break space. It is skipped when looking for a QXT header, but the JSON reader
    // gets the text from its first byte and does not accept it as white space.
    expect_error({"data", "decode", "-"},
                 "syntax error while parsing value - invalid literal; last read: '\xC2\xA0'"
                 " at line 1 column 1",
                 "\xC2\xA0{}");
    EXPECT_TRUE(read_json(run({"data", "decode", "-"}, "\xC2\xA0{}").err));
    // The s suffix keeps the bytes after the NUL; a plain literal would end there and test
    // nothing. The object takes 7 bytes, so the NUL is column 8.
    expect_error({"data", "decode", "-"},
                 "syntax error while parsing value - invalid literal; last read: '1}<U+0000>';"
                 " expected end of input at line 1 column 8",
                 "{\"a\":1}\0{\"b\":2} and more"s);
}

TEST_F(Automation, JsonNested129DeepIsRefusedWithItsPlace) {
    // The 129th opening bracket is the first one too deep, which gives column 129; 128 levels
    // still pass.
    const std::string deep = std::string(129, '[') + std::string(129, ']');
    expect_error({"data", "decode", "-"},
                 "nesting deeper than 128 arrays and objects at line 1 column 129", deep);
    const Ran r = run({"data", "decode", "-"}, std::string(128, '[') + std::string(128, ']'));
    EXPECT_EQ(r.status, 0) << r.err;
}

// A snapshot of exactly `size` bytes whose value is {}: the rest is a comment.
std::string empty_snapshot_of_size(std::size_t size) {
    // The header line and the comment opener take 22 bytes, so size must be at least that; a
    // smaller one would make resize cut into them.
    std::string text = "QXT profile=generic\n# ";
    text.resize(size, 'c');
    return text;
}

TEST_F(Automation, InputOfExactly64MiBIsAcceptedAndOneByteMoreRefused) {
    Ran r = run({"data", "decode", "-"}, empty_snapshot_of_size(67108864));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{}\n");

    // Over the limit wins over every other fault, here bytes that are not UTF-8.
    std::string over = empty_snapshot_of_size(67108865);
    // Overwriting the last byte keeps the size at one over the limit while adding a second fault,
    // which shows the order of the two checks.
    over.back() = '\xFF';
    expect_error({"data", "decode", "-"}, "Structured input exceeds byte limit", std::move(over));
}

TEST_F(Automation, ReadsNoMoreOfALongFileThanOneByteOverTheLimit) {
    // A sparse gigabyte: reading it whole would take far more memory and time.
    const std::string path = dir + "/large.json";
    // The file is extended without writing data, so it takes next to no disk space yet reports a
    // size of 2^30 bytes, sixteen times the limit.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
    ::close(fd);
    expect_error({"data", "stats", path}, "Structured input exceeds byte limit");
}

TEST_F(Automation, ExpansionBombIsRefused) {
    // 28 KiB of text that would repeat a 16 KiB constant into 96 MiB of JSON.
    std::string text = "QXT profile=generic\n## [6000]{i,c=\"" + std::string(16384, 'x') + "\"}\n";
    // 6000 rows times 16384 bytes is 98304000, past the limit of 67108864, while the text itself
    // is small enough to pass the check on input size.
    for (int row = 0; row < 6000; ++row) text += "7\n";
    expect_error({"data", "decode", file("bomb.qxt", text)}, "Decoded input exceeds byte limit");
}

// A stream buffer that refuses every write, as a closed or full output would.
class RefusingBuffer : public std::streambuf {
protected:
    // Both ways into the buffer must refuse: single characters arrive through overflow, as no put
    // area is set, and longer runs through xsputn.
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST_F(Automation, AFailedWriteOfTheResultIsAnError) {
    RefusingBuffer refusing;
    std::ostream out(&refusing);
    std::ostringstream err;
    // The reader can be null here because capabilities takes no input. With standard output
    // refusing, the report has to arrive on the error stream, and the status must be 1 although
    // the result itself was built.
    const AutomationOutcome outcome = run_automation(std::vector<std::string>{"capabilities"},
                                                     indexer, AutomationStreams{out, err, nullptr});
    EXPECT_TRUE(outcome.handled);
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_TRUE(err.str().starts_with(
        R"({"schemaVersion":1,"status":"error","message":"write to standard output)"))
        << err.str();
}

}  // namespace
}  // namespace kelu

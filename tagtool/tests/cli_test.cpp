// The command line's own rules, in the process: the format option, the usage
// rules, print_report and the exit status after a report.
#include "kelu/tagtool/cli.hpp"

#include <sstream>

#include "tail_builder.hpp"

namespace kelu::tagtool {
namespace {

using namespace test;
using Words = std::vector<std::string>;

// The same text is the error message of a refused command line, as the CommandLine test checks.
TEST(Usage, IsSixLinesWithoutAFinalLineFeed) {
    EXPECT_EQ(usage_text(),
              "Usage: kelu-marlix inspect <file.mp3>\n"
              "       kelu-marlix compatibility <file.mp3> <plan.json>\n"
              "       kelu-marlix id3v1 <file.mp3> [plan.json]\n"
              "       kelu-marlix legacy <file.mp3> [plan.json]\n"
              "Plans accept JSON/QXT; --format json|qxt|auto selects report output.\n"
              "Reviews are read-only; exit 2 means unresolved choices.");
}

// The word after the first --format is its value, whatever it looks like, so "--format --format
// json" is an error. Later --format words stay in the list, even one with no value. Spellings such
// as "--format=json" or "--Format" are not the option: they stay too, and the format is json by
// default.
TEST(FormatOption, OnlyTheFirstCountsAndIsTakenOut) {
    const struct {
        Words args;
        std::string format;  // or the error
        Words rest;
    } cases[] = {
        {{"inspect", "a.mp3"}, "json", {"inspect", "a.mp3"}},
        {{"inspect", "a.mp3", "--format", "qxt"}, "qxt", {"inspect", "a.mp3"}},
        {{"--format", "auto", "inspect", "a.mp3"}, "auto", {"inspect", "a.mp3"}},
        {{"inspect", "--format", "json", "a.mp3"}, "json", {"inspect", "a.mp3"}},
        {{"inspect", "a", "--format", "json", "--format", "qxt"},
         "json",
         {"inspect", "a", "--format", "qxt"}},
        {{"inspect", "a", "--format", "json", "--format"}, "json", {"inspect", "a", "--format"}},
        {{"inspect", "a", "--format", "JSON"}, "--format requires json, qxt or auto", {}},
        {{"inspect", "a", "--format"}, "--format requires json, qxt or auto", {}},
        {{"--format", "--format", "json"}, "--format requires json, qxt or auto", {}},
        {{"--format", "json\xFF"}, "--format requires json, qxt or auto", {}},
        {{"--format", ""}, "--format requires json, qxt or auto", {}},
        {{"--format=json", "inspect"}, "json", {"--format=json", "inspect"}},
        {{"--Format", "qxt"}, "json", {"--Format", "qxt"}},
    };
    for (const auto& c : cases) {
        // The option is removed from the list in place, so each row works on a copy.
        Words args = c.args;
        const auto format = take_format_option(args);
        // The error has to be tested first, because a failed result holds no format to read.
        const std::string shown = !format                             ? format.error().message
                                  : *format == StructuredFormat::Json ? "json"
                                  : *format == StructuredFormat::Qxt  ? "qxt"
                                                                      : "auto";
        EXPECT_EQ(shown, c.format) << ::testing::PrintToString(c.args);
        // The error rows leave `rest` empty as a filler; nothing is checked about the words after
        // a failure.
        if (format) {
            EXPECT_EQ(args, c.rest) << ::testing::PrintToString(c.args);
        }
    }
}

// Command names match exactly, so another case or a trailing space is refused. Inspect takes no
// plan, compatibility requires one, and id3v1 and legacy accept one or none. A lone "-" is handed
// on as the plan operand unchanged.
TEST(CommandLine, TakesExactlyEachCommandsOperands) {
    const struct {
        Words args;
        bool accepted;
        std::optional<std::string> plan = std::nullopt;
    } cases[] = {
        {{}, false},
        {{"inspect"}, false},
        {{"inspect", "a"}, true},
        {{"inspect", "a", "b"}, false},
        {{"compatibility", "a"}, false},
        {{"compatibility", "a", "p"}, true, "p"},
        {{"compatibility", "a", "p", "x"}, false},
        {{"id3v1", "a"}, true},
        {{"id3v1", "a", "-"}, true, "-"},
        {{"id3v1", "a", "p", "x"}, false},
        {{"legacy", "a"}, true},
        {{"legacy", "a", "p"}, true, "p"},
        {{"legacy", "a", "p", "x"}, false},
        {{"Inspect", "a"}, false},
        {{"ID3V1", "a"}, false},
        {{"inspect ", "a"}, false},
        {{"capabilities", "a"}, false},
        {{"a", "inspect"}, false},
    };
    for (const auto& c : cases) {
        const auto line = parse_command_line(c.args);
        EXPECT_EQ(line.has_value(), c.accepted) << ::testing::PrintToString(c.args);
        if (!line) {
            EXPECT_EQ(line.error().message, usage_text());
        } else {
            // Accepted rows have at least two words, so the file operand is there to index.
            EXPECT_EQ(line->file, c.args[1]);
            EXPECT_EQ(line->plan, c.plan);
        }
    }
}

// The QXT rendering already ends with a line feed, so the added one leaves a blank line at the
// end. Auto gives the same output as JSON for this report.
TEST(PrintReport, WritesTheRenderingThenALineFeed) {
    const JsonValue report = json(R"({"title":"Song","n":[1,2]})");
    const struct {
        StructuredFormat format;
        std::string text;
    } cases[] = {
        {StructuredFormat::Json, "{\"title\":\"Song\",\"n\":[1,2]}\n"},
        {StructuredFormat::Qxt, "QXT profile=generic\ntitle=Song\nn[2]: 1,2\n\n"},
        {StructuredFormat::Auto, "{\"title\":\"Song\",\"n\":[1,2]}\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        ASSERT_TRUE(print_report(report, c.format, out));
        EXPECT_EQ(out.str(), c.text);
    }

    std::ostringstream out;
    // 1.0 is a value QXT refuses here. The stream must stay empty after the failure, so the
    // rendering has to succeed before the first byte is written.
    const Status refused = print_report(json(R"({"a":1.0})"), StructuredFormat::Qxt, out);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "QXT output cannot round-trip exactly");
    EXPECT_EQ(out.str(), "");
}

// Inspect gives 0 even when the report says it is not ready. For the other commands a `ready` that
// is present must be the boolean true; 1, "true", 0 and null all give 2. A missing `ready` counts
// as unresolved for compatibility, but as success for id3v1 and legacy.
TEST(ExitStatus, TwoOnlyForUnresolvedChoices) {
    const struct {
        Command command;
        std::string report;
        int status;
    } cases[] = {
        {Command::Inspect, R"({"ready":false})", 0},
        {Command::Compatibility, R"({"ready":true})", 0},
        {Command::Compatibility, R"({"ready":false})", 2},
        {Command::Compatibility, R"({})", 2},
        {Command::Compatibility, R"({"ready":1})", 2},
        {Command::Compatibility, R"({"ready":"true"})", 2},
        {Command::Id3v1, R"({})", 0},
        {Command::Id3v1, R"({"ready":true})", 0},
        {Command::Id3v1, R"({"ready":false})", 2},
        {Command::Id3v1, R"({"ready":null})", 2},
        {Command::Legacy, R"({"ok":true})", 0},
        {Command::Legacy, R"({"ready":0})", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exit_status_after_report(c.command, json(c.report)), c.status) << c.report;
    }
}

}  // namespace
}  // namespace kelu::tagtool

/*
 * Turns the program's arguments into one report on the output stream and an exit status. The
 * automation layer sees the arguments first and may handle them itself; otherwise the format
 * option is taken out, the remaining words become a command line, the command runs and its report
 * is printed. Each of these steps gives a result, and the first failure skips the rest, goes to
 * the error stream and ends with status 1.
 */
#include "kelu/tagtool/cli.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "kelu/automation.hpp"
#include "kelu/platform/process.hpp"
#include "kelu/text.hpp"

namespace kelu::tagtool {
namespace {

struct CommandWord {
    std::string_view word;
    Command command;
    std::size_t min_operands;
    std::size_t max_operands;
};

// The counts leave out the command word itself: the file is the first operand, a plan the second.
constexpr std::array<CommandWord, 4> command_words = {{
    {"inspect", Command::Inspect, 1, 1},
    {"compatibility", Command::Compatibility, 2, 2},
    {"id3v1", Command::Id3v1, 1, 2},
    {"legacy", Command::Legacy, 1, 2},
}};

std::optional<StructuredFormat> format_named(std::string_view word) {
    if (word == "json") return StructuredFormat::Json;
    if (word == "qxt") return StructuredFormat::Qxt;
    if (word == "auto") return StructuredFormat::Auto;
    return std::nullopt;
}

void write_error(std::ostream& err, std::string_view message) {
    err << error_prefix << message << '\n' << std::flush;
}

}  // namespace

std::string_view usage_text() {
    return "Usage: kelu-marlix inspect <file.mp3>\n"
           "       kelu-marlix compatibility <file.mp3> <plan.json>\n"
           "       kelu-marlix id3v1 <file.mp3> [plan.json]\n"
           "       kelu-marlix legacy <file.mp3> [plan.json]\n"
           "Plans accept JSON/QXT; --format json|qxt|auto selects report output.\n"
           "Reviews are read-only; exit 2 means unresolved choices.";
}

// Must run before parse_command_line, which counts every word left in the list as an operand. Only
// the first "--format" goes: inspect a.mp3 --format json --format qxt keeps three operands, so
// inspect answers with the usage text.
Result<StructuredFormat> take_format_option(std::vector<std::string>& args) {
    const auto flag = std::find(args.begin(), args.end(), "--format");
    if (flag == args.end()) return StructuredFormat::Json;
    // A value that is not UTF-8 can never equal one of the three words.
    const auto format = flag + 1 == args.end() ? std::nullopt : format_named(*(flag + 1));
    if (!format) return fail("--format requires json, qxt or auto");
    args.erase(flag, flag + 2);
    return *format;
}

Result<CommandLine> parse_command_line(std::vector<std::string> args) {
    const auto usage = [] { return fail(std::string(usage_text())); };
    // Every command needs at least one operand, so this check also covers args[0] and args[1]
    // below.
    if (args.size() < 2) return usage();
    const auto found = std::find_if(command_words.begin(), command_words.end(),
                                    [&args](const CommandWord& c) { return c.word == args[0]; });
    if (found == command_words.end()) return usage();
    const std::size_t operands = args.size() - 1;
    if (operands < found->min_operands || operands > found->max_operands) return usage();

    CommandLine line;
    line.command = found->command;
    line.file = std::move(args[1]);
    // Two operands get this far only for commands that allow them, so inspect never carries a
    // plan.
    if (operands == 2) line.plan = std::move(args[2]);
    return line;
}

Status print_report(const JsonValue& report, StructuredFormat format, std::ostream& out) {
    KELU_TRY_ASSIGN(const std::string text, render_structured_output(report, format));
    return write_locked(out, {text, "\n"});
}

int tag_tool_main(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const AutomationStreams streams{out, err, read_standard_input_up_to};
    if (const AutomationOutcome automation = run_automation(args, tag_tool_program, streams);
        automation.handled)
        return automation.exit_status;

    std::vector<std::string> words(args.begin(), args.end());
    const auto run = [&]() -> Result<int> {
        KELU_TRY_ASSIGN(const StructuredFormat format, take_format_option(words));
        KELU_TRY_ASSIGN(CommandLine line, parse_command_line(std::move(words)));
        line.format = format;
        KELU_TRY_ASSIGN(const JsonValue report, run_command(line));
        KELU_TRY(print_report(report, line.format, out));
        // Worked out after printing, so a report with open choices is shown in full before the
        // status becomes 2.
        return exit_status_after_report(line.command, report);
    };
    const Result<int> status = run();
    if (!status) {
        write_error(err, status.error().message);
        return 1;
    }
    return *status;
}

}  // namespace kelu::tagtool

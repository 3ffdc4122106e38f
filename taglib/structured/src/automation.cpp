/*
 * Answers command lines that start with "capabilities" or "data" and turns the outcome into text
 * and an exit status. run_automation hands other arguments back unhandled and passes these to
 * run_command, which takes out the subcommand and --format, checks the words that remain and picks
 * a report or a conversion. For data, run_data_command reads the bytes, decodes them into one
 * value and renders it, or renders it twice to measure it for stats. Failures travel up as results
 * to run_automation, which writes them as a JSON object to the error stream.
 */
#include "kelu/automation.hpp"

#include <algorithm>
#include <array>
#include <iostream>
#include <optional>
#include <vector>

#include "kelu/json_release.hpp"
#include "kelu/platform/files.hpp"
#include "kelu/platform/process.hpp"
#include "kelu/structured_io.hpp"

namespace kelu {
namespace {

constexpr std::string_view data_usage =
    "Usage: data encode|decode|stats FILE|- [--format json|qxt|auto]";

using Words = std::vector<std::string_view>;

// Accepts exactly these lower-case words; the empty result lets the caller tell a wrong word from
// a chosen format.
std::optional<StructuredFormat> parse_format(std::string_view word) {
    if (word == "json") return StructuredFormat::Json;
    if (word == "qxt") return StructuredFormat::Qxt;
    if (word == "auto") return StructuredFormat::Auto;
    return std::nullopt;
}

JsonValue text_list(std::initializer_list<std::string_view> texts) {
    // Made an array explicitly, so that an empty list of texts would still be written as [] and
    // not as null.
    JsonValue list(JsonValue::value_t::array);
    for (const std::string_view text : texts) list.push_back(std::string(text));
    return list;
}

JsonValue capability_report(const ProgramDescription& program) {
    JsonValue commands = text_list({"capabilities", "data encode", "data decode", "data stats"});
    for (const std::string_view command : program.commands)
        commands.push_back(std::string(command));

    JsonValue report(JsonValue::value_t::object);
    report["schemaVersion"] = std::uint64_t{1};
    report["tool"] = std::string(program.tool_name);
    report["version"] = std::string(program.tool_version);
    report["formats"] = text_list({"json", "qxt", "auto"});
    report["commands"] = std::move(commands);
    report["maximumBytes"] = std::uint64_t{structured_byte_limit};
    report["dataCommandsReadOnly"] = true;
    report["mediaCommandsReadOnly"] = true;
    return report;
}

JsonValue stats_report(std::size_t json_bytes, std::size_t qxt_bytes) {
    JsonValue report(JsonValue::value_t::object);
    report["schemaVersion"] = std::uint64_t{1};
    report["jsonBytes"] = std::uint64_t{json_bytes};
    report["qxtBytes"] = std::uint64_t{qxt_bytes};
    // A tie goes to JSON, in line with the automatic format, which takes QXT only when it is
    // strictly shorter: 90 against 100 selects qxt, 100 against 100 selects json.
    report["selected"] = qxt_bytes < json_bytes ? "qxt" : "json";
    return report;
}

// The length of a rendering; the text itself is not kept.
template <class Value>
Result<std::size_t> rendered_size(Value&& value, StructuredFormat format) {
    // Forwarding keeps the caller's choice: a moved value reaches the overload that may let go of
    // it early, a plain one is only read and can be used again.
    auto text = render_structured_output(std::forward<Value>(value), format);
    if (!text) return std::unexpected(std::move(text.error()));
    return text->size();
}

Result<std::string> read_input(std::string_view source, const AutomationStreams& streams) {
    if (source == "-") {
        // An empty function object falls back to the process's own standard input.
        return streams.read_standard_input ? streams.read_standard_input(automation_read_limit)
                                           : read_standard_input_up_to(automation_read_limit);
    }
    return read_file_up_to(std::string(source), automation_read_limit);
}

Result<std::string> run_data_command(std::string_view subcommand, std::string_view source,
                                     StructuredFormat format, const AutomationStreams& streams) {
    auto bytes = read_input(source, streams);
    if (!bytes) return std::unexpected(bytes.error());
    // Each step hands on what it was given, so that the input, its value and
    // the output are let go of as soon as the next is made.
    auto value = take_structured_input(std::move(*bytes), structured_byte_limit);
    if (!value) return fail(std::move(value.error().message));
    // Whatever ends the command, even memory running out, the value goes
    // without taking more memory.
    const ReleaseOnExit release(*value);

    if (subcommand != "stats") return render_structured_output(std::move(*value), format);
    // The first measurement must leave the value intact, because the second one still needs it;
    // only that last use may move it away.
    const auto json_bytes = rendered_size(*value, StructuredFormat::Json);
    if (!json_bytes) return std::unexpected(json_bytes.error());
    const auto qxt_bytes = rendered_size(std::move(*value), StructuredFormat::Qxt);
    // A value that QXT cannot carry exactly makes the whole stats command fail, instead of giving
    // a report with one size.
    if (!qxt_bytes) return std::unexpected(qxt_bytes.error());
    // The chosen format applies to the report itself, not to the two measurements.
    return render_structured_output(stats_report(*json_bytes, *qxt_bytes), format);
}

// The result text of a command the automation layer has taken, or its error.
Result<std::string> run_command(std::span<const std::string> args,
                                const ProgramDescription& program,
                                const AutomationStreams& streams) {
    // Relies on run_automation having checked that there is at least one argument.
    const bool data = args.front() == "data";
    // The words are views into the arguments, which must therefore outlive them; removing words
    // here leaves the arguments untouched.
    Words words(args.begin() + 1, args.end());

    std::string_view subcommand;
    StructuredFormat format = StructuredFormat::Json;
    if (data) {
        // The subcommand is taken by position before options are looked for, so "data --format qxt
        // encode FILE" treats "--format" as the subcommand and ends with the usage text.
        if (words.empty() || !is_valid_utf8(words.front())) return fail(std::string(data_usage));
        subcommand = words.front();
        words.erase(words.begin());
        // Only a default: encode gives QXT and the others JSON, unless the --format handled below
        // overrides it.
        if (subcommand == "encode") format = StructuredFormat::Qxt;
    }

    // Only the first --format is an option; a later one is a word like any other.
    if (const auto flag = std::find(words.begin(), words.end(), "--format"); flag != words.end()) {
        // Checks that a word follows before looking at it, so a trailing --format gives the same
        // error as an unknown format.
        const auto chosen = flag + 1 == words.end() ? std::nullopt : parse_format(*(flag + 1));
        if (!chosen) return fail("--format requires json, qxt or auto");
        format = *chosen;
        // Removes the option together with its value, so that the counts below see only operands.
        words.erase(flag, flag + 2);
    }

    if (!data) {
        if (!words.empty()) return fail("capabilities accepts only --format");
        return render_structured_output(capability_report(program), format);
    }
    static constexpr std::array<std::string_view, 3> subcommands = {"encode", "decode", "stats"};
    // Exactly one operand may be left, the input. An unknown subcommand is refused here too,
    // before the input is opened or read.
    if (words.size() != 1 ||
        std::find(subcommands.begin(), subcommands.end(), subcommand) == subcommands.end())
        return fail(std::string(data_usage));
    return run_data_command(subcommand, words.front(), format, streams);
}

}  // namespace

bool is_automation_command(std::string_view first_argument) {
    // Exact comparison: a word that is not UTF-8 can never equal either name.
    return first_argument == "data" || first_argument == "capabilities";
}

void write_automation_error(std::ostream& err, std::string_view message) {
    JsonValue report(JsonValue::value_t::object);
    report["schemaVersion"] = std::uint64_t{1};
    report["status"] = "error";
    report["message"] = std::string(message);
    err << write_compact_json(report) << '\n' << std::flush;
}

AutomationOutcome run_automation(std::span<const std::string> args,
                                 const ProgramDescription& program,
                                 const AutomationStreams& streams) {
    // The default outcome is not handled with status 0, which lets the program go on to its own
    // commands.
    if (args.empty() || !is_automation_command(args.front())) return {};

    const auto result = run_command(args, program, streams);
    if (!result) {
        write_automation_error(streams.err, result.error().message);
        return {true, 1};
    }
    // Adds a line feed only if the text does not already end with one, so the output does not gain
    // an empty line.
    const std::string_view ending = result->ends_with('\n') ? "" : "\n";
    // A result that could not be written counts as a failure of the command: the reason goes to
    // the error stream and the status is 1, even though the conversion itself succeeded.
    if (auto written = write_locked(streams.out, {*result, ending}); !written) {
        write_automation_error(streams.err, written.error().message);
        return {true, 1};
    }
    return {true, 0};
}

AutomationOutcome run_automation(std::span<const std::string> args,
                                 const ProgramDescription& program) {
    const AutomationStreams streams{std::cout, std::cerr, read_standard_input_up_to};
    return run_automation(args, program, streams);
}

}  // namespace kelu

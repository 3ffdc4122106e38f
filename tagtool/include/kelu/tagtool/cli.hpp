// The kelu-marlix command line: the automation hand-off, the --format option,
// the usage rules, printing a report and the exit status.
//
//   kelu-marlix inspect <file.mp3>
//   kelu-marlix compatibility <file.mp3> <plan.json>
//   kelu-marlix id3v1 <file.mp3> [plan.json]
//   kelu-marlix legacy <file.mp3> [plan.json]
//
// plus "--format json|qxt|auto" anywhere. Exit status: 0 success, 1 any error
// (written as "Kelu Marlix: " and the message on standard error, with nothing
// on standard output), 2 a report whose choices remain unresolved.
#pragma once

#include <array>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/automation.hpp"
#include "kelu/json.hpp"
#include "kelu/result.hpp"
#include "kelu/structured_io.hpp"
#include "kelu/tagtool/commands.hpp"

namespace kelu::tagtool {

inline constexpr std::string_view tool_name = "KeluMarlix";
inline constexpr std::string_view tool_version = "0.20.0";
// The tool's own commands, which its capability report lists after the
// automation layer's.
inline constexpr std::array<std::string_view, 4> command_names = {"inspect", "compatibility",
                                                                  "id3v1", "legacy"};
inline constexpr ProgramDescription tag_tool_program{tool_name, tool_version, command_names};
inline constexpr std::string_view error_prefix = "Kelu Marlix: ";

// Six lines without a line feed after the last.
std::string_view usage_text();

// Takes the first "--format" and the word after it out of the arguments;
// a later "--format" stays an ordinary word. json when there is none. Error:
// "--format requires json, qxt or auto" when the value is missing or not
// exactly one of the three words.
Result<StructuredFormat> take_format_option(std::vector<std::string>& args);

// The command line after the format option is taken: the command word, then
// exactly its operands; anything else fails with the usage text.
Result<CommandLine> parse_command_line(std::vector<std::string> args);

// Renders the report whole, then writes it and one line feed (a second write,
// also after QXT text that ends in one) under the standard output lock. A
// rendering or write error is the result.
Status print_report(const JsonValue& report, StructuredFormat format, std::ostream& out);

// The whole program over the arguments after the program path, as the
// operating system gave them: the automation commands (capabilities, data)
// first, then the tag tool's own. Returns the exit status.
int tag_tool_main(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace kelu::tagtool

// The automation commands both programs answer before their own: capabilities
// (what the program is and can do) and data encode|decode|stats (conversion
// between JSON and QXT text). Both are read-only.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "kelu/result.hpp"

namespace kelu {

// What a program tells the automation layer about itself for the capability
// report: its tool name and version, and its own commands, which the report
// lists after the automation layer's four. The layer knows no program by name.
struct ProgramDescription {
    std::string_view tool_name;
    std::string_view tool_version;
    std::span<const std::string_view> commands;
};

// Whether the automation layer took the arguments and, when it did, the exit
// status to end the process with (0 success, 1 error).
struct AutomationOutcome {
    bool handled = false;
    int exit_status = 0;
};

// Where the commands read and write: the result goes to out, an error report
// to err, and the FILE word "-" reads standard input through
// read_standard_input (given the most bytes it may read).
struct AutomationStreams {
    std::ostream& out;
    std::ostream& err;
    std::function<Result<std::string>(std::size_t max_bytes)> read_standard_input;
};

// At most this many bytes of a data command's input are read, from standard
// input or a file alike: one more than the input limit, so that a longer
// input is still seen to be too long. A FILE is opened without waiting and
// read only when it is a regular file; a pipe is given as standard input.
inline constexpr std::size_t automation_read_limit = 67108865;

// Whether the automation layer takes arguments whose first is this word:
// exactly "capabilities" or "data".
bool is_automation_command(std::string_view first_argument);

// Takes the arguments after the program path, as the operating system gave
// them (they need not be UTF-8), when the first is an automation command;
// otherwise returns not handled and writes nothing. The program describes
// itself in the capability report.
AutomationOutcome run_automation(std::span<const std::string> args,
                                 const ProgramDescription& program,
                                 const AutomationStreams& streams);

// The same over the process's standard input, output and error.
AutomationOutcome run_automation(std::span<const std::string> args,
                                 const ProgramDescription& program);

// The error report of the automation commands: one compact JSON object and a
// line feed, written and flushed.
void write_automation_error(std::ostream& err, std::string_view message);

}  // namespace kelu

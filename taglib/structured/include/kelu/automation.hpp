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

// At most this many bytes of a data command's input are read: one more than
// the input limit, so that a longer input is still seen to be too long.
inline constexpr std::size_t automation_read_limit = 67108865;

// Takes the arguments after the program path, as the operating system gave
// them (they need not be UTF-8), when the first is exactly "capabilities" or
// "data"; otherwise returns not handled and writes nothing. tool_name and
// tool_version describe the program in the capability report; the tool name
// "kelu-indexer" lists the indexer's own commands, any other the tag tool's.
AutomationOutcome run_automation(std::span<const std::string> args, std::string_view tool_name,
                                 std::string_view tool_version, const AutomationStreams& streams);

// The same over the process's standard input, output and error.
AutomationOutcome run_automation(std::span<const std::string> args, std::string_view tool_name,
                                 std::string_view tool_version);

}  // namespace kelu

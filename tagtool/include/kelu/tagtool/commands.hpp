// The tag tool's four commands: each reads its audio input and plan within
// their bounds and runs one review or conversion. None writes the audio file
// or the plan.
#pragma once

#include <optional>
#include <string>

#include "kelu/json.hpp"
#include "kelu/result.hpp"
#include "kelu/structured_io.hpp"

namespace kelu::tagtool {

enum class Command { Inspect, Compatibility, Id3v1, Legacy };

// A command line the usage rules accept.
struct CommandLine {
    Command command = Command::Inspect;
    std::string file;                 // as the operating system gave it
    std::optional<std::string> plan;  // always for compatibility
    StructuredFormat format = StructuredFormat::Json;
};

// The report of the command. The audio file is read before the plan is
// opened, so an unreadable audio file is reported even when the plan is bad
// too; id3v1 closes the audio file first.
Result<JsonValue> run_command(const CommandLine& line);

// The exit status after the report is printed: 2 when choices remain
// unresolved (compatibility: "ready" is not true; id3v1 and legacy: there
// is a "ready" that is not true), else 0.
int exit_status_after_report(Command command, const JsonValue& report);

}  // namespace kelu::tagtool

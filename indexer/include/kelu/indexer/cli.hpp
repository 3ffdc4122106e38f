// The kelu-indexer command line: the option rule, the usage text, the build
// line and dispatch to the four commands, whose results it prints and whose
// errors it writes as error_report (error_report.hpp) words them.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/indexer/build.hpp"
#include "kelu/result.hpp"

namespace kelu::indexer {

// Options are looked up in the whole word list, each by itself: a pair (word i,
// word i+1) whose first word is the option name is an occurrence with the
// second word as its value, whatever that is.

// The value of the first occurrence; an option that stands last has no value.
std::optional<std::string> option_value(std::span<const std::string> words, std::string_view name);

// The values of every occurrence, in order.
std::vector<std::string> option_values(std::span<const std::string> words, std::string_view name);

// An optional "+" and one or more ASCII digits whose value fits 64 bits.
std::optional<std::uint64_t> parse_interval_seconds(std::string_view text);
// The same rule for 32 bits.
std::optional<std::uint32_t> parse_distance(std::string_view text);

std::string_view usage_text();

// {"name":"kelu_indexer_build","tracks":...,"ok":true} and a line feed.
std::string build_line(const BuildStats& stats);

// Reports a failure that escaped a command (running out of memory, say) the
// way the command reports its errors: the automation layer's JSON error line
// when the first argument after the program path is one of its commands, else
// the "Error: " line of error_report (error_report.hpp).
void report_escaped_failure(std::string_view first_argument, std::string_view message,
                            std::ostream& err);

// The whole program: the raw argument words (program path first, as the
// operating system gave them) in, the exit status out: 0 after success, 1 after
// an error, 2 after a usage error, the automation command's own status when
// that layer takes the arguments.
int indexer_main(const std::vector<std::string>& raw_words, std::ostream& out, std::ostream& err);

}  // namespace kelu::indexer

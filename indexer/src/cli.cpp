/*
 * Turns the command line into one of four commands, and the command's outcome into an exit status.
 * The automation layer gets the first look; then the words must be valid UTF-8 and name a known
 * command, and only then is an option read. Word 0 is the program's name and word 1 the command
 * throughout. Results go to out and errors to err; the status is 0 for success, 1 for a failure
 * and 2 for a usage error, unless the automation layer set its own.
 */
#include "kelu/indexer/cli.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "kelu/indexer/automation_handoff.hpp"
#include "kelu/indexer/bench.hpp"
#include "kelu/indexer/error_report.hpp"
#include "kelu/indexer/index_files.hpp"
#include "kelu/indexer/program_description.hpp"
#include "kelu/indexer/search.hpp"
#include "kelu/indexer/watch.hpp"
#include "kelu/text.hpp"

namespace kelu::indexer {
namespace {

constexpr std::uint64_t default_interval_seconds = 300;
constexpr std::uint32_t default_distance = 2;

// Takes the whole text or nothing: "+7" gives 7, while an empty text, "+", "-1", "7s" and " 7"
// give none.
template <class Number>
std::optional<Number> parse_decimal(std::string_view text) {
    // std::from_chars accepts no leading plus, so one is dropped here; a second one fails the
    // digit check.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    Number value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for the type ends here as none and is never wrapped: 4294967296 does not
    // fit 32 bits.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

Status run_build(std::span<const std::string> words, std::ostream& out) {
    // An empty list is not caught here but refused by build_index, so a missing --out is reported
    // first.
    const std::vector<std::string> roots = option_values(words, "--media-root");
    const auto index_dir = option_value(words, "--out");
    if (!index_dir) return fail("--out is required");
    KELU_TRY_ASSIGN(const BuildStats stats, build_index(roots, *index_dir));
    out << build_line(stats);
    return {};
}

Status run_watch(std::span<const std::string> words, std::ostream& out, std::ostream& err) {
    const std::vector<std::string> roots = option_values(words, "--media-root");
    const auto index_root = option_value(words, "--out");
    if (!index_root) return fail("--out is required");
    const auto interval_text = option_value(words, "--interval-seconds");
    // A missing interval and one that does not parse both give the default of 300 without a
    // message; 0 parses and is passed on as it is.
    const std::uint64_t interval =
        interval_text ? parse_interval_seconds(*interval_text).value_or(default_interval_seconds)
                      : default_interval_seconds;
    return watch_loop(roots, *index_root, interval, out, err);
}

Status run_search_command(std::span<const std::string> words, std::ostream& out) {
    const auto index = option_value(words, "--index");
    if (!index) return fail("--index is required");
    const auto query = option_value(words, "--query");
    if (!query) return fail("--query is required");
    const auto distance_text = option_value(words, "--distance");
    // value_or looks at whether a number was parsed, not at its value, so "--distance 0" stays 0,
    // while "--distance x" becomes 2.
    const std::uint32_t distance = distance_text
                                       ? parse_distance(*distance_text).value_or(default_distance)
                                       : default_distance;
    return run_search(*index, *query, distance, out);
}

Status run_bench_command(std::span<const std::string> words, std::ostream& out) {
    const auto root = option_value(words, "--media-root");
    if (!root) return fail("--media-root is required");
    return run_bench(*root, out);
}

// Arguments must be text; the first that is not is named, with its position.
std::optional<std::string> invalid_argument_report(const std::vector<std::string>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!is_valid_utf8(words[i])) {
            // Positions count the program's name as 0, so the command is argument 1. The word is
            // made lossy UTF-8 first, so that the report can show it as text.
            return "Error: argument " + std::to_string(i) +
                   " is not valid UTF-8: " + quote_diagnostic(lossy_utf8(words[i])) + "\n";
        }
    }
    return std::nullopt;
}

}  // namespace

// The first occurrence wins, and its value is the next word whatever it looks like. A name that is
// the last word has no value and counts as absent.
std::optional<std::string> option_value(std::span<const std::string> words, std::string_view name) {
    // Written as i + 1 < size because size - 1 would wrap round on an empty span.
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == name) return words[i + 1];
    }
    return std::nullopt;
}

// Keeps command-line order and repeated values; the list is empty when the name does not occur.
std::vector<std::string> option_values(std::span<const std::string> words, std::string_view name) {
    std::vector<std::string> values;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == name) values.push_back(words[i + 1]);
    }
    return values;
}

std::optional<std::uint64_t> parse_interval_seconds(std::string_view text) {
    return parse_decimal<std::uint64_t>(text);
}

std::optional<std::uint32_t> parse_distance(std::string_view text) {
    return parse_decimal<std::uint32_t>(text);
}

std::string_view usage_text() {
    return "usage:\n"
           "  kelu-indexer build --media-root <dir> [--media-root <dir> ...] --out <index-dir>\n"
           "  kelu-indexer watch --media-root <dir> [--media-root <dir> ...] --out <index-root> "
           "[--interval-seconds <n>]\n"
           "  kelu-indexer search --index <index-dir-or-root> --query <text> [--distance <n>]\n"
           "  kelu-indexer bench --media-root <dir>\n";
}

std::string build_line(const BuildStats& stats) {
    return "{\"name\":\"kelu_indexer_build\",\"tracks\":" + std::to_string(stats.tracks) +
           ",\"keys\":" + std::to_string(stats.keys) +
           ",\"indexBytes\":" + std::to_string(stats.index_bytes) +
           ",\"scanMs\":" + format_ms(stats.scan_ms) + ",\"buildMs\":" + format_ms(stats.build_ms) +
           ",\"ok\":true}\n";
}

// Chooses the error format by the first argument, so that an automation command gets its failure
// in the automation layer's form and not as an "Error:" line.
void report_escaped_failure(std::string_view first_argument, std::string_view message,
                            std::ostream& err) {
    if (is_automation_command(first_argument)) {
        write_automation_error(err, message);
        return;
    }
    err << error_report(Error{std::string(message)}) << std::flush;
}

int indexer_main(const std::vector<std::string>& raw_words, std::ostream& out, std::ostream& err) {
    // The automation layer sees the arguments before they are taken as text.
    const std::span<const std::string> args =
        raw_words.empty() ? std::span<const std::string>()
                          : std::span<const std::string>(raw_words).subspan(1);
    // args leaves out the program's name; with no words at all it is an empty span, since
    // subspan(1) of one is undefined. Once the layer has handled the call, nothing below runs.
    if (const AutomationOutcome automation = offer_to_automation(args, out, err);
        automation.handled) {
        return automation.exit_status;
    }

    if (const auto report = invalid_argument_report(raw_words)) {
        err << *report << std::flush;
        return 1;
    }
    const std::span<const std::string> words(raw_words);
    // The size test comes first, so words[1] is read only when it exists.
    if (words.size() < 2 || std::find(indexer_commands.begin(), indexer_commands.end(),
                                      std::string_view(words[1])) == indexer_commands.end()) {
        err << usage_text() << std::flush;
        return 2;
    }

    const std::string& command = words[1];
    // The last branch takes whatever remains, which is bench. A name added to indexer_commands
    // needs its own branch here, or it would run bench.
    const Status result = command == "build"    ? run_build(words, out)
                          : command == "watch"  ? run_watch(words, out, err)
                          : command == "search" ? run_search_command(words, out)
                                                : run_bench_command(words, out);
    // Flushed before the error report, so that earlier output is not held back behind it, and so
    // that a failed write shows in the stream state tested below.
    out.flush();
    if (!result) {
        err << error_report(result.error()) << std::flush;
        return 1;
    }
    // A command that succeeded still fails the run when its output could not be written.
    if (!out) {
        err << "Error: writing the result to standard output failed\n" << std::flush;
        return 1;
    }
    return 0;
}

}  // namespace kelu::indexer

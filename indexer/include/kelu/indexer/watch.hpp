// The watch command: a new index generation on every interval.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "kelu/indexer/build.hpp"
#include "kelu/platform/clock.hpp"
#include "kelu/result.hpp"

namespace kelu::indexer {

// The generation name of a sweep: the system clock in nanoseconds since the
// Unix epoch, plain decimal; a clock before the epoch is an error.
Result<std::string> clock_generation_name();

using GenerationNamer = std::function<Result<std::string>()>;

// One sweep over the index root: creates generations/<name> (which must not
// exist yet, so a published generation is never rewritten), builds the index
// into it, writes current.txt.tmp and renames it over current.txt. Prints the
// UPDATED line to out and the published line to err, or FAILED and the reason;
// errors of the streams themselves are ignored. True when it published.
// The generation is built under a temporary name and renamed into place once
// complete; a sweep whose build fails removes it, and so does one that cannot
// switch the pointer to it, with the temporary pointer it wrote. Each sweep
// first removes what a stopped one left.
// The probe is handed to build_index.
bool run_watch_sweep(const std::vector<std::string>& media_roots, const std::string& index_root,
                     std::ostream& out, std::ostream& err,
                     const GenerationNamer& generation_name = clock_generation_name,
                     const BuildProbe& probe = {});

// The longest sleep between checks of the sweep clock, so that any interval,
// however large, is slept in steps the system's sleep can take.
inline constexpr Duration watch_sleep_step_limit{3600, 0};

// How long to sleep next when a sweep started `elapsed` ago: the rest of the
// interval (an interval of 0 counts as 1 second), at most the step limit; zero
// once the next sweep is due.
Duration watch_sleep_step(std::uint64_t interval_seconds, Duration elapsed);

// Runs sweep after sweep until the process is stopped; it never returns. The
// first sweep starts at once; sweep starts are at least the interval apart.
Status watch_loop(const std::vector<std::string>& media_roots, const std::string& index_root,
                  std::uint64_t interval_seconds, std::ostream& out, std::ostream& err);

}  // namespace kelu::indexer

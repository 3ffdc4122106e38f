// The walk of one media root: its directories listed ahead on threads of their
// own and taken in breadth-first order, its media files checked on the pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "kelu/indexer/scan.hpp"
#include "kelu/platform/worker_pool.hpp"
#include "scan_order.hpp"

namespace kelu::indexer {

// The tasks that may wait on the pool at once: each holds directories open.
inline constexpr std::size_t pool_waiting_tasks = 8;

// What a task calls, on the pool, for each run once its files are checked.
using RunChecked = std::function<void(const CheckedRun&)>;

// Walks the root breadth-first within the limits into scan, each directory
// opened relative to its parent. The limits and the first error are those of
// a walk that lists each directory as it takes it: for each directory, the
// depth, then the directory count, then opening it, then each entry in
// listing order (a read error, the entry count, then what the entry is; a
// media file over the song limit fails at once). The files are checked on
// the pool, so the runs are complete only once it has finished; workers is
// its number of threads. The files are numbered as found from `numbered` on,
// which is left at the number after the last; checked, unless empty, is called
// for each run, and must outlive the pool's tasks.
Status walk_root(const std::string& root, const ScanLimits& limits, RootScan& scan,
                 WorkerPool& pool, std::size_t workers, std::uint64_t& numbered,
                 const RunChecked& checked);

}  // namespace kelu::indexer

// The watch command: a new index generation on every interval.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "kelu/result.hpp"

namespace kelu::indexer {

// Runs until the process is stopped; it returns only with an error.
Status watch_loop(const std::vector<std::string>& media_roots, const std::string& index_root,
                  std::uint64_t interval_seconds, std::ostream& out, std::ostream& err);

}  // namespace kelu::indexer

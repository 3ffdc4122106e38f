// The bench command: build and search timings over one media folder.
#pragma once

#include <ostream>
#include <string>

#include "kelu/result.hpp"

namespace kelu::indexer {

// Prints the bench document to out.
Status run_bench(const std::string& media_root, std::ostream& out);

}  // namespace kelu::indexer

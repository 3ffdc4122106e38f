// The search command: fuzzy search of an index directory or index root.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "kelu/result.hpp"

namespace kelu::indexer {

// Prints the search document for the query to out.
Status run_search(const std::string& index, const std::string& query, std::uint32_t distance,
                  std::ostream& out);

}  // namespace kelu::indexer

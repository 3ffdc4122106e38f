// The way an error of kelu-indexer reaches its user: one "Error: " line, the
// same from the command line and from the readers that leave a line of their
// own for a failure that ends the run.
#pragma once

#include <string>

#include "kelu/result.hpp"

namespace kelu::indexer {

// "Error: " and the diagnostic form (a message text in double quotes with its
// special characters escaped; a described error as it stands) and a line feed.
std::string error_report(const Error& error);

}  // namespace kelu::indexer

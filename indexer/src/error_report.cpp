/*
 * Formats an error as one "Error:" line; only errors of kind Message have their text quoted.
 */
#include "kelu/indexer/error_report.hpp"

#include "kelu/text.hpp"

namespace kelu::indexer {

std::string error_report(const Error& error) {
    const std::string shown =
        error.kind == ErrorKind::Message ? quote_diagnostic(error.message) : error.message;
    return "Error: " + shown + "\n";
}

}  // namespace kelu::indexer

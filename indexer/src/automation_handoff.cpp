/*
 * Passes the arguments on to run_automation with the indexer's own program description, both
 * output streams and a size-limited reader of standard input.
 */
#include "kelu/indexer/automation_handoff.hpp"

#include "kelu/indexer/program_description.hpp"
#include "kelu/platform/process.hpp"

namespace kelu::indexer {

AutomationOutcome offer_to_automation(std::span<const std::string> args, std::ostream& out,
                                      std::ostream& err) {
    const AutomationStreams streams{out, err, read_standard_input_up_to};
    return run_automation(args, indexer_program, streams);
}

}  // namespace kelu::indexer

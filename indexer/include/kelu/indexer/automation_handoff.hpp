// The hand-off of the arguments to the automation commands shared by both
// programs (capabilities, data), offered before the indexer's own commands.
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "kelu/automation.hpp"

namespace kelu::indexer {

// Offers the arguments after the program path, still as the operating system
// gave them, to the automation layer, with the program described as
// indexer_program (program_description.hpp). Results go to out, error
// reports to err; the FILE word "-" reads the process's standard input.
AutomationOutcome offer_to_automation(std::span<const std::string> args, std::ostream& out,
                                      std::ostream& err);

}  // namespace kelu::indexer

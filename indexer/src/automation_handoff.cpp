#include "kelu/indexer/automation_handoff.hpp"

namespace kelu::indexer {

AutomationOutcome offer_to_automation(std::span<const std::string> /*args*/, std::ostream& /*out*/,
                                      std::ostream& /*err*/) {
    return {};
}

}  // namespace kelu::indexer

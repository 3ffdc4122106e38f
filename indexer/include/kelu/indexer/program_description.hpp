// What kelu-indexer says of itself: its name, its version and its own
// commands, as the command line dispatches them and the automation layer's
// capability report lists them.
#pragma once

#include <array>
#include <string_view>

#include "kelu/automation.hpp"

namespace kelu::indexer {

inline constexpr std::string_view tool_name = "kelu-indexer";
inline constexpr std::string_view tool_version = "0.1.0";
inline constexpr std::array<std::string_view, 4> indexer_commands = {"build", "watch", "search",
                                                                     "bench"};
inline constexpr ProgramDescription indexer_program{tool_name, tool_version, indexer_commands};

}  // namespace kelu::indexer

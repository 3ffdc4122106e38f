// The texts shown in the indexer's documents (manifest.json, the search and
// bench documents), which are written from fixed templates rather than through
// the JSON writer.
#pragma once

#include <string>
#include <string_view>

namespace kelu::indexer {

// TAB, LF, CR, double quote and backslash escaped with a backslash, and every
// other character below U+0020 as \u00xx, so documents stay valid JSON even for
// file names that hold control characters.
std::string json_escape(std::string_view text);

// The same in double quotes.
std::string json_quoted(std::string_view text);

}  // namespace kelu::indexer

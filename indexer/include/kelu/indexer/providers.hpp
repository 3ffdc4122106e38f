// The built-in provider catalog and the rules that turn texts into provider
// codes: 1 to 3 upper-case ASCII letters or digits naming a karaoke label or
// service, written in brackets at the start or end of a file name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kelu/json_value.hpp"

namespace kelu {

// The catalog document: {"schemaVersion": 1, "researchDate": ..., "providers":
// [{"code", "name", "kind", "basis", "source", "evidence", "note"}, ...]}.
// Only "code" and "name" take part in the system's behaviour.
using ProviderCatalog = JsonValue;

// Parses the built-in document. It always parses; should it not, the process
// stops with a message naming the catalog, since no command can go on without it.
ProviderCatalog load_provider_catalog();

// The catalog, parsed on first use and shared read-only for the life of the process.
const ProviderCatalog& provider_catalog();

// Whether some catalog entry's "code" equals the text byte for byte.
bool is_known_provider(std::string_view code);

// Trims Unicode white space; the rest must be 1 to 3 ASCII letters or digits,
// which come back with their letters raised.
std::optional<std::string> normalize_provider_code(std::string_view text);

// A bracketed group's code survives only when the group has no white space
// inside its brackets and its code is in the catalog.
std::optional<std::string> accept_bracketed_provider_code(std::optional<std::string> code,
                                                          std::string_view inner);

struct ProviderSplit {
    std::string title;
    std::optional<std::string> code;

    bool operator==(const ProviderSplit&) const = default;
};

// Splits "Title [SF]" or "[SF] Title" into the title and the code. The name is
// trimmed; it comes back whole, without a code, unless its one bracket group
// starts or ends it, holds a known code and leaves some title beside it.
ProviderSplit split_provider_suffix(std::string_view name);

}  // namespace kelu

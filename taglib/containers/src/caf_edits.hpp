// Edits of a CAF file's information entries, planned in memory against its
// layout and report before anything is written.
//
// The edit object is flat: a modelled field key with a text (its one value;
// the empty text removes the field), "__values" (multi-value field key to
// its full value list), "__custom" (custom name to its full value list; an
// empty list removes the entry) and "__artwork", which must be the empty
// list. A field named in "__values" ignores a plain member of the same name.
// Nothing changes unless a value really differs, so an unchanged request is
// answered without a write even when the source is read only.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "caf_layout.hpp"
#include "kelu/json_value.hpp"
#include "kelu/result.hpp"

namespace kelu::containers {

// A whole information chunk, head included, is at most 16 MiB.
inline constexpr std::uint64_t caf_max_info_payload_bytes = 16777204;

// The texts joined with "," (none gives ""); "CAF list values cannot contain
// commas; commas separate native values" when a text holds a comma, since it
// would read back as two values.
Result<std::string> check_caf_list_value(std::span<const std::string> values);

// The empty value removes every entry under `key`; any other value replaces
// the value of the first entry under `key`, or is appended as a new entry
// when there is none. The other entries keep their order.
void set_caf_info_entry(std::vector<CafInfoEntry>& entries, std::string_view key,
                        std::string_view value);

// The same entries (number, key and value bytes, in order) and the same
// trailing bytes.
bool caf_metadata_equal(const CafLayout& a, const CafLayout& b);

// The information entries the request makes of the layout's, or the first
// check it fails; the layout itself is not changed.
Result<std::vector<CafInfoEntry>> apply_caf_edits(const CafLayout& layout, const JsonValue& edits);

// The information chunk holding the entries, followed by the old chunk's
// trailing bytes: "info", the payload size (64-bit), the entry count
// (32-bit), then each key and value with its NUL.
Result<std::string> encode_caf_info_chunk(std::span<const CafInfoEntry> entries,
                                          std::string_view trailing);

}  // namespace kelu::containers

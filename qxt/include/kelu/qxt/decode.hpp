// Reading a QXT document (profile "generic") into a JSON value.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "kelu/json_value.hpp"
#include "kelu/qxt/error.hpp"
#include "kelu/qxt/limits.hpp"

namespace kelu::qxt {

struct DecodeOptions {
    // When set, decoding stops with "Decoded input exceeds byte limit" as soon
    // as the value built so far is certainly longer than this many bytes as
    // compact JSON. The running count never overestimates (floats count their
    // significant digits only, and a member that a later column replaces is
    // not counted), so a final exact measurement stays the judge. What such a
    // replaced member holds while it is read is bounded apart, by the limit
    // and eight bytes for each byte of the text; past that, the same message.
    std::optional<std::uint64_t> byte_limit;
};

// The whole reader: the document text (UTF-8) to its value, or the first error.
QxtResult<JsonValue> decode_qxt(std::string_view text, const DecodeOptions& options = {});

}  // namespace kelu::qxt

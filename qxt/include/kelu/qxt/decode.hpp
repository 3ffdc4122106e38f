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
    // significant digits only), so a final exact measurement stays the judge.
    std::optional<std::uint64_t> byte_limit;
};

// The whole reader: the document text (UTF-8) to its value, or the first error.
QxtResult<JsonValue> decode_qxt(std::string_view text, const DecodeOptions& options = {});

}  // namespace kelu::qxt

// The frames that mix texts with other parts (languages, MIME types, picture
// types, dates, time stamps, binary data): APIC COMM USLT USER WXXX GEOB SYLT
// OWNE COMR. Converting one re-encodes its texts and copies every other part
// as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kelu/result.hpp"

namespace kelu::tagtool {

// The payload of one of those frames rebuilt with the target encoding byte:
// each source text is decoded under the payload's first byte (with its own
// byte order mark, or the mark of the text it belongs to) and encoded anew.
// Errors: "Missing encoding" (an empty payload), "Missing text terminator",
// "Truncated language text", "Missing picture type", "Truncated synchronized
// lyrics", "Truncated lyrics timestamp", "Truncated ownership date",
// "Truncated commercial date", "Missing receipt type", and the text codec's
// and encoder's errors.
Result<std::string> convert_structured_payload(std::string_view id, std::string_view payload,
                                               std::uint8_t target_encoding);

}  // namespace kelu::tagtool

// Structured data at the edges of the system: documents arrive as JSON text or
// as a complete generic QXT snapshot and leave as compact JSON, as QXT, or as
// whichever of the two is shorter and reads back exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kelu/json.hpp"
#include "kelu/qxt/error.hpp"
#include "kelu/result.hpp"
#include "kelu/text.hpp"

namespace kelu {

// The output choice of --format. Values of 3 and more are refused by
// render_structured_output.
enum class StructuredFormat : std::uint8_t { Json = 0, Qxt = 1, Auto = 2 };

// The error of decode_structured_input: the text callers print or report.
struct StructuredInputError {
    std::string message;
};

template <class T>
using StructuredInputResult = std::expected<T, StructuredInputError>;

// 64 MiB: what the data commands accept, and the most any rendering may give.
inline constexpr std::size_t structured_byte_limit = 67108864;

StructuredInputError invalid_data_error(std::string_view message);
StructuredInputError utf8_invalid_data_error(const Utf8Error& error);
StructuredInputError qxt_error_to_input_error(const qxt::QxtError& error);

// Reads bytes of at most byte_limit that hold UTF-8 JSON text or, after any
// leading Unicode white space, a complete generic QXT snapshot. A snapshot's
// value is measured as compact JSON (over the limit is refused, and decoding
// stops as soon as it is certain to be) and read back as JSON, so it carries
// exactly the number kinds and nesting limit of the equivalent JSON input.
StructuredInputResult<JsonValue> decode_structured_input(std::string_view bytes,
                                                         std::size_t byte_limit);

// The same over bytes it is given to own, which it lets go of as soon as the
// QXT reader is done with them, before the JSON form is read back.
StructuredInputResult<JsonValue> take_structured_input(std::string bytes, std::size_t byte_limit);

// The value as compact JSON, as QXT, or (auto) as QXT only when that is
// strictly shorter. QXT is given only when it reads back to an equal value;
// a compact JSON form over 64 MiB fails every format.
Result<std::string> render_structured_output(const JsonValue& value, StructuredFormat format);

// The same for a value it is given to own: the value is let go once written
// as QXT, and the QXT text is then checked against the value's JSON text, so
// that the check never holds the value and its read-back copy at once.
Result<std::string> render_structured_output(JsonValue&& value, StructuredFormat format);

}  // namespace kelu

#include <optional>
#include <utility>

#include "kelu/qxt/decode.hpp"
#include "kelu/qxt/encode.hpp"
#include "kelu/structured_io.hpp"

namespace kelu {
namespace {

// The QXT text when it reads back to exactly the value; its encoder error when
// it cannot be written; nothing when it can be written but does not qualify.
std::expected<std::optional<std::string>, std::string> exact_qxt(const JsonValue& value) {
    qxt::EncodeOptions options;
    options.nested_as_attachments = true;
    auto text = qxt::encode_qxt(value, options);
    if (!text) return std::unexpected(std::move(text.error().message));
    if (text->size() > structured_byte_limit) return std::nullopt;
    const auto read_back = qxt::decode_qxt(*text);
    if (!read_back || !json_equal(*read_back, value)) return std::nullopt;
    return std::move(*text);
}

}  // namespace

Result<std::string> render_structured_output(const JsonValue& value, StructuredFormat format) {
    if (static_cast<unsigned>(format) > static_cast<unsigned>(StructuredFormat::Auto))
        return fail("Unknown structured format");
    const std::size_t json_size = compact_json_size(value);
    if (json_size > structured_byte_limit) return fail("Structured output exceeds byte limit");
    if (format == StructuredFormat::Json) return write_compact_json(value);

    auto qxt_text = exact_qxt(value);
    if (format == StructuredFormat::Qxt) {
        if (!qxt_text) return fail(std::move(qxt_text.error()));
        if (!*qxt_text) return fail("QXT output cannot round-trip exactly");
        return std::move(**qxt_text);
    }
    if (qxt_text && *qxt_text && (*qxt_text)->size() < json_size) return std::move(**qxt_text);
    return write_compact_json(value);
}

}  // namespace kelu

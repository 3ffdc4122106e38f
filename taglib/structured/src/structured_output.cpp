#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "kelu/json_release.hpp"
#include "kelu/qxt/decode.hpp"
#include "kelu/qxt/encode.hpp"
#include "kelu/structured_io.hpp"

namespace kelu {
namespace {

// Whether the compact JSON text of a value reads back as that same value, so
// that the text can stand in for it in the read-back comparison. Not so for a
// non-negative integer of the signed kind (it reads back unsigned) or a float
// that is not finite (written as null); QXT cannot give either back anyway.
bool compact_json_stands_for(const JsonValue& root) {
    std::vector<const JsonValue*> pending{&root};
    while (!pending.empty()) {
        const JsonValue& value = *pending.back();
        pending.pop_back();
        if (value.is_number_integer() && !value.is_number_unsigned() &&
            value.get<std::int64_t>() >= 0)
            return false;
        if (value.is_number_float() && !std::isfinite(value.get<double>())) return false;
        if (value.is_array()) {
            for (const JsonValue& element : value) pending.push_back(&element);
        } else if (value.is_object()) {
            for (const auto& [name, member] : value.items()) pending.push_back(&member);
        }
    }
    return true;
}

struct Rendering {
    std::optional<std::string> qxt;  // the QXT text, when it reads back exactly
    std::string encoder_error;       // why there is no QXT text at all, if it failed
    std::string json;                // the compact JSON text, once the value is let go
    bool value_released = false;
};

// QXT for `value`, checked by reading it back. When `owned` is the value
// itself, it is let go before the read-back, and the check compares with its
// JSON text instead, so that two decoded values are never held at once.
void render_qxt(const JsonValue& value, JsonValue* owned, Rendering& out) {
    qxt::EncodeOptions options;
    options.nested_as_attachments = true;
    auto text = qxt::encode_qxt(value, options);
    if (!text) {
        out.encoder_error = std::move(text.error().message);
        return;
    }
    if (text->size() > structured_byte_limit) return;

    bool exact = false;
    if (owned != nullptr && compact_json_stands_for(value)) {
        text->shrink_to_fit();  // the text grew in steps; it is kept while more is built
        out.json = write_compact_json(value);
        release_json_value(*owned);
        *owned = JsonValue();
        out.value_released = true;
        if (auto read_back = qxt::decode_qxt(*text)) {
            const ReleaseOnExit release(*read_back);
            exact = json_text_equal(out.json, *read_back);
        }
    } else if (owned == nullptr) {
        if (auto read_back = qxt::decode_qxt(*text)) {
            const ReleaseOnExit release(*read_back);
            exact = json_equal(*read_back, value);
        }
    }
    if (exact) out.qxt = std::move(*text);
}

Result<std::string> render(const JsonValue& value, StructuredFormat format, JsonValue* owned) {
    if (static_cast<unsigned>(format) > static_cast<unsigned>(StructuredFormat::Auto))
        return fail("Unknown structured format");
    const std::size_t json_size = compact_json_size(value);
    if (json_size > structured_byte_limit) return fail("Structured output exceeds byte limit");
    if (format == StructuredFormat::Json) return write_compact_json(value);

    Rendering rendering;
    render_qxt(value, owned, rendering);
    if (format == StructuredFormat::Qxt) {
        if (rendering.qxt) return std::move(*rendering.qxt);
        if (!rendering.encoder_error.empty()) return fail(std::move(rendering.encoder_error));
        return fail("QXT output cannot round-trip exactly");
    }
    if (rendering.qxt && rendering.qxt->size() < json_size) return std::move(*rendering.qxt);
    return rendering.value_released ? std::move(rendering.json) : write_compact_json(value);
}

}  // namespace

Result<std::string> render_structured_output(const JsonValue& value, StructuredFormat format) {
    return render(value, format, nullptr);
}

Result<std::string> render_structured_output(JsonValue&& value, StructuredFormat format) {
    return render(value, format, &value);
}

}  // namespace kelu

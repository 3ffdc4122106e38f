#include <array>
#include <utility>

#include "kelu/json_release.hpp"
#include "kelu/qxt/decode.hpp"
#include "kelu/structured_io.hpp"

namespace kelu {
namespace {

// Header fields that mark an incremental snapshot, which only applies over a
// base document and so cannot stand as input by itself.
constexpr std::array<std::string_view, 5> incremental_fields = {
    "delta=", "unchanged=", "session=", "base_root=", "new_root="};

std::string_view skip_unicode_whitespace(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!is_unicode_whitespace(next_code_point(text, next))) break;
        pos = next;
    }
    return text.substr(pos);
}

bool is_complete_generic_header(std::string_view text) {
    std::string_view line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::vector<std::string_view> tokens = split_unicode_whitespace(line);
    if (tokens.empty() || tokens.front() != "QXT") return false;
    bool generic = false;
    for (const std::string_view token : tokens) {
        if (token == "profile=generic") generic = true;
        for (const std::string_view field : incremental_fields)
            if (token.starts_with(field)) return false;
    }
    return generic;
}

StructuredInputResult<JsonValue> read_json_input(std::string_view text) {
    auto value = read_json(text);
    if (!value) return std::unexpected(invalid_data_error(value.error().message));
    return std::move(*value);
}

// Decodes bytes; when `owned` holds them, they are let go as soon as the
// QXT reader is done with them.
StructuredInputResult<JsonValue> decode(std::string_view bytes, std::size_t byte_limit,
                                        std::string* owned) {
    if (bytes.size() > byte_limit)
        return std::unexpected(invalid_data_error("Structured input exceeds byte limit"));
    if (const auto bad = find_utf8_error(bytes))
        return std::unexpected(utf8_invalid_data_error(*bad));

    const std::string_view start = skip_unicode_whitespace(bytes);
    // Anything that does not open like a QXT header is JSON, leading white
    // space included, so JSON's own rules decide what that space may be.
    if (!start.starts_with("QXT")) return read_json_input(bytes);
    if (!is_complete_generic_header(start))
        return std::unexpected(invalid_data_error("Expected a complete generic QXT snapshot"));

    std::string compact;
    {
        // The reader stops as soon as the value it builds is certain to be
        // over the limit as JSON, so an input whose constant columns or
        // grouped sections repeat a value in every row cannot outgrow it.
        qxt::DecodeOptions options;
        options.byte_limit = byte_limit;
        auto value = qxt::decode_qxt(start, options);
        if (owned != nullptr) std::string().swap(*owned);  // frees it, as assigning would not
        if (!value) return std::unexpected(qxt_error_to_input_error(value.error()));
        const ReleaseOnExit release(*value);  // a large value goes without taking memory
        if (compact_json_size(*value) > byte_limit)
            return std::unexpected(invalid_data_error("Decoded input exceeds byte limit"));
        compact = write_compact_json(*value);
    }  // the decoded value goes before its JSON form is read back
    return read_json_input(compact);
}

}  // namespace

StructuredInputError invalid_data_error(std::string_view message) {
    return StructuredInputError{std::string(message)};
}

StructuredInputError utf8_invalid_data_error(const Utf8Error& error) {
    return StructuredInputError{utf8_error_text(error)};
}

StructuredInputError qxt_error_to_input_error(const qxt::QxtError& error) {
    return StructuredInputError{error.message};
}

StructuredInputResult<JsonValue> decode_structured_input(std::string_view bytes,
                                                         std::size_t byte_limit) {
    return decode(bytes, byte_limit, nullptr);
}

StructuredInputResult<JsonValue> take_structured_input(std::string bytes, std::size_t byte_limit) {
    return decode(bytes, byte_limit, &bytes);
}

}  // namespace kelu

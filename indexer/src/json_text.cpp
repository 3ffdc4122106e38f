/*
 * Escapes text for JSON strings through append_json_escaped: json_escape leaves the surrounding
 * quotes to its caller, while json_quoted adds them and reserves room for both.
 */
#include "kelu/indexer/json_text.hpp"

#include "kelu/json_escape.hpp"

namespace kelu::indexer {

std::string json_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_json_escaped(out, text, JsonEscapes::Minimal);
    return out;
}

std::string json_quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    append_json_escaped(out, text, JsonEscapes::Minimal);
    out += '"';
    return out;
}

}  // namespace kelu::indexer

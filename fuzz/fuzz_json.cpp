// Reads arbitrary bytes as JSON; whatever reads must write compactly, read
// back equal and write the same text again. Every error message is UTF-8 and
// ends with its place; a text with a NUL byte never reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kelu/json.hpp"
#include "kelu/text.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// "... at line L column C" with L and C positive decimal numbers.
bool ends_with_position(std::string_view message) {
    const std::size_t at = message.rfind(" at line ");
    if (at == std::string_view::npos || at == 0) return false;
    std::string_view rest = message.substr(at + 9);
    const std::size_t column = rest.find(" column ");
    if (column == std::string_view::npos) return false;
    const auto is_number = [](std::string_view digits) {
        return !digits.empty() && digits[0] != '0' &&
               digits.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return is_number(rest.substr(0, column)) && is_number(rest.substr(column + 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = kelu::read_json(text);
    if (!value) {
        require(ends_with_position(value.error().message));
        require(kelu::is_valid_utf8(value.error().message));
        return 0;
    }
    require(text.find('\0') == std::string_view::npos);
    const std::string compact = kelu::write_compact_json(*value);
    require(compact.size() == kelu::compact_json_size(*value));
    const auto again = kelu::read_json(compact);
    require(again.has_value());
    require(kelu::json_equal(*value, *again));
    require(kelu::json_equal(*again, *value));
    require(kelu::write_compact_json(*again) == compact);
    return 0;
}

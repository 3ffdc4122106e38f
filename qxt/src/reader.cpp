// The reader's guards and small helpers: the size budget and the sizes it
// charges, the nesting guard, indentation, quoted literals in messages,
// declared counts and scalar tokens.
#include "reader.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "cell_lexer.hpp"
#include "kelu/qxt/limits.hpp"
#include "kelu/result.hpp"
#include "kelu/text.hpp"
#include "scalar.hpp"

namespace kelu::qxt::detail {
namespace {

// Counts the characters of a number's text by writing it and measuring, without building a string.
// 32 bytes hold the longest results (20 for a 64-bit integer, 24 for a double), so the error code
// needs no look. Unsigned values are tested first, so one above the signed maximum is not read as
// negative.
std::size_t number_text_size(const JsonValue& number) {
    char buf[32];
    std::to_chars_result result{};
    if (number.is_number_unsigned()) {
        result = std::to_chars(buf, buf + sizeof buf, number.get<std::uint64_t>());
    } else if (number.is_number_integer()) {
        result = std::to_chars(buf, buf + sizeof buf, number.get<std::int64_t>());
    } else {
        // The shortest form; a JSON writer spends at least as many bytes.
        result = std::to_chars(buf, buf + sizeof buf, number.get<double>());
    }
    return static_cast<std::size_t>(result.ptr - buf);
}

}  // namespace

// Without a limit the object stays idle. With one, the held limit is the limit plus eight times
// the document size: limit 1000 and a document of 100 bytes give 1800.
SizeBudget::SizeBudget(std::optional<std::uint64_t> limit, std::uint64_t document_size)
    : limit_(limit) {
    if (!limit_) return;
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // Both steps compare before they multiply or add, so a huge limit or document ends at the
    // maximum instead of wrapping round to a small bound.
    const std::uint64_t repeated = document_size > most / 8 ? most : 8 * document_size;
    held_limit_ = repeated > most - *limit_ ? most : *limit_ + repeated;
}

// Adds before it compares, so a refused charge stays counted. Reaching the limit exactly still
// passes.
QxtStatus SizeBudget::charge(std::uint64_t bytes) {
    if (!limit_) return {};
    std::uint64_t& count = holding_ ? held_ : used_;
    count += bytes;
    if (count > (holding_ ? held_limit_ : *limit_)) {
        return qxt_fail("Decoded input exceeds byte limit");
    }
    return {};
}

// Takes bytes back from the counter in use now, so a refund belongs in the same holding state as
// its charge. It stops at zero rather than wrap.
void SizeBudget::refund(std::uint64_t bytes) {
    std::uint64_t& count = holding_ ? held_ : used_;
    count -= bytes < count ? bytes : count;
}

QxtStatus SizeBudget::charge_shallow(const JsonValue& container) {
    if (!limit_) return {};
    return charge(shallow_size(container));
}

std::uint64_t key_size(std::string_view key) {
    std::uint64_t size = 2;
    for (char ch : key) {
        // Where char is signed, bytes of multi-byte characters would be negative and would pass
        // for control characters.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' ||
            c == '\t') {
            size += 2;
        } else if (c < 0x20) {
            size += 6;
        } else {
            size += 1;
        }
    }
    return size;
}

// Arrays and objects give 0, which shallow_size relies on to leave nested containers out.
std::uint64_t scalar_size(const JsonValue& scalar) {
    if (scalar.is_null()) return 4;
    if (scalar.is_boolean()) return scalar.get<bool>() ? 4 : 5;
    if (scalar.is_number()) return number_text_size(scalar);
    if (scalar.is_string()) return key_size(scalar.get_ref<const std::string&>());
    return 0;
}

// For {"a":1,"b":[2]} this is 3 for braces and comma, 5 for the first member and 4 for the second
// without its value: 12.
std::uint64_t shallow_size(const JsonValue& value) {
    if (value.is_array()) {
        // The empty case is kept apart because size() - 1 would wrap.
        std::uint64_t size = 2 + (value.empty() ? 0 : value.size() - 1);
        for (const auto& element : value) size += scalar_size(element);
        return size;
    }
    if (value.is_object()) {
        std::uint64_t size = 2 + (value.empty() ? 0 : value.size() - 1);
        for (const auto& [key, member] : value.items())
            size += key_size(key) + 1 + scalar_size(member);
        return size;
    }
    return scalar_size(value);
}

// Like shallow_size, but nested containers count in full: {"a":1,"b":[2]} gives 15, its whole
// compact length.
std::uint64_t charged_size(const JsonValue& value) {
    if (value.is_array()) {
        std::uint64_t size = 2 + (value.empty() ? 0 : value.size() - 1);
        for (const auto& element : value) size += charged_size(element);
        return size;
    }
    if (value.is_object()) {
        std::uint64_t size = 2 + (value.empty() ? 0 : value.size() - 1);
        for (const auto& [key, member] : value.items())
            size += key_size(key) + 1 + charged_size(member);
        return size;
    }
    return scalar_size(value);
}

QxtStatus check_nesting(std::size_t nesting) {
    if (nesting > max_nesting) {
        return qxt_fail("depth_limit: arrays and objects nest deeper than " +
                        std::to_string(max_nesting) + " levels");
    }
    return {};
}

std::optional<std::string_view> strip_indent(std::string_view line, std::size_t depth) {
    // Each level is exactly two spaces. Spaces beyond the width stay in the result, and a tab
    // within it fails.
    const std::size_t width = 2 * depth;
    if (line.size() < width) return std::nullopt;
    for (std::size_t pos = 0; pos < width; ++pos) {
        if (line[pos] != ' ') return std::nullopt;
    }
    return line.substr(width);
}

std::string quote_literal(std::string_view text) {
    return quote_diagnostic(text);
}

// Works on the vector beneath the object. A key that is already there would be stored a second
// time.
void append_member(JsonValue& object, std::string key, JsonValue value) {
    auto& members =
        static_cast<JsonValue::object_t::Container&>(object.get_ref<JsonValue::object_t&>());
    if (members.size() == members.capacity()) {
        // Members have const keys, so the vector's own growth would copy every
        // value, whole tables included; here only the keys are copied.
        JsonValue::object_t::Container grown;
        // The room is reserved first so that the loop below never makes the new vector grow
        // itself. Doubling keeps the average cost of an append constant.
        grown.reserve(std::max<std::size_t>(1, members.size() * 2));
        for (auto& [name, member] : members) grown.emplace_back(name, std::move(member));
        members.swap(grown);
    }
    members.emplace_back(std::move(key), std::move(value));
}

// The "?" is a success that holds no count, and check_count then accepts any number of entries.
QxtResult<DeclaredCount> parse_declared_count(std::string_view text) {
    if (text == "?") return DeclaredCount();
    return parse_count(text);
}

QxtStatus check_count(DeclaredCount count, std::uint64_t got) {
    if (!count || *count == got) return {};
    return qxt_fail("count_mismatch: declared " + std::to_string(*count) + ", got " +
                    std::to_string(got));
}

// With markers refused, "~" and "^" already fail in parse_cell.
QxtResult<JsonValue> scalar_value(std::string_view token) {
    KELU_TRY_ASSIGN(auto cell, parse_cell(token, false));
    return cell_to_value(std::move(cell));
}

QxtResult<Parsed> empty_array(Reader& reader) {
    // The two brackets.
    KELU_TRY(reader.budget.charge(2));
    return Parsed{JsonValue::array(), 1};
}

}  // namespace kelu::qxt::detail

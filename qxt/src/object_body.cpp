// Object bodies: the member lines of an object ("key=value"), its one-line
// lists ("key[n]: a,b"), and its nested objects and sections ("## key ...").
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "cell_lexer.hpp"
#include "kelu/result.hpp"
#include "kelu/text.hpp"
#include "reader.hpp"
#include "scalar.hpp"

namespace kelu::qxt::detail {
namespace {

constexpr std::size_t npos = std::string_view::npos;

QxtResult<std::string> parse_key_token(std::string_view text) {
    const std::string_view key = trim_unicode_whitespace(text);
    if (key.size() >= 2 && key.front() == '"') return unquote_string(key);
    return std::string(key);
}

// The object being read: its member names so far, and the budget its
// members are charged to.
struct ObjectMembers {
    Reader& reader;
    JsonValue& object;
    std::unordered_set<std::string> keys;

    // A key is claimed as soon as it is read, before its value.
    QxtStatus claim(const std::string& key) {
        if (!keys.insert(key).second) return qxt_fail("duplicate_key: " + key);
        return {};
    }
    QxtStatus put(std::string key, JsonValue value) {
        if (reader.budget.active()) {
            const std::uint64_t share = key_size(key) + 1 + (object.empty() ? 0 : 1) +
                                        (value.is_primitive() ? scalar_size(value) : 0);
            KELU_TRY(reader.budget.charge(share));
        }
        append_member(object, std::move(key), std::move(value));
        return {};
    }
};

// Where the text continues after a key that opens with a double quote and
// is followed by mark, else npos.
std::size_t after_quoted_key(std::string_view rest, char mark) {
    const std::size_t close = find_closing_quote(rest, 0);
    if (close != npos && close + 1 < rest.size() && rest[close + 1] == mark) return close + 1;
    return npos;
}

// List items ("@") and "##" without its space are never members or
// one-line lists in a body, whatever follows.
bool is_never_member(std::string_view rest) {
    return rest.front() == '@' || rest.starts_with("##");
}

// The "=" of a member line (a key, "=", a scalar token), or npos.
std::size_t member_equals(std::string_view rest) {
    if (is_never_member(rest)) return npos;
    if (rest.front() == '"') return rest.size() >= 2 ? after_quoted_key(rest, '=') : npos;
    const std::size_t pos = rest.find('=');
    if (pos != npos && pos > 0 && rest.substr(0, pos).find('[') == npos) return pos;
    return npos;
}

// The "[" of a one-line list (a key, "[" count "]: " and the items), or npos.
std::size_t inline_list_bracket(std::string_view rest) {
    if (is_never_member(rest)) return npos;
    std::size_t bracket = npos;
    if (rest.front() == '"') {
        bracket = after_quoted_key(rest, '[');
    } else {
        const std::size_t pos = rest.find('[');
        if (pos != npos && pos > 0) bracket = pos;
    }
    if (bracket == npos) return npos;
    const std::size_t close = rest.find(']', bracket);
    if (close == npos) return npos;
    const std::string_view after = rest.substr(close + 1);
    return after.starts_with(": ") || after == ":" ? bracket : npos;
}

// A "## " line: a nested object, or with a space before "[" outside quotes
// a section. Returns the lines taken.
QxtResult<std::size_t> read_nested_member(ObjectMembers& members, std::size_t line,
                                          std::size_t depth, std::size_t nesting,
                                          std::string_view header) {
    const std::size_t section = find_outside_quotes(header, " [").value_or(npos);
    KELU_TRY_ASSIGN(auto key, parse_key_token(header.substr(0, section)));
    KELU_TRY(members.claim(key));
    if (section == npos) {
        JsonValue child = JsonValue::object();
        KELU_TRY_ASSIGN(const std::size_t taken,
                        parse_object_body(members.reader, line + 1, depth + 1, nesting + 1, child));
        KELU_TRY(members.put(std::move(key), std::move(child)));
        return 1 + taken;
    }
    KELU_TRY_ASSIGN(auto parsed, parse_section(members.reader, line, depth, nesting + 1,
                                               header.substr(section)));
    KELU_TRY(members.put(std::move(key), std::move(parsed.value)));
    return parsed.consumed;
}

QxtStatus read_scalar_member(ObjectMembers& members, std::string_view rest, std::size_t equals) {
    KELU_TRY_ASSIGN(auto key, parse_key_token(rest.substr(0, equals)));
    KELU_TRY(members.claim(key));
    KELU_TRY_ASSIGN(auto value, scalar_value(rest.substr(equals + 1)));
    return members.put(std::move(key), std::move(value));
}

QxtStatus read_inline_list_member(ObjectMembers& members, std::size_t line, std::size_t depth,
                                  std::size_t nesting, std::string_view rest, std::size_t bracket) {
    KELU_TRY_ASSIGN(auto key, parse_key_token(rest.substr(0, bracket)));
    KELU_TRY(members.claim(key));
    KELU_TRY_ASSIGN(auto parsed,
                    parse_section(members.reader, line, depth, nesting + 1, rest.substr(bracket)));
    return members.put(std::move(key), std::move(parsed.value));
}

// One line of the body, its indentation removed; returns the lines taken.
QxtResult<std::size_t> read_body_line(ObjectMembers& members, std::size_t line, std::size_t depth,
                                      std::size_t nesting, std::string_view rest) {
    if (rest.empty()) return qxt_fail("invalid_line: unexpected content in object body: \"\"");
    if (rest.front() == ' ') {
        return qxt_fail("invalid_indent: indentation increases by more than one level");
    }
    if (rest.size() >= 3 && rest.starts_with("## ")) {
        return read_nested_member(members, line, depth, nesting, rest.substr(3));
    }
    if (const std::size_t equals = member_equals(rest); equals != npos) {
        KELU_TRY(read_scalar_member(members, rest, equals));
        return 1;
    }
    if (const std::size_t bracket = inline_list_bracket(rest); bracket != npos) {
        KELU_TRY(read_inline_list_member(members, line, depth, nesting, rest, bracket));
        return 1;
    }
    if (rest.find('|') != npos) return qxt_fail("orphan_inline_attachment: " + std::string(rest));
    return qxt_fail("invalid_line: unexpected content in object body: " + quote_literal(rest));
}

}  // namespace

QxtResult<std::size_t> parse_object_body(Reader& reader, std::size_t start, std::size_t depth,
                                         std::size_t nesting, JsonValue& object) {
    KELU_TRY(check_nesting(nesting));
    KELU_TRY(reader.budget.charge(2));
    ObjectMembers members{reader, object, {}};
    const Lines& lines = reader.lines;
    std::size_t i = start;
    while (i < lines.size()) {
        std::string_view rest = lines[i];
        if (depth > 0) {
            const auto stripped = strip_indent(rest, depth);
            if (!stripped) break;
            rest = *stripped;
        }
        KELU_TRY_ASSIGN(const std::size_t taken, read_body_line(members, i, depth, nesting, rest));
        i += taken;
    }
    return i - start;
}

}  // namespace kelu::qxt::detail

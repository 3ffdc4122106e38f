// The QXT reader: the document frame, object bodies, sections (lists, tables,
// keyed maps) and table rows with their attachments and path columns.
#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "kelu/qxt/decode.hpp"
#include "scalar.hpp"
#include "kelu/text.hpp"
#include "reader.hpp"

namespace kelu::qxt {
namespace detail {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Takes a line whose indentation is already stripped. A match ends a list or a table, so a line
// such as "##x" is not a header here.
bool is_header_line(std::string_view rest) {
    return rest.size() >= 3 && (rest.starts_with("## ") || rest.starts_with("##!"));
}

// One optional "+", then decimal digits (leading zeros allowed) that fit.
std::optional<std::uint64_t> read_unsigned(std::string_view text) {
    // Just one sign is dropped, so "+7" gives 7, while "+" alone leaves nothing and is refused on
    // the next line.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        // Each character is checked first because from_chars stops quietly at the first non-digit
        // and would accept "12x" as 12.
        if (!is_digit(c)) return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // With digits already ensured, the error left to catch is a number too large for 64 bits.
    if (result.ec != std::errc()) return std::nullopt;
    return value;
}

std::string count_mismatch(std::uint64_t declared, std::uint64_t got) {
    return "count_mismatch: declared " + std::to_string(declared) + ", got " + std::to_string(got);
}

// Table cells are parsed with the flag set to true, and their callers sort out the absent and
// attachment markers themselves. Here the flag is false, and whatever cell_to_value makes of the
// cell, value or error, is the result.
QxtResult<JsonValue> scalar_value(std::string_view token) {
    auto cell = parse_cell(token, false);
    if (!cell) return std::unexpected(std::move(cell.error()));
    return cell_to_value(std::move(*cell));
}

// The text is trimmed first, so spaces around a bare key are not part of it. Unquoting needs at
// least two characters; a lone quote mark is kept as a bare key.
QxtResult<std::string> parse_key_token(std::string_view text) {
    const std::string_view key = trim_unicode_whitespace(text);
    if (key.size() >= 2 && key.front() == '"') return unquote_string(key);
    return std::string(key);
}

// Formats the number into a local buffer just to count its bytes. 32 bytes are enough: a 64-bit
// integer takes at most 20 characters and the shortest form of a double at most 24.
std::size_t number_text_size(const JsonValue& number) {
    char buf[32];
    std::to_chars_result result{};
    // The unsigned test has to come first, because is_number_integer is also true for unsigned
    // values, and reading one above the signed maximum as int64 would give a negative number of
    // another length.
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

// ---- guards and small helpers

QxtStatus SizeBudget::charge(std::uint64_t bytes) {
    // Without a limit nothing is counted, so used_ has meaning only while a limit is set.
    if (!limit_) return {};
    used_ += bytes;
    // Reaching the limit exactly is allowed: with a limit of 10 and 8 bytes used, a charge of 2
    // passes and a charge of 3 fails. The failed charge stays in used_.
    if (used_ > *limit_) return qxt_fail("Decoded input exceeds byte limit");
    return {};
}

QxtStatus SizeBudget::charge_shallow(const JsonValue& container) {
    // Tested here as well as in charge, so that the container is not walked for its size when
    // there is no limit.
    if (!limit_) return {};
    return charge(shallow_size(container));
}

// Moves the running total from an old size to a new one. The comparison keeps both unsigned
// subtractions from wrapping: 10 to 7 refunds 3, 7 to 10 charges 3. Shrinking cannot fail.
QxtStatus SizeBudget::charge_change(std::uint64_t before, std::uint64_t after) {
    if (after >= before) return charge(after - before);
    refund(before - after);
    return {};
}

std::uint64_t key_size(std::string_view key) {
    std::uint64_t size = 2;
    for (char ch : key) {
        // Plain char may be signed; without the cast, the bytes of multi-byte UTF-8 characters
        // would be negative and be counted as control characters.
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

std::uint64_t scalar_size(const JsonValue& scalar) {
    if (scalar.is_null()) return 4;
    if (scalar.is_boolean()) return scalar.get<bool>() ? 4 : 5;
    if (scalar.is_number()) return number_text_size(scalar);
    if (scalar.is_string()) return key_size(scalar.get_ref<const std::string&>());
    // Arrays and objects count as 0. shallow_size relies on this to leave out nested containers.
    return 0;
}

// Size of a container without the contents of containers nested in it, which are charged where
// they are parsed. [1,null] gives 2 brackets + 1 comma + 1 + 4 = 8; with an object in place of the
// null it gives 4.
std::uint64_t shallow_size(const JsonValue& value) {
    if (value.is_array()) {
        std::uint64_t size = 2 + (value.empty() ? 0 : value.size() - 1);
        for (const auto& element : value) size += scalar_size(element);
        return size;
    }
    if (value.is_object()) {
        std::uint64_t size = 2 + (value.empty() ? 0 : value.size() - 1);
        // The extra 1 is the colon: {"a":1} counts 2 + 3 + 1 + 1 = 7.
        for (const auto& [key, member] : value.items())
            size += key_size(key) + 1 + scalar_size(member);
        return size;
    }
    return scalar_size(value);
}

// Unlike shallow_size, this descends into nested containers and so gives the full JSON size. It
// serves where a whole value is refunded at once, or where a container was built without having
// been charged by a parser.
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

// A nesting equal to max_nesting still passes. The recursive parsers call this before they
// descend, which also bounds how deep their own recursion can go on hostile or broken input.
QxtStatus check_nesting(std::size_t nesting) {
    if (nesting > max_nesting) {
        return qxt_fail("depth_limit: arrays and objects nest deeper than " +
                        std::to_string(max_nesting) + " levels");
    }
    return {};
}

// Removes two spaces per level and returns nothing if the line is indented less, which callers
// take as the end of their block. Extra spaces stay: at depth 2 a line with five leading spaces
// comes back with one.
std::optional<std::string_view> strip_indent(std::string_view line, std::size_t depth) {
    const std::size_t width = 2 * depth;
    // A line made of too few spaces counts as less indented, too, even if nothing else is on it.
    if (line.size() < width) return std::nullopt;
    for (std::size_t pos = 0; pos < width; ++pos) {
        if (line[pos] != ' ') return std::nullopt;
    }
    return line.substr(width);
}

// open is the index of the opening quote. A backslash skips the byte after it, so in "a\"b" the
// quote at index 3 is passed over and index 5 is returned. A backslash at the very end runs off
// the text and gives npos.
std::size_t find_closing_quote(std::string_view text, std::size_t open) {
    for (std::size_t pos = open + 1; pos < text.size(); ++pos) {
        if (text[pos] == '\\') {
            ++pos;
        } else if (text[pos] == '"') {
            return pos;
        }
    }
    return std::string_view::npos;
}

std::string quote_literal(std::string_view text) {
    return quote_diagnostic(text);
}

// Appends without looking for an existing key, so the caller must have made sure that the name is
// new; a repeated name would end up in the object twice.
void append_member(JsonValue& object, std::string key, JsonValue value) {
    // Goes to the vector beneath the ordered map, because the map's own insertion first searches
    // the members for the key, which makes building a wide object quadratic.
    auto& members =
        static_cast<JsonValue::object_t::Container&>(object.get_ref<JsonValue::object_t&>());
    if (members.size() == members.capacity()) {
        // Members have const keys, so the vector's own growth would copy every
        // value, whole tables included; here only the keys are copied.
        JsonValue::object_t::Container grown;
        // Capacity goes 1, 2, 4, 8 and so on, which keeps the cost of appending constant on
        // average and leaves room for the new member below.
        grown.reserve(std::max<std::size_t>(1, members.size() * 2));
        for (auto& [name, member] : members) grown.emplace_back(name, std::move(member));
        members.swap(grown);
    }
    members.emplace_back(std::move(key), std::move(value));
}

// Reads a count in a section header, more strictly than read_unsigned does: "0", "12" and "+5"
// pass, while "05", "-1" and an empty text are refused.
QxtResult<std::uint64_t> parse_count(std::string_view text) {
    const auto refuse = [&] { return qxt_fail("invalid_count: " + std::string(text)); };
    if (text.empty() || text == "+" || text == "-") return refuse();
    // The length test lets a single "0" through.
    if (text.size() > 1 && text.front() == '0') return refuse();
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    for (char c : digits) {
        if (!is_digit(c)) return refuse();
    }
    std::uint64_t value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Catches a count that does not fit in 64 bits.
    if (result.ec != std::errc()) return refuse();
    return value;
}

// ---- object bodies

QxtResult<std::size_t> parse_object_body(Reader& reader, std::size_t start, std::size_t depth,
                                         std::size_t nesting, JsonValue& object) {
    // Fills object from line start on and returns the number of lines taken. depth is the
    // indentation of the members, nesting the level of the object itself; the two differ because
    // sections add levels without indenting their rows.
    if (auto ok = check_nesting(nesting); !ok) return std::unexpected(ok.error());
    // Stands for the two braces. What comes between them is charged by put, member by member.
    if (auto ok = reader.budget.charge(2); !ok) return std::unexpected(ok.error());
    std::unordered_set<std::string> keys;
    // Called as soon as a key is known, before its value is parsed, so a duplicate is reported
    // without reading the value. The set holds unquoted keys, so a and "a" are the same key.
    const auto claim = [&](const std::string& key) -> QxtStatus {
        if (!keys.insert(key).second) return qxt_fail("duplicate_key: " + key);
        return {};
    };
    // Charges the key, its colon, a comma unless the member is the first, and the value if it is a
    // scalar. A container has been charged by its own parser and would otherwise count twice. A
    // second member b with the value 12 costs 3 + 1 + 1 + 2 = 7.
    const auto put = [&](std::string key, JsonValue value) -> QxtStatus {
        if (reader.budget.active()) {
            const std::uint64_t share = key_size(key) + 1 + (object.empty() ? 0 : 1) +
                                        (value.is_primitive() ? scalar_size(value) : 0);
            if (auto ok = reader.budget.charge(share); !ok) return ok;
        }
        append_member(object, std::move(key), std::move(value));
        return {};
    };

    const Lines& lines = reader.lines;
    std::size_t i = start;
    while (i < lines.size()) {
        std::string_view rest = lines[i];
        // At depth 0 there is no outer block to return to, so the loop runs to the last line or
        // fails.
        if (depth > 0) {
            const auto stripped = strip_indent(rest, depth);
            // A less indented line belongs to an enclosing body or section and is left for its
            // parser.
            if (!stripped) break;
            rest = *stripped;
        }
        // Reached by a line that holds exactly the indentation and nothing else; wholly empty
        // lines were dropped when the document was split.
        if (rest.empty()) return qxt_fail("invalid_line: unexpected content in object body: \"\"");
        if (rest.front() == ' ') {
            return qxt_fail("invalid_indent: indentation increases by more than one level");
        }

        if (rest.size() >= 3 && rest.starts_with("## ")) {
            const std::string_view header = rest.substr(3);
            // A space before "[" outside quotes turns a nested object into a section.
            const std::size_t section =
                find_outside_quotes(header, " [").value_or(std::string_view::npos);
            auto key = parse_key_token(header.substr(0, section));
            if (!key) return std::unexpected(std::move(key.error()));
            if (auto ok = claim(*key); !ok) return std::unexpected(ok.error());
            if (section == std::string_view::npos) {
                JsonValue child = JsonValue::object();
                // The members of a nested object are indented one level deeper than its header
                // line.
                auto taken = parse_object_body(reader, i + 1, depth + 1, nesting + 1, child);
                if (!taken) return std::unexpected(std::move(taken.error()));
                if (auto ok = put(std::move(*key), std::move(child)); !ok) {
                    return std::unexpected(ok.error());
                }
                // The header line itself plus the lines of the body.
                i += 1 + *taken;
            } else {
                // Unlike a nested object, a section has its rows at the same indentation as its
                // header, so depth is passed on unchanged. The consumed count already includes the
                // header.
                auto parsed = parse_section(reader, i, depth, nesting + 1, header.substr(section));
                if (!parsed) return std::unexpected(std::move(parsed.error()));
                if (auto ok = put(std::move(*key), std::move(parsed->value)); !ok) {
                    return std::unexpected(ok.error());
                }
                i += parsed->consumed;
            }
            continue;
        }

        // List items ("@") and "##" without its space are never members or
        // one-line lists in a body, whatever follows.
        const bool never_member = rest.front() == '@' || rest.starts_with("##");

        // A member line: a key, "=", a scalar token.
        std::size_t equals = std::string_view::npos;
        // After a quoted key the "=" must follow the closing quote directly. An "=" inside the
        // quotes is skipped, so "a=b"=1 has the key a=b.
        if (!never_member && rest.front() == '"') {
            const std::size_t close =
                rest.size() >= 2 ? find_closing_quote(rest, 0) : std::string_view::npos;
            if (close != std::string_view::npos && close + 1 < rest.size() &&
                rest[close + 1] == '=') {
                equals = close + 1;
            }
        } else if (!never_member) {
            const std::size_t pos = rest.find('=');
            // A "[" before the "=" means the "=" belongs to a list item, as in a[2]: x=1,y, so the
            // line is left to the list branch below. An empty bare key is turned down by pos > 0.
            if (pos != std::string_view::npos && pos > 0 &&
                rest.substr(0, pos).find('[') == std::string_view::npos) {
                equals = pos;
            }
        }
        if (equals != std::string_view::npos) {
            auto key = parse_key_token(rest.substr(0, equals));
            if (!key) return std::unexpected(std::move(key.error()));
            if (auto ok = claim(*key); !ok) return std::unexpected(ok.error());
            auto value = scalar_value(rest.substr(equals + 1));
            if (!value) return std::unexpected(std::move(value.error()));
            if (auto ok = put(std::move(*key), std::move(*value)); !ok) {
                return std::unexpected(ok.error());
            }
            ++i;
            continue;
        }

        // A one-line list: a key, "[" count "]: " and the items.
        std::size_t bracket = std::string_view::npos;
        if (!never_member && rest.front() == '"') {
            const std::size_t close = find_closing_quote(rest, 0);
            if (close != std::string_view::npos && close + 1 < rest.size() &&
                rest[close + 1] == '[') {
                bracket = close + 1;
            }
        } else if (!never_member) {
            const std::size_t pos = rest.find('[');
            if (pos != std::string_view::npos && pos > 0) bracket = pos;
        }
        if (bracket != std::string_view::npos) {
            const std::size_t close = rest.find(']', bracket);
            const std::string_view after =
                close == std::string_view::npos ? std::string_view() : rest.substr(close + 1);
            // Only lists written on the one line are accepted without a "## " header. Something
            // like a[2]{x} drops to the errors at the end of the loop.
            if (close != std::string_view::npos && (after.starts_with(": ") || after == ":")) {
                auto key = parse_key_token(rest.substr(0, bracket));
                if (!key) return std::unexpected(std::move(key.error()));
                if (auto ok = claim(*key); !ok) return std::unexpected(ok.error());
                // The text from the bracket on is handed over as if it were a section header.
                // Since ":" follows the "]", parse_section either returns a value that takes one
                // line or fails, hence the plain ++i below.
                auto parsed = parse_section(reader, i, depth, nesting + 1, rest.substr(bracket));
                if (!parsed) return std::unexpected(std::move(parsed.error()));
                if (auto ok = put(std::move(*key), std::move(parsed->value)); !ok) {
                    return std::unexpected(ok.error());
                }
                ++i;
                continue;
            }
        }

        // The line is refused either way; the "|" just selects the message that fits a row of
        // cells without a table.
        if (rest.find('|') != std::string_view::npos) {
            return qxt_fail("orphan_inline_attachment: " + std::string(rest));
        }
        return qxt_fail("invalid_line: unexpected content in object body: " + quote_literal(rest));
    }
    return i - start;
}

// ---- sections

namespace {

// Reads "@id form" lines from start on. A line that does not look like an item ends the list
// without an error; the caller compares the count and leaves the line to whoever reads next.
QxtResult<Parsed> parse_list_items(Reader& reader, std::size_t start, std::size_t depth,
                                   std::size_t nesting) {
    JsonValue items = JsonValue::array();
    if (auto ok = reader.budget.charge(2); !ok) return std::unexpected(ok.error());
    const Lines& lines = reader.lines;
    std::size_t i = start;
    while (i < lines.size()) {
        const auto stripped = depth > 0 ? strip_indent(lines[i], depth) : lines[i];
        if (!stripped) break;
        const std::string_view rest = *stripped;
        if (rest.empty() || is_header_line(rest) || rest.front() != '@') break;
        const std::size_t space = rest.find(' ');
        // An id with nothing after it is not an item. The check also ensures that form below has a
        // first character.
        if (space == std::string_view::npos || space + 1 >= rest.size()) break;
        const std::string_view id = rest.substr(1, space - 1);
        // Numeric ids must count up from 0 in step with the items read, so the third item has to
        // be @2. Ids that do not read as a number are not compared.
        if (const auto number = read_unsigned(id); number && *number != items.size()) {
            return qxt_fail("invalid_item_id: expected @" + std::to_string(items.size()) +
                            ", got @" + std::string(id));
        }
        const std::string_view form = rest.substr(space + 1);
        JsonValue item;
        std::size_t taken = 1;
        if (form.front() == '=') {
            auto value = scalar_value(form.substr(1));
            if (!value) return std::unexpected(std::move(value.error()));
            item = std::move(*value);
        } else if (form.starts_with("{}")) {
            // The members follow on the next lines, one level deeper than the item. If there are
            // none, the item is an empty object.
            item = JsonValue::object();
            auto body = parse_object_body(reader, i + 1, depth + 1, nesting + 1, item);
            if (!body) return std::unexpected(std::move(body.error()));
            taken += *body;
        } else if (form.front() == '[') {
            // The item's line doubles as the section header, so the section starts at i, but its
            // rows are expected one level deeper than the item. taken is replaced, not added to,
            // because consumed includes that line.
            auto parsed = parse_section(reader, i, depth + 1, nesting + 1, form);
            if (!parsed) return std::unexpected(std::move(parsed.error()));
            item = std::move(parsed->value);
            taken = parsed->consumed;
        } else {
            break;
        }
        // Adds the comma between items and the size of a scalar; containers were charged while
        // they were parsed.
        if (reader.budget.active()) {
            const std::uint64_t share =
                (items.empty() ? 0 : 1) + (item.is_primitive() ? scalar_size(item) : 0);
            if (auto ok = reader.budget.charge(share); !ok) return std::unexpected(ok.error());
        }
        items.push_back(std::move(item));
        i += taken;
    }
    return Parsed{std::move(items), i - start};
}

// Turns finished table rows into an object by taking the first field out of each row and using it
// as the member key. With the fields id and n, the row {"id":"a","n":1} becomes the member
// "a":{"n":1}.
QxtResult<JsonValue> parse_keyed_map_rows(Reader& reader, JsonValue rows,
                                          const std::vector<std::string>& fields) {
    if (fields.size() < 2) return qxt_fail("keyed_map: header must declare at least two fields");
    const std::string& key_column = fields.front();
    JsonValue map = JsonValue::object();
    std::unordered_set<std::string> keys;
    for (auto& row : rows) {
        const auto found = row.find(key_column);
        // A row whose key cell was marked absent has no such member and ends up here.
        if (found == row.end()) return qxt_fail("keyed_map: row missing key column " + key_column);
        // A key that is not a string becomes its compact JSON text, such as 12 or true. The number
        // 12 and the string "12" are therefore the same key and clash below. The replace handler
        // keeps dump from throwing on invalid UTF-8.
        std::string key = found->is_string()
                              ? found->get<std::string>()
                              : found->dump(-1, ' ', false, JsonValue::error_handler_t::replace);
        if (!keys.insert(key).second) return qxt_fail("keyed_map: duplicate member key " + key);
        if (reader.budget.active()) {
            // The row was charged without the key column's name; its value
            // becomes the member key, which is never shorter.
            const std::uint64_t value_size =
                found->is_primitive() ? scalar_size(*found) : charged_size(*found);
            // The refund comes before the charge, so the total does not rise above its true size
            // for a moment and fail near the limit. For the key 12, 2 bytes go back and 4 + 1 are
            // charged for "12" and its colon.
            reader.budget.refund(value_size);
            if (auto ok = reader.budget.charge(key_size(key) + 1); !ok) {
                return std::unexpected(ok.error());
            }
        }
        // Has to wait until the key and the sizes are taken, since erasing makes found invalid.
        row.erase(found);
        append_member(map, std::move(key), std::move(row));
    }
    return map;
}

// Charges the two brackets and reports one line, the header, as consumed.
QxtResult<Parsed> empty_array(Reader& reader) {
    if (auto ok = reader.budget.charge(2); !ok) return std::unexpected(ok.error());
    return Parsed{JsonValue::array(), 1};
}

// Checks the counts= list of the summary line against the lines found under each header with an
// open count. It stores nothing: the sections parsed later still find their own end.
QxtStatus resolve_deferred_counts(std::string_view summary, std::size_t deferred,
                                  const Lines& lines) {
    std::string_view counts;
    bool found = false;
    for (const std::string_view token : split_unicode_whitespace(summary)) {
        if (token.size() >= 7 && token.starts_with("counts=")) {
            counts = token.substr(7);
            found = true;
            break;
        }
    }
    // A summary without counts, or with an empty list, makes no claim to check.
    if (!found || counts.empty()) return {};
    std::vector<std::string_view> entries;
    for (std::size_t start = 0;;) {
        const std::size_t comma = counts.find(',', start);
        // For the last entry comma is npos, and substr cuts the oversized length down to the end
        // of the text. Empty entries are kept and fail later as invalid values.
        entries.push_back(counts.substr(start, comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // deferred was counted by decode_qxt. Comparing it first means that every entry below has a
    // section to go with it.
    if (entries.size() != deferred) {
        return qxt_fail("count_mismatch: summary has " + std::to_string(entries.size()) +
                        " count entries but " + std::to_string(deferred) + " deferred sections");
    }
    std::vector<std::uint64_t> actual;
    bool open = false;
    for (const std::string_view line : lines) {
        const std::string_view text = trim_unicode_whitespace(line);
        if (text.starts_with("## ")) {
            // This test must stay the same as the one decode_qxt uses to count deferred sections;
            // otherwise the entries would be compared with the wrong headers.
            open = text.find("[?]") != std::string_view::npos ||
                   text.find("[?:]") != std::string_view::npos;
            if (open) actual.push_back(0);
        } else if (open && !text.starts_with('.')) {
            ++actual.back();
        }
    }
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const auto value = read_unsigned(entries[index]);
        if (!value) {
            return qxt_fail("count_mismatch: invalid count value '" + std::string(entries[index]) +
                            "'");
        }
        const std::uint64_t real = index < actual.size() ? actual[index] : 0;
        if (*value != real) {
            return qxt_fail("count_mismatch: section " + std::to_string(index) + " declared " +
                            std::to_string(*value) + " in summary, actual " + std::to_string(real));
        }
    }
    return {};
}

}  // namespace

// Parses the value whose bracketed count starts header_text. header is the index of the line it
// stands on, depth the indentation of its rows and nesting the level of the value itself. The text
// after "]" decides the form: a one-line list, a table with its variants, or items on the
// following lines. The consumed lines in the result include the header.
QxtResult<Parsed> parse_section(Reader& reader, std::size_t header, std::size_t depth,
                                std::size_t nesting, std::string_view header_text) {
    if (auto ok = check_nesting(nesting); !ok) return std::unexpected(ok.error());
    const std::string_view text = trim_unicode_whitespace(header_text);
    const std::size_t close = text.starts_with('[') ? text.find(']') : std::string_view::npos;
    if (close == std::string_view::npos) return qxt_fail("invalid_count");
    std::string_view count_text = text.substr(1, close - 1);
    const std::string_view after = text.substr(close + 1);
    // A colon inside the brackets, as in [3:], asks for an object keyed by the first field, so a
    // field list has to follow.
    const bool keyed = count_text.ends_with(':');
    if (keyed) {
        count_text.remove_suffix(1);
        if (!after.starts_with('{')) return qxt_fail("keyed_map: missing field declaration");
    }
    DeclaredCount count;
    // "?" leaves count empty. The number of rows is then not checked here, and the section ends
    // where its lines do.
    if (count_text != "?") {
        auto parsed = parse_count(count_text);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        count = *parsed;
    }
    // An empty count does not compare equal to 0, so [?:] gets past this check.
    if (keyed && count == 0u) {
        return qxt_fail("keyed_map: zero count [0:] is invalid (an empty object uses Section 7.7)");
    }
    // A bare [0] returns without looking at the next line, so whatever follows belongs to the
    // enclosing block. With "{" or ":" after it, the field list or the items are still checked
    // below.
    if (!keyed && count == 0u &&
        (after.empty() || (after.front() != '{' && after.front() != ':'))) {
        return empty_array(reader);
    }

    if (after == ": " || after == ":") {
        // [0]: and [?]: are empty lists, while [3]: fails with "declared 3, got 0".
        if (count && *count > 0) return qxt_fail(count_mismatch(*count, 0));
        return empty_array(reader);
    }
    if (after.starts_with(": ")) {
        // Commas separate the items here, and each piece is trimmed, so "1, 2, 3" gives three
        // numbers.
        const auto pieces = split_cells(after.substr(2), ',');
        if (count && pieces.size() != *count)
            return qxt_fail(count_mismatch(*count, pieces.size()));
        JsonValue items = JsonValue::array();
        for (const std::string_view piece : pieces) {
            auto value = scalar_value(trim_unicode_whitespace(piece));
            if (!value) return std::unexpected(std::move(value.error()));
            items.push_back(std::move(*value));
        }
        // The elements are scalars, so the shallow size is the full one: [1,2,3] is charged 2 + 2
        // + 3 = 7.
        if (auto ok = reader.budget.charge_shallow(items); !ok) return std::unexpected(ok.error());
        return Parsed{std::move(items), 1};
    }
    if (after.starts_with('{')) {
        // A quoted field name may itself contain "}", so a plain search could cut the list short.
        const auto brace = find_unquoted_close_brace(after);
        if (!brace) return qxt_fail("invalid field declaration");
        const std::string_view field_text = after.substr(0, *brace + 1);
        const std::string_view trailing = trim_unicode_whitespace(after.substr(*brace + 1));
        std::vector<std::string> fields;
        // The fuller declaration parser is needed only if "=" or "@" occurs in the field list. If
        // it then finds neither a constant nor a key column, just the names are kept and the
        // section goes on as an ordinary table.
        if (!keyed && trailing.empty() &&
            field_text.find_first_of("=@") != std::string_view::npos) {
            auto declarations = parse_field_declarations(field_text);
            if (!declarations) return std::unexpected(std::move(declarations.error()));
            bool constant = false;
            for (const auto& declaration : *declarations) {
                if (declaration.is_key) {
                    return qxt_fail("invalid field name: @" + declaration.name +
                                    " (an @ key column is valid only in a grouped section)");
                }
                constant = constant || declaration.has_constant;
            }
            // One constant column is enough to send the whole table, with its count, to the
            // separate row parser.
            if (constant) {
                return parse_constant_table_rows(reader, header, depth, nesting, *declarations,
                                                 count);
            }
            for (auto& declaration : *declarations) fields.push_back(std::move(declaration.name));
        } else if (!keyed && trailing.size() >= 6 && trailing.starts_with("group=")) {
            auto declarations = parse_field_declarations(field_text);
            if (!declarations) return std::unexpected(std::move(declarations.error()));
            return parse_grouped_section(reader, header, depth, nesting, *declarations, trailing,
                                         count);
        } else if (!trailing.empty()) {
            return qxt_fail("malformed_header_field: unexpected content after field declaration: " +
                            std::string(trailing));
        } else {
            auto names = parse_field_list(field_text);
            if (!names) return std::unexpected(std::move(names.error()));
            fields = std::move(*names);
        }
        // Rows start on the line after the header, at the header's indentation. The null pointer
        // means that columns recorded by an outer table are not visible inside a table that
        // declares its own fields.
        auto rows =
            parse_table_rows(reader, header + 1, depth, nesting, fields, count, nullptr, keyed);
        if (!rows) return std::unexpected(std::move(rows.error()));
        // parse_table_rows stops at the declared count, so a difference here means too few rows.
        // Surplus lines are left over for the caller.
        if (count && rows->value.size() != *count) {
            return qxt_fail(count_mismatch(*count, rows->value.size()));
        }
        if (!keyed) return Parsed{std::move(rows->value), rows->consumed + 1};
        // Done after the count check, so the number in the header refers to rows, one for each
        // member of the resulting object.
        auto map = parse_keyed_map_rows(reader, std::move(rows->value), fields);
        if (!map) return std::unexpected(std::move(map.error()));
        return Parsed{std::move(*map), rows->consumed + 1};
    }

    auto items = parse_list_items(reader, header + 1, depth, nesting);
    if (!items) return std::unexpected(std::move(items.error()));
    // The item reader does not know the count, so unlike in a table both too many and too few
    // items are caught here.
    if (count && items->value.size() != *count) {
        return qxt_fail(count_mismatch(*count, items->value.size()));
    }
    return Parsed{std::move(items->value), items->consumed + 1};
}

// ---- table rows

const std::vector<std::string>* RecordedColumns::find(const std::string& name) const {
    // Looks in this table first and then outwards, so the innermost record of a name wins. The
    // pointer leads into the map, whose elements stay in place when others are added.
    for (const RecordedColumns* table = this; table != nullptr; table = table->enclosing) {
        const auto found = table->columns.find(name);
        if (found != table->columns.end()) return &found->second;
    }
    return nullptr;
}

namespace {

// The ">"-separated parts of a field name; a path column when there are
// several and none is empty.
std::vector<std::string_view> path_parts(std::string_view name) {
    // The parts are views into name, which must outlive them. "a>b>c" gives a, b and c.
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t mark = name.find('>', start);
        parts.push_back(name.substr(start, mark - start));
        if (mark == std::string_view::npos) break;
        start = mark + 1;
    }
    bool path = parts.size() > 1;
    for (const auto part : parts) path = path && !part.empty();
    // An empty result is the sign for a plain column. Both "a" and "a>" end up here, the second
    // because its last part is empty.
    if (!path) parts.clear();
    return parts;
}

}  // namespace

// The row member that a field ends up in: user for "user>id", and the field's own name for a plain
// column.
std::string member_name(const std::string& field) {
    const auto parts = path_parts(field);
    return parts.empty() ? field : std::string(parts.front());
}

// Works out once per table how columns map to row members. Members keep the order in which their
// names first appear, and path columns with the same first part share one group: for a>x, b, a>y
// the members are a and b, and the group a has columns 0 and 2.
RowLayout::RowLayout(const std::vector<std::string>& fields) {
    std::unordered_map<std::string, std::size_t> group_index;
    std::unordered_map<std::string, std::size_t> member_index;
    // A node is its group, its parent and its own part, so that a long path
    // costs memory in proportion to its length.
    std::unordered_map<std::string, std::size_t> node_index;
    // Finds or adds the node for one path part beneath parent, so columns with a common prefix
    // share its nodes.
    const auto node_for = [&](Group& group, std::size_t parent, std::string_view key,
                              std::size_t prefix_end) {
        // The group's index is found by pointer distance, so group must be an element of groups_,
        // and groups_ must not grow while the reference is in use.
        std::string identity = std::to_string(&group - groups_.data());
        identity += '>';
        identity += std::to_string(parent);
        identity += '>';
        identity += key;
        const auto [found, inserted] = node_index.try_emplace(std::move(identity), 0);
        if (inserted) {
            found->second = group.nodes.size();
            // prefix_end is the length of the column name up to and including this part;
            // build_group uses it to name the place of a conflict.
            group.nodes.push_back(Node{std::string(key), prefix_end});
        }
        return found->second;
    };
    for (std::size_t field = 0; field < fields.size(); ++field) {
        const std::string& name = fields[field];
        const auto parts = path_parts(name);
        const bool path = !parts.empty();

        Column column;
        column.name = name;
        std::string member_name = name;
        if (path) {
            column.path = true;
            member_name = std::string(parts.front());
            const auto [group, inserted] = group_index.try_emplace(member_name, groups_.size());
            if (inserted) {
                // Node 0 is the root of the group and stands for the member itself, which is why
                // parent starts at 0 below.
                groups_.push_back(
                    Group{member_name, {}, {Node{member_name, parts.front().size()}}});
            }
            column.group = group->second;
            Group& owner = groups_[column.group];
            owner.columns.push_back(field);
            std::size_t parent = 0;
            std::size_t prefix_end = parts.front().size();
            for (std::size_t k = 1; k < parts.size(); ++k) {
                // The 1 is the ">" mark. For "a>bc>d" the prefix ends at 1, 4 and 6.
                prefix_end += 1 + parts[k].size();
                parent = node_for(owner, parent, parts[k], prefix_end);
                column.nodes.push_back(parent);
            }
        } else {
            plain_index_.emplace(name, field);
        }
        // A plain column and a path group with the same first name share one member. assemble
        // decides for each row which of the two supplies the value.
        const auto [member, inserted] = member_index.try_emplace(member_name, members_.size());
        if (inserted) members_.push_back(Member{member_name, std::nullopt, std::nullopt});
        if (path) {
            members_[member->second].group = column.group;
        } else {
            members_[member->second].plain = field;
        }
        columns_.push_back(std::move(column));
    }
}

// Knows plain columns only. The name of a path column gives nothing, so an attachment with such a
// name goes to the row's extras.
std::optional<std::size_t> RowLayout::plain_field(const std::string& name) const {
    const auto found = plain_index_.find(name);
    if (found == plain_index_.end()) return std::nullopt;
    return found->second;
}

RowLayout::Values RowLayout::new_values() const {
    Values values;
    // The slots start empty. An empty slot means that the value is absent, which is not the same
    // as a JSON null.
    values.fields.resize(columns_.size());
    return values;
}

// Builds the nested object for one path group and moves the values out of their slots, so it can
// run once per row. An empty result means that the row gets nothing from this group.
QxtResult<std::optional<JsonValue>> RowLayout::build_group(const Group& group, Values& values,
                                                           std::size_t nesting) const {
    bool any_present = false;
    bool all_present = true;
    bool all_null = true;
    for (const std::size_t field : group.columns) {
        const auto& value = values.fields[field];
        if (value) {
            any_present = true;
            all_null = all_null && value->is_null();
        } else {
            all_present = false;
        }
    }
    if (!any_present) return std::optional<JsonValue>();
    // Null stands for the whole member only if every column of the group is present and null. With
    // a>x null and a>y absent, the result is {"x":null} instead.
    if (all_present && all_null) return std::optional<JsonValue>(JsonValue(nullptr));

    // A small tree over the layout's path nodes, built in column order and
    // turned into nested objects at the end.
    enum class Kind : unsigned char { None, Object, Leaf };
    std::vector<Kind> kind(group.nodes.size(), Kind::None);
    std::vector<std::vector<std::size_t>> children(group.nodes.size());
    std::vector<JsonValue> leaves(group.nodes.size());
    // The root is an object from the start, so the loop below only has to mark the nodes beneath
    // it.
    kind[0] = Kind::Object;
    for (const std::size_t field : group.columns) {
        if (!values.fields[field]) continue;
        const Column& column = columns_[field];
        // Each part after the first adds one object below the row, so a>b>c needs two levels more
        // than the row itself.
        if (auto ok = check_nesting(nesting + column.nodes.size()); !ok) {
            return std::unexpected(ok.error());
        }
        std::size_t parent = 0;
        for (std::size_t k = 0; k < column.nodes.size(); ++k) {
            const std::size_t node = column.nodes[k];
            Kind& state = kind[node];
            if (k + 1 < column.nodes.size()) {
                // An earlier column put a value where this one needs an object, for example a>b
                // followed by a>b>c, both with values. If either is absent in the row, there is no
                // conflict.
                if (state == Kind::Leaf) {
                    return qxt_fail("path_conflict: column " + column.name +
                                    " needs an object at " +
                                    column.name.substr(0, group.nodes[node].prefix_end) +
                                    ", which already holds a value");
                }
                if (state == Kind::None) {
                    state = Kind::Object;
                    // A node is listed under its parent when it is first used, so members come out
                    // in column order without repeats.
                    children[parent].push_back(node);
                }
                parent = node;
            } else {
                // A node that is already in use keeps its place among the children and takes the
                // later value.
                if (state == Kind::None) children[parent].push_back(node);
                state = Kind::Leaf;
                leaves[node] = std::move(*values.fields[field]);
            }
        }
    }
    // The lambda gets itself as an argument because it cannot name itself. Its recursion is
    // bounded by the nesting check above, and moving from leaves is fine since each node is
    // reached once.
    const auto build = [&](const auto& self, std::size_t node) -> JsonValue {
        if (kind[node] == Kind::Leaf) return std::move(leaves[node]);
        JsonValue object = JsonValue::object();
        for (const std::size_t child : children[node]) {
            append_member(object, group.nodes[child].key, self(self, child));
        }
        return object;
    };
    return std::optional<JsonValue>(build(build, 0));
}

// Puts one row together from its slots, path groups and extras, then charges it. nesting is the
// level of the row object.
QxtResult<JsonValue> RowLayout::assemble(Reader& reader, Values values, std::size_t nesting,
                                         bool keyed) const {
    if (auto ok = check_nesting(nesting); !ok) return std::unexpected(ok.error());
    std::vector<std::optional<JsonValue>> group_values(groups_.size());
    for (std::size_t group = 0; group < groups_.size(); ++group) {
        auto built = build_group(groups_[group], values, nesting);
        if (!built) return std::unexpected(std::move(built.error()));
        group_values[group] = std::move(*built);
    }
    JsonValue row = JsonValue::object();
    // Room for the largest possible row, so that append_member does not have to regrow it.
    row.get_ref<JsonValue::object_t&>().reserve(members_.size() + values.extras.size());
    std::uint64_t built_size = 0;
    for (const Member& member : members_) {
        std::optional<JsonValue>* plain = member.plain ? &values.fields[*member.plain] : nullptr;
        // A group without a value in this row leaves the place to the plain column, if there is
        // one.
        if (member.group && group_values[*member.group]) {
            // The path group replaces a plain member of the same name.
            JsonValue& value = *group_values[*member.group];
            if (reader.budget.active()) {
                // A container was charged when its attachment was read and is now dropped, so its
                // size is given back. A scalar has not been charged yet.
                if (plain && *plain && !(*plain)->is_primitive()) {
                    reader.budget.refund(charged_size(**plain));
                }
                // shallow_size below counts a nested container as 0, and this one was made here
                // and not by a parser that charges, so its full size is added.
                if (!value.is_primitive()) built_size += charged_size(value);
            }
            append_member(row, member.name, std::move(value));
        } else if (plain && *plain) {
            append_member(row, member.name, std::move(**plain));
        }
    }
    // Extras follow the columns. Their names contain ">" and match no plain column, and
    // read_attachments refuses repeats, so no name can occur twice here.
    for (auto& [name, value] : values.extras) append_member(row, std::move(name), std::move(value));
    if (reader.budget.active()) {
        std::uint64_t size = shallow_size(row) + built_size;
        // parse_keyed_map_rows will remove the key column, so its name, colon and comma are left
        // out. {"id":7,"n":1} is 14 bytes, of which 4 + 1 + 1 are taken off, leaving 8; the later
        // refund of 1 for the value leaves 7, the size of {"n":1}.
        if (keyed && !members_.empty() && !row.empty() && row.begin().key() == members_[0].name) {
            size -= key_size(members_[0].name) + 1 + (row.size() > 1 ? 1 : 0);
        }
        if (auto ok = reader.budget.charge(size); !ok) return std::unexpected(ok.error());
    }
    return row;
}

namespace {

// What a cell still needs from the lines after its row: nothing, a named "." line, or the cells of
// a schema, which may come on a line without a name.
enum class Expect : unsigned char { None, Ordinary, Inline };

// What the attachment block of one marked row works on.
struct RowAttachments {
    const std::vector<std::string>& fields;
    const RowLayout& layout;
    const std::vector<Expect>& expect;
    // Kept from row to row, in contrast to expect, which is reset for each row.
    const std::vector<std::optional<std::vector<std::string>>>& schemas;
    // Field lists of array attachments by column name, for later rows that leave them out.
    RecordedColumns& recorded;
    // Field lists are recorded from attachments of the table's first row and not changed by later
    // ones.
    bool first_row;
    RowLayout::Values& values;
};

// The object of an inline schema from one line of cells.
QxtResult<JsonValue> read_inline_cells(Reader& reader, const std::string& name,
                                       const std::vector<std::string>& schema,
                                       std::string_view text, std::size_t nesting) {
    const auto cells = split_cells(text, '|');
    // The number of cells must match even if some are absent; an absent cell still needs its place
    // between the bars.
    if (cells.size() != schema.size()) {
        return qxt_fail("inline_width_mismatch: " + name + " expected " +
                        std::to_string(schema.size()) + ", got " + std::to_string(cells.size()));
    }
    if (auto ok = check_nesting(nesting); !ok) return std::unexpected(ok.error());
    JsonValue object = JsonValue::object();
    for (std::size_t k = 0; k < cells.size(); ++k) {
        auto cell = parse_cell(cells[k], true);
        if (!cell) return std::unexpected(std::move(cell.error()));
        // An absent cell leaves its member out of the object rather than setting it to null.
        if (std::holds_alternative<AbsentMarker>(*cell)) continue;
        auto value = cell_to_value(std::move(*cell));
        if (!value) return std::unexpected(std::move(value.error()));
        append_member(object, schema[k], std::move(*value));
    }
    if (auto ok = reader.budget.charge_shallow(object); !ok) return std::unexpected(ok.error());
    return object;
}

// An attachment form beginning "[": a section, or the short form of an
// array column recorded by an earlier row.
QxtResult<Parsed> read_array_attachment(Reader& reader, std::size_t line, std::size_t depth,
                                        std::size_t nesting, const std::string& name,
                                        std::string_view form, RowAttachments& row) {
    const std::size_t close = form.find(']');
    if (close == std::string_view::npos) return qxt_fail("invalid_count: missing ]");
    const std::string_view after = form.substr(close + 1);
    // The attachment declares its own fields or has its items on the line, so recorded columns are
    // not needed.
    if (after.starts_with('{') || after.starts_with(": ") || after == ":") {
        auto parsed = parse_section(reader, line, depth, nesting, form);
        if (!parsed) return parsed;
        if (row.first_row && after.starts_with('{')) {
            if (const auto brace = find_unquoted_close_brace(after)) {
                // The field list is parsed again just to remember the names. If parse_field_list
                // refuses it, nothing is recorded and the section already read still stands.
                if (auto names = parse_field_list(after.substr(0, *brace + 1))) {
                    row.recorded.columns[name] = std::move(*names);
                }
            }
        }
        return parsed;
    }
    const std::vector<std::string>* columns = row.recorded.find(name);
    if (!columns) return parse_section(reader, line, depth, nesting, form);
    const std::string_view count_text = form.substr(1, close - 1);
    DeclaredCount count;
    if (count_text != "?") {
        auto parsed = parse_count(count_text);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        count = *parsed;
    }
    // An empty array has no rows to parse, so the nesting check that the row parser would make is
    // made here.
    if (count == 0u) {
        if (auto ok = check_nesting(nesting); !ok) return std::unexpected(ok.error());
        return empty_array(reader);
    }
    const Lines& lines = reader.lines;
    if (line + 1 < lines.size()) {
        const std::string_view next = trim_unicode_whitespace(lines[line + 1]);
        // An item line right after the header means a list, so the recorded columns do not apply.
        if (!next.empty() && next.front() == '@') {
            return parse_section(reader, line, depth, nesting, form);
        }
    }
    // Passing the record on lets short forms inside these rows find columns from the outer tables,
    // too.
    auto rows = parse_table_rows(reader, line + 1, depth, nesting, *columns, count, &row.recorded);
    if (!rows) return rows;
    if (count && rows->value.size() != *count) {
        return qxt_fail(count_mismatch(*count, rows->value.size()));
    }
    return Parsed{std::move(rows->value), rows->consumed + 1};
}

// The attachment lines after a marked row; returns the lines they took.
QxtResult<std::size_t> read_attachments(Reader& reader, std::size_t start, std::size_t depth,
                                        std::size_t nesting, RowAttachments& row) {
    const Lines& lines = reader.lines;
    // Attachment lines may be indented one level more than the row, so the content of a value
    // starts two levels in.
    const std::size_t value_depth = depth + 2;
    const std::size_t value_nesting = nesting + 2;  // the table's array, the row, the value
    // attached is kept by column to find markers left without a value; seen is kept by name, which
    // also covers extras that have no column.
    std::vector<bool> attached(row.fields.size(), false);
    std::unordered_set<std::string> seen;
    const auto set_member = [&](std::string name, std::optional<std::size_t> field,
                                JsonValue value) {
        if (field) {
            row.values.fields[*field] = std::move(value);
            attached[*field] = true;
        } else {
            row.values.extras.emplace_back(std::move(name), std::move(value));
        }
    };

    std::size_t first_waiting = 0;
    std::size_t j = start;
    while (j < lines.size()) {
        const auto stripped = strip_indent(lines[j], depth);
        if (!stripped) break;
        std::string_view rest = *stripped;
        // The extra level of indentation is optional; both styles read the same from here on.
        if (rest.starts_with("  ")) rest.remove_prefix(2);

        if (!rest.starts_with('.')) {
            // Fields stop waiting once attached, so the first waiting one
            // only moves forward.
            while (first_waiting < row.fields.size() &&
                   (row.expect[first_waiting] != Expect::Inline || attached[first_waiting])) {
                ++first_waiting;
            }
            // No column is waiting for unnamed cells, so this line is the next row or the end of
            // the table.
            if (first_waiting == row.fields.size()) break;
            const std::optional<std::size_t> waiting = first_waiting;
            const std::string& name = row.fields[*waiting];
            // The schema is present whenever a column expects Inline, as parse_table_rows sets
            // that state only together with one.
            auto object =
                read_inline_cells(reader, name, *row.schemas[*waiting], rest, value_nesting);
            if (!object) return std::unexpected(std::move(object.error()));
            // Makes a later "." line for the same column a duplicate.
            seen.insert(name);
            set_member(name, waiting, std::move(*object));
            ++j;
            continue;
        }

        const std::string_view text = rest.substr(1);
        std::string name;
        std::string_view remainder = text;
        // Quotes allow spaces in a name. If the quotes do not close or cannot be decoded, name
        // stays empty and the checks below decide.
        if (text.starts_with('"')) {
            const std::size_t close = find_closing_quote(text, 0);
            if (close != std::string_view::npos) {
                if (auto unquoted = unquote_string(text.substr(0, close + 1))) {
                    name = std::move(*unquoted);
                    remainder = text.substr(close + 1);
                }
            }
        } else {
            const std::size_t space = text.find(' ');
            name = std::string(text.substr(0, space));
            remainder = space == std::string_view::npos ? std::string_view() : text.substr(space);
        }
        const std::string_view form = trim_unicode_whitespace(remainder);
        const auto field = row.layout.plain_field(name);
        const bool expected = field && row.expect[*field] != Expect::None;
        // An attachment normally answers a marker in the row. A name containing ">" needs none,
        // since path columns do not set an expectation.
        if (!expected && name.find('>') == std::string::npos) {
            return qxt_fail("orphan_attachment: " + name);
        }
        if (!seen.insert(name).second) return qxt_fail("duplicate_attachment: " + name);
        // With a schema, the text after the name is read as cells: .pos 1|2 with the fields x and
        // y gives {"x":1,"y":2}. A form beginning "{}" or "[" overrides the schema for this row.
        if (field && row.schemas[*field] && !form.starts_with("{}") && !form.starts_with('[')) {
            auto object =
                read_inline_cells(reader, name, *row.schemas[*field], form, value_nesting);
            if (!object) return std::unexpected(std::move(object.error()));
            set_member(std::move(name), field, std::move(*object));
            ++j;
            continue;
        }
        // An empty name is valid only if it was written out as "".
        if (name.empty() && !text.starts_with("\"\"")) return qxt_fail("invalid attachment");

        JsonValue value;
        std::size_t taken = 1;
        if (form.starts_with("{}")) {
            value = JsonValue::object();
            auto body = parse_object_body(reader, j + 1, value_depth, value_nesting, value);
            if (!body) return std::unexpected(std::move(body.error()));
            taken += *body;
        } else if (form.empty()) {
            return qxt_fail("invalid attachment form: ");
        } else if (form.front() == '=') {
            auto cell = parse_cell(form.substr(1), true);
            if (!cell) return std::unexpected(std::move(cell.error()));
            if (std::holds_alternative<AbsentMarker>(*cell)) {
                // An attachment has to supply a value, so the absent marker becomes null here,
                // whereas in a cell it leaves the member out.
                value = nullptr;
            } else {
                auto scalar = cell_to_value(std::move(*cell));
                if (!scalar) return std::unexpected(std::move(scalar.error()));
                value = std::move(*scalar);
            }
        } else if (form.front() == '[') {
            auto parsed =
                read_array_attachment(reader, j, value_depth, value_nesting, name, form, row);
            if (!parsed) return std::unexpected(std::move(parsed.error()));
            value = std::move(parsed->value);
            taken = parsed->consumed;
        } else {
            return qxt_fail("invalid attachment form: " + std::string(form));
        }
        set_member(std::move(name), field, std::move(value));
        j += taken;
    }

    // Each marker in the row must have been answered by one of the lines above.
    for (std::size_t f = 0; f < row.fields.size(); ++f) {
        if (row.expect[f] != Expect::None && !attached[f]) {
            return qxt_fail("missing_attachment: " + row.fields[f]);
        }
    }
    return j - start;
}

}  // namespace

// Reads rows until the count is reached, the indentation drops or a header follows. The consumed
// lines do not include the header, which callers add, and a shortfall against count is theirs to
// report.
QxtResult<Parsed> parse_table_rows(Reader& reader, std::size_t first_row, std::size_t depth,
                                   std::size_t nesting, const std::vector<std::string>& fields,
                                   DeclaredCount count, const RecordedColumns* enclosing,
                                   bool keyed) {
    if (auto ok = check_nesting(nesting); !ok) return std::unexpected(ok.error());
    // Pays for the brackets of the array, or the braces of the object that a keyed table turns
    // into. assemble charges the rows.
    if (auto ok = reader.budget.charge(2); !ok) return std::unexpected(ok.error());
    // The layout and per-field state cost time in the width of the table,
    // so they are made only once there is a row to read.
    std::optional<RowLayout> made_layout;
    RecordedColumns recorded{{}, enclosing};
    std::vector<std::optional<std::vector<std::string>>> schemas;
    std::vector<Expect> expect;
    JsonValue rows = JsonValue::array();
    const Lines& lines = reader.lines;
    if (count) {
        // The count comes from the input, so the space reserved is held to the lines left: a
        // header that claims a billion rows above three lines reserves three slots.
        const std::size_t left = lines.size() > first_row ? lines.size() - first_row : 0;
        rows.get_ref<JsonValue::array_t&>().reserve(std::min<std::uint64_t>(*count, left));
    }
    std::size_t i = first_row;
    while (i < lines.size()) {
        // A declared count ends the table before any further line is looked at.
        if (count && rows.size() >= *count) break;
        const auto stripped = strip_indent(lines[i], depth);
        if (!stripped) break;
        const std::string_view rest = *stripped;
        if (is_header_line(rest) || rest.starts_with(' ')) break;

        std::string_view cells_text = rest;
        bool marked = false;
        if (rest.starts_with('@')) {
            std::size_t k = 1;
            while (k < rest.size() && is_digit(rest[k])) ++k;
            // A marked row is "@", at least one digit and a space: "@3 a|b" has the cells a and b.
            // Anything else beginning with "@" is cell text.
            if (k > 1 && k < rest.size() && rest[k] == ' ') {
                marked = true;
                cells_text = rest.substr(k + 1);
            }
        }
        const auto cells = split_cells(cells_text, '|');
        if (cells.size() != fields.size()) {
            return qxt_fail("row_width_mismatch: expected " + std::to_string(fields.size()) +
                            " fields, got " + std::to_string(cells.size()));
        }
        if (!made_layout) {
            made_layout.emplace(fields);
            schemas.resize(fields.size());
            expect.resize(fields.size());
        }
        const RowLayout& layout = *made_layout;

        RowLayout::Values values = layout.new_values();
        // Expectations belong to one row. schemas is left alone, so a schema given in one row
        // serves the plain markers of the rows after it.
        std::fill(expect.begin(), expect.end(), Expect::None);
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const std::string_view cell = cells[f];
            // "^{x,y}" marks an attachment and declares its fields at once; dropping the first
            // character leaves a field list. Three characters are the shortest such cell.
            if (!layout.is_path(f) && cell.size() >= 3 && cell.starts_with("^{") &&
                cell.ends_with('}')) {
                auto schema = parse_field_list(cell.substr(1));
                if (!schema) return std::unexpected(std::move(schema.error()));
                schemas[f] = std::move(*schema);
                expect[f] = Expect::Inline;
                continue;
            }
            auto parsed = parse_cell(cell, true);
            if (!parsed) return std::unexpected(std::move(parsed.error()));
            // The slot stays empty, and assemble leaves the member out of the row.
            if (std::holds_alternative<AbsentMarker>(*parsed)) continue;
            if (!layout.is_path(f) && std::holds_alternative<AttachmentMarker>(*parsed)) {
                expect[f] = schemas[f] ? Expect::Inline : Expect::Ordinary;
                continue;
            }
            auto value = cell_to_value(std::move(*parsed));
            if (!value) return std::unexpected(std::move(value.error()));
            values.fields[f] = std::move(*value);
        }

        std::size_t taken = 1;
        if (marked) {
            // rows.empty() holds for the first row only, the one that may record columns. values
            // is passed by reference and filled by the attachment lines.
            RowAttachments row{fields, layout, expect, schemas, recorded, rows.empty(), values};
            auto block = read_attachments(reader, i + 1, depth, nesting, row);
            if (!block) return std::unexpected(std::move(block.error()));
            taken += *block;
        }
        // Runs after the attachments because it needs their values, and at one level below the
        // array.
        auto row = layout.assemble(reader, std::move(values), nesting + 1, keyed);
        if (!row) return std::unexpected(std::move(row.error()));
        if (!rows.empty()) {
            // The comma between this row and the one before.
            if (auto ok = reader.budget.charge(1); !ok) return std::unexpected(ok.error());
        }
        rows.push_back(std::move(*row));
        i += taken;
    }
    return Parsed{std::move(rows), i - first_row};
}

}  // namespace detail

// ---- the document

QxtResult<JsonValue> decode_qxt(std::string_view text, const DecodeOptions& options) {
    using namespace detail;
    // Checked before anything else, so the code after it can search by byte for ASCII marks
    // without splitting a character.
    if (const auto bad = find_utf8_error(text)) return qxt_fail(utf8_error_text(*bad));
    std::string_view body = text;
    while (!body.empty() && (body.back() == '\r' || body.back() == '\n')) body.remove_suffix(1);
    if (body.empty()) return qxt_fail("missing_header: empty input");

    const std::size_t header_end = body.find('\n');
    // With a single line header_end is npos; first is then the whole body, and the loop over the
    // lines below does not run.
    std::string_view first = body.substr(0, header_end);
    while (first.ends_with('\r')) first.remove_suffix(1);
    if (!first.starts_with("QXT ")) {
        return qxt_fail("missing_header: first line does not begin with QXT");
    }
    const auto tokens = split_unicode_whitespace(first);
    std::unordered_set<std::string_view> header_keys;
    std::string_view profile;
    for (std::size_t k = 1; k < tokens.size(); ++k) {
        const std::string_view token = tokens[k];
        const std::size_t equals = token.find('=');
        if (equals == std::string_view::npos) {
            return qxt_fail("malformed_header_field: " + std::string(token));
        }
        const std::string_view key = token.substr(0, equals);
        // Repeated keys are refused whatever they are, while keys other than profile are otherwise
        // ignored.
        if (!header_keys.insert(key).second) {
            return qxt_fail("duplicate_header_field: " + std::string(key));
        }
        if (key == "profile") profile = token.substr(equals + 1);
    }
    // Covers both a header without a profile and one with nothing after "profile=".
    if (profile.empty()) return qxt_fail("missing_profile");
    if (profile != "generic") return qxt_fail("unknown_profile: " + std::string(profile));

    // One slot per line, counted first: growing the list as lines come would
    // hold up to twice its final size, and for a while its old copy too.
    Lines lines;
    lines.reserve(static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')));
    std::optional<std::string_view> summary;
    std::size_t deferred = 0;
    for (std::size_t pos = header_end; pos != std::string_view::npos;) {
        const std::size_t start = pos + 1;
        pos = body.find('\n', start);
        std::string_view line = body.substr(
            start, pos == std::string_view::npos ? std::string_view::npos : pos - start);
        while (line.ends_with('\r')) line.remove_suffix(1);
        // Only lines without any character are dropped; a line of spaces is kept and judged by the
        // parser that meets it.
        if (line.empty()) continue;
        const std::size_t indent = line.find_first_not_of(' ');
        // Looks at the first character after the leading spaces, so a tab later in the line is
        // allowed.
        if (indent != std::string_view::npos && line[indent] == '\t') {
            return qxt_fail("tab_indentation: tabs in leading whitespace");
        }
        const std::string_view trimmed = trim_unicode_whitespace(line);
        // Comment lines are removed at any indentation, even between the rows of a table, and do
        // not count as rows.
        if (trimmed.starts_with("# ")) continue;
        if (trimmed.starts_with("##! ")) {
            // If there are several summary lines, the last one counts. None of them reaches the
            // parsers.
            summary = trimmed;
            continue;
        }
        // The line is stored with its indentation, which the parsers need; trimmed is used for the
        // tests only.
        lines.push_back(line);
        if (trimmed.starts_with("## ") && (trimmed.find("[?]") != std::string_view::npos ||
                                           trimmed.find("[?:]") != std::string_view::npos)) {
            ++deferred;
        }
    }
    if (summary && deferred > 0) {
        if (auto ok = resolve_deferred_counts(*summary, deferred, lines); !ok) {
            return std::unexpected(ok.error());
        }
    }

    Reader reader{lines, SizeBudget(options.byte_limit)};
    // A header with no content stands for an empty object, charged as the 2 bytes of {}.
    if (lines.empty()) {
        if (auto ok = reader.budget.charge(2); !ok) return std::unexpected(ok.error());
        return JsonValue::object();
    }
    const std::string_view head = trim_unicode_whitespace(lines.front());
    // A root scalar has to be the whole content, so a second line is an error.
    if (head.starts_with('=')) {
        if (lines.size() > 1) return qxt_fail("trailing_characters: extra lines after root scalar");
        auto value = scalar_value(head.substr(1));
        if (!value) return value;
        if (auto ok = reader.budget.charge(scalar_size(*value)); !ok) {
            return std::unexpected(ok.error());
        }
        return value;
    }
    if (head.starts_with("## [")) {
        auto parsed = parse_section(reader, 0, 0, 1, head.substr(3));
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        // parse_section leaves lines it does not understand to its caller, and at the root nobody
        // else would read them.
        if (parsed->consumed < lines.size()) {
            return qxt_fail("count_mismatch: declared count is fewer than the rows present");
        }
        return std::move(parsed->value);
    }
    JsonValue root = JsonValue::object();
    // The number of lines taken needs no check: at depth 0 the body either reads to the last line
    // or fails.
    auto taken = parse_object_body(reader, 0, 0, 1, root);
    if (!taken) return std::unexpected(std::move(taken.error()));
    return root;
}

}  // namespace kelu::qxt

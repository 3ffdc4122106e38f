// The QXT reader's document frame: the header line and its profile, the
// content lines (comments and the summary set aside), the summary's deferred
// counts, and the root value.
#include "kelu/qxt/decode.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "cell_lexer.hpp"
#include "kelu/result.hpp"
#include "kelu/text.hpp"
#include "reader.hpp"
#include "scalar.hpp"

namespace kelu::qxt {
namespace detail {
namespace {

// The first line: "QXT " and fields "key=value", each key once, among them
// the profile, which must be "generic".
QxtStatus check_header_line(std::string_view first) {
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
        if (!header_keys.insert(key).second) {
            return qxt_fail("duplicate_header_field: " + std::string(key));
        }
        if (key == "profile") profile = token.substr(equals + 1);
    }
    if (profile.empty()) return qxt_fail("missing_profile");
    if (profile != "generic") return qxt_fail("unknown_profile: " + std::string(profile));
    return {};
}

bool is_deferred_header(std::string_view trimmed) {
    return trimmed.starts_with("## ") && (trimmed.find("[?]") != std::string_view::npos ||
                                          trimmed.find("[?:]") != std::string_view::npos);
}

// The lines after the header that the readers see, and what was set aside.
struct ContentLines {
    Lines lines;
    std::optional<std::string_view> summary;  // the last "##! " line
    std::size_t deferred = 0;                 // sections whose count is "?"
};

// Blank lines and comments ("# ") are dropped, the summary line is kept
// apart, and a tab in the indentation is refused.
QxtResult<ContentLines> split_content_lines(std::string_view body, std::size_t header_end) {
    ContentLines content;
    // One slot per line, counted first: growing the list as lines come would
    // hold up to twice its final size, and for a while its old copy too.
    content.lines.reserve(static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')));
    for (std::size_t pos = header_end; pos != std::string_view::npos;) {
        const std::size_t start = pos + 1;
        pos = body.find('\n', start);
        std::string_view line = body.substr(
            start, pos == std::string_view::npos ? std::string_view::npos : pos - start);
        while (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) continue;
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent != std::string_view::npos && line[indent] == '\t') {
            return qxt_fail("tab_indentation: tabs in leading whitespace");
        }
        const std::string_view trimmed = trim_unicode_whitespace(line);
        if (trimmed.starts_with("# ")) continue;
        if (trimmed.starts_with("##! ")) {
            content.summary = trimmed;
            continue;
        }
        content.lines.push_back(line);
        if (is_deferred_header(trimmed)) ++content.deferred;
    }
    return content;
}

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
    if (!found || counts.empty()) return {};
    std::vector<std::string_view> entries;
    for (std::size_t start = 0;;) {
        const std::size_t comma = counts.find(',', start);
        entries.push_back(counts.substr(start, comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (entries.size() != deferred) {
        return qxt_fail("count_mismatch: summary has " + std::to_string(entries.size()) +
                        " count entries but " + std::to_string(deferred) + " deferred sections");
    }
    std::vector<std::uint64_t> actual;
    bool open = false;
    for (const std::string_view line : lines) {
        const std::string_view text = trim_unicode_whitespace(line);
        if (text.starts_with("## ")) {
            open = is_deferred_header(text);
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

// The root: a scalar ("=" and a token on the only line), an array (a
// section at the top), or else an object body.
QxtResult<JsonValue> read_root(Reader& reader) {
    const Lines& lines = reader.lines;
    if (lines.empty()) {
        KELU_TRY(reader.budget.charge(2));
        return JsonValue::object();
    }
    const std::string_view head = trim_unicode_whitespace(lines.front());
    if (head.starts_with('=')) {
        if (lines.size() > 1) return qxt_fail("trailing_characters: extra lines after root scalar");
        KELU_TRY_ASSIGN(auto value, scalar_value(head.substr(1)));
        KELU_TRY(reader.budget.charge(scalar_size(value)));
        return value;
    }
    if (head.starts_with("## [")) {
        KELU_TRY_ASSIGN(auto parsed, parse_section(reader, 0, 0, 1, head.substr(3)));
        if (parsed.consumed < lines.size()) {
            return qxt_fail("count_mismatch: declared count is fewer than the rows present");
        }
        return std::move(parsed.value);
    }
    JsonValue root = JsonValue::object();
    KELU_TRY(parse_object_body(reader, 0, 0, 1, root));
    return root;
}

}  // namespace
}  // namespace detail

QxtResult<JsonValue> decode_qxt(std::string_view text, const DecodeOptions& options) {
    using namespace detail;
    if (const auto bad = find_utf8_error(text)) return qxt_fail(utf8_error_text(*bad));
    std::string_view body = text;
    while (!body.empty() && (body.back() == '\r' || body.back() == '\n')) body.remove_suffix(1);
    if (body.empty()) return qxt_fail("missing_header: empty input");

    const std::size_t header_end = body.find('\n');
    std::string_view first = body.substr(0, header_end);
    while (first.ends_with('\r')) first.remove_suffix(1);
    KELU_TRY(check_header_line(first));
    KELU_TRY_ASSIGN(const auto content, split_content_lines(body, header_end));
    if (content.summary && content.deferred > 0) {
        KELU_TRY(resolve_deferred_counts(*content.summary, content.deferred, content.lines));
    }
    Reader reader{content.lines, SizeBudget(options.byte_limit, text.size())};
    return read_root(reader);
}

}  // namespace kelu::qxt

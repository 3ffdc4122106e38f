/*
 * Reads one ID3v1 field's request from a sync plan and writes its value into a tail being built.
 * The two stages fail differently: read_sync_field_request refuses malformed JSON values with an
 * error, while write_sync_field takes a well-formed request and returns the reasons why its value
 * does not fit. In the second stage a value is chosen, shortened if a choice allows it, turned
 * into bytes by field kind, and stored only if no reason came up. The caller starts with
 * new_id3v1_tail, whose zero bytes serve as padding for short values.
 */
#include "kelu/tagtool/id3v1_sync_fields.hpp"

#include <algorithm>

#include "kelu/bytes.hpp"
#include "kelu/tagtool/decimal.hpp"
#include "kelu/tagtool/id3v1_genres.hpp"
#include "kelu/tagtool/id3v1_review.hpp"
#include "kelu/text.hpp"

namespace kelu::tagtool {
namespace {

constexpr std::size_t max_candidates = 64;
// Far beyond any field's width; values up to this length are still reviewed
// and reported so that the plan's author sees what would be cut.
constexpr std::size_t max_value_characters = 65536;
constexpr std::uint32_t max_track = 255;

struct ChoiceWord {
    std::string_view word;
    SyncChoice choice;
};

// The words a resolution may contain; each choice needs a bit of its own, since read_choices joins
// them with | and finds repeats with &.
constexpr std::array<ChoiceWord, 4> choice_words = {{
    {"first", choice_first},
    {"truncate", choice_truncate},
    {"year", choice_year},
    {"track", choice_track},
}};

bool choice_applies(SyncChoice choice, SyncFieldKind kind) {
    switch (choice) {
        case choice_first:
            return true;
        case choice_truncate:
            return kind == SyncFieldKind::Text;
        case choice_year:
            return kind == SyncFieldKind::Year;
        case choice_track:
            return kind == SyncFieldKind::Track;
    }
    return false;
}

// NUL is refused because a zero byte ends a field's text when it is read back.
bool within_review_bounds(std::string_view text) {
    return !contains_nul(text) && count_code_points(text) <= max_value_characters;
}

// A single string and a one-item list give the same result. An empty list is accepted and later
// means an empty value.
Result<std::vector<std::string>> read_candidates(const JsonValue& value) {
    std::vector<std::string> candidates;
    if (value.is_string()) {
        candidates.push_back(value.get<std::string>());
    } else {
        if (!value.is_array() || value.size() > max_candidates)
            return fail("Fields must be strings or lists of at most 64 strings");
        for (const JsonValue& item : value) {
            if (!item.is_string()) return fail("Field lists must contain strings");
            candidates.push_back(item.get<std::string>());
        }
    }
    for (const std::string& candidate : candidates) {
        if (!within_review_bounds(candidate))
            return fail("ID3v1 source values exceed review bounds or contain NUL");
    }
    return candidates;
}

Result<std::optional<std::string>> read_override(const JsonValue* value) {
    // A null pointer means that no override was given; a JSON null is a present value and fails
    // the string test below.
    if (value == nullptr) return std::optional<std::string>();
    if (!value->is_string()) return fail("Overrides must be strings");
    const std::string& text = value->get_ref<const std::string&>();
    if (!within_review_bounds(text)) return fail("Invalid override value");
    return std::optional<std::string>(text);
}

Status read_choices(const SyncField& field, const JsonValue* resolution,
                    SyncFieldRequest& request) {
    if (resolution == nullptr) return {};
    if (!resolution->is_array()) return fail("Resolution must be an array of choices");
    for (const JsonValue& item : *resolution) {
        if (!item.is_string()) return fail("Resolution choices must be strings");
        const std::string& word = item.get_ref<const std::string&>();
        const auto known = std::find_if(choice_words.begin(), choice_words.end(),
                                        [&word](const ChoiceWord& c) { return c.word == word; });
        // ["first", "first"] fails at the second word, since its bit is already set.
        if (known == choice_words.end() || (request.choices & known->choice) != 0)
            return fail("Unknown or duplicate ID3v1 resolution");
        if (!choice_applies(known->choice, field.kind))
            return fail("Resolution does not apply to this field");
        request.choices |= known->choice;
        request.choice_words.push_back(word);
    }
    return {};
}

// The value to write: the override, else the only (or, by choice, the first)
// candidate, else nothing.
std::string chosen_value(const SyncFieldRequest& request, std::vector<std::string>& reasons) {
    if (request.override_text) return *request.override_text;
    if (request.candidates.empty()) return {};
    // Adding a reason does not stop the work: the first candidate is still returned so that its
    // other problems are reported as well.
    if (request.candidates.size() > 1 && (request.choices & choice_first) == 0)
        reasons.emplace_back("Multiple values require First Value or an explicit replacement");
    return request.candidates.front();
}

// The named choices that shorten a value before it is checked.
void apply_shortening_choices(unsigned choices, std::string& value) {
    // "2024-05-01" becomes "2024", whereas "20240501" has no dash at index 4 and stays whole for
    // year_bytes to refuse. The size test must come before value[4] is read.
    if ((choices & choice_year) != 0 && value.size() > 4 &&
        is_ascii_digits(std::string_view(value).substr(0, 4)) && value[4] == '-')
        value.resize(4);
    if ((choices & choice_track) != 0) {
        // "3/12" becomes "3"; if something other than digits follows the first slash, the value
        // stays as it is.
        const std::size_t slash = value.find('/');
        if (slash != std::string::npos &&
            is_ascii_digits(std::string_view(value).substr(slash + 1)))
            value.resize(slash);
    }
}

std::string year_bytes(const std::string& value, std::vector<std::string>& reasons) {
    if (!value.empty() && !(value.size() == 4 && is_ascii_digits(value)))
        reasons.emplace_back(
            "Only a four-digit year fits; choose Year Only or an explicit "
            "replacement");
    return value;
}

std::string track_bytes(const std::string& value, bool version_1_1,
                        std::vector<std::string>& reasons) {
    // The empty value stands for 0, no track.
    std::uint32_t track = 0;
    bool valid = true;
    if (!value.empty()) {
        // A failed parse counts as 0, which is below the minimum, so "0" is refused just like text
        // that is no number.
        const std::optional<std::uint32_t> parsed = decimal_at_most(value, max_track);
        valid = parsed.value_or(0) >= 1;
        track = parsed.value_or(0);
    }
    if (!valid || (!version_1_1 && !value.empty()))
        reasons.emplace_back(
            "Track must be blank or 1–255 in v1.1; choose Number Only or an "
            "explicit replacement");
    // Version 1.0 has no track byte; returning nothing leaves that position to the comment.
    if (!version_1_1 || !valid) return {};
    return std::string(1, static_cast<char>(track));
}

std::string genre_bytes(const std::string& value, std::vector<std::string>& reasons) {
    const auto code = parse_id3v1_genre(value);
    if (!code) {
        reasons.emplace_back(
            "Genre needs one recognized name/code (0–191), or an explicit blank "
            "replacement");
        return {};
    }
    return std::string(1, static_cast<char>(*code));
}

std::string text_bytes(const std::string& value, std::size_t width, bool truncate,
                       std::vector<std::string>& reasons) {
    // Checked because the review strips trailing spaces, so such text could not be read back as
    // given.
    if (value.ends_with(' '))
        reasons.emplace_back(
            "Trailing spaces are ambiguous with padding; supply an explicit "
            "replacement without trailing spaces");
    std::optional<std::string> latin1 = utf8_to_latin1(value);
    if (!latin1) {
        reasons.emplace_back(
            "Latin-1 cannot represent this text; supply an explicit replacement "
            "or blank");
        return {};
    }
    // The width is compared after conversion, as Latin-1 needs one byte per character: "é" is two
    // bytes in UTF-8 but counts as one here.
    if (latin1->size() > width) {
        if (truncate) {
            latin1->resize(width);
        } else {
            reasons.push_back("Text exceeds " + std::to_string(width) +
                              " bytes; choose Truncate or an explicit replacement");
        }
    }
    return std::move(*latin1);
}

}  // namespace

bool is_sync_field_key(std::string_view key) {
    return std::any_of(sync_fields.begin(), sync_fields.end(),
                       [key](const SyncField& field) { return field.key == key; });
}

// Candidates, override and choices are all checked even when the override will win, so a bad
// candidate fails the plan regardless.
Result<SyncFieldRequest> read_sync_field_request(const SyncField& field, const JsonValue& value,
                                                 const JsonValue* override_value,
                                                 const JsonValue* resolution) {
    SyncFieldRequest request;
    KELU_TRY_ASSIGN(request.candidates, read_candidates(value));
    KELU_TRY_ASSIGN(request.override_text, read_override(override_value));
    KELU_TRY(read_choices(field, resolution, request));
    return request;
}

std::string new_id3v1_tail() {
    std::string tail(id3v1_tail_size, '\0');
    tail.replace(0, 3, "TAG");
    // Zero is a real genre code, so a tail of zeros would name a genre; the last byte needs the
    // no-genre code instead.
    tail.back() = static_cast<char>(id3v1_no_genre);
    return tail;
}

std::vector<std::string> write_sync_field(const SyncField& field, const SyncFieldRequest& request,
                                          bool version_1_1, std::string& tail) {
    std::vector<std::string> reasons;
    std::string value = chosen_value(request, reasons);
    // Shortening comes before the checks by kind, so "2024-05-01" with the year choice is judged
    // as "2024". It applies to overrides too.
    apply_shortening_choices(request.choices, value);
    std::string bytes;
    switch (field.kind) {
        case SyncFieldKind::Year:
            bytes = year_bytes(value, reasons);
            break;
        case SyncFieldKind::Track:
            bytes = track_bytes(value, version_1_1, reasons);
            break;
        case SyncFieldKind::Genre:
            bytes = genre_bytes(value, reasons);
            break;
        case SyncFieldKind::Text:
            bytes = text_bytes(value, version_1_1 ? field.width_1_1 : field.width,
                               (request.choices & choice_truncate) != 0, reasons);
            break;
    }
    // Replacing as many bytes as are inserted keeps the tail at 128 bytes and the other fields at
    // their offsets. Bytes past a short value are not cleared, so the tail must be fresh.
    if (reasons.empty()) tail.replace(field.offset, bytes.size(), bytes);
    return reasons;
}

}  // namespace kelu::tagtool

/*
 * Turns a JSON compatibility plan into a checked CompatibilityPlan, or fails with a message at the
 * first rule it breaks. The version is read before the encoding because both the default encoding
 * and the set of allowed ones depend on it. The decision list is sized to the frame count before
 * any resolution is read, as that size bounds the accepted indexes. A plan without resolutions is
 * complete once the other options have passed.
 */
#include "kelu/tagtool/compatibility_plan.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "kelu/tagtool/decimal.hpp"

namespace kelu::tagtool {
namespace {

constexpr std::array<std::string_view, 4> plan_keys = {"version", "encoding", "resolutions",
                                                       "page"};

bool is_unsigned_number(const JsonValue* value) {
    return value != nullptr && value->is_number_unsigned();
}

Result<std::uint8_t> read_version(const JsonValue& plan) {
    const JsonValue* version = find_json_member(plan, "version");
    // The null test inside is_unsigned_number runs first, so a missing version fails here and is
    // never dereferenced. Only 3 or 4 gets past, which makes the narrowing cast below lossless.
    if (!is_unsigned_number(version) || (*version != 3u && *version != 4u))
        return fail("Choose ID3v2.3 or ID3v2.4");
    return static_cast<std::uint8_t>(version->get<std::uint64_t>());
}

// The encoding byte of the word for the version, or none when the version
// has no such encoding.
std::optional<std::uint8_t> encoding_byte(std::string_view word, std::uint8_t version) {
    if (word == "latin1") return 0;
    if (word == "utf16") return 1;
    if (word == "utf8" && version == 4) return 3;
    return std::nullopt;
}

// The frame index a resolution's name stands for: ASCII digits in their
// canonical form ("0", or no leading zero), below the frame count.
std::optional<std::size_t> resolution_index(std::string_view name, std::size_t frame_count) {
    // A zero count has to leave early, since frame_count - 1 would wrap around. Refusing leading
    // zeros gives each frame a single spelling: with 5 frames the limit is 4, so "4" is accepted
    // while "5" and "04" are not.
    if (frame_count == 0 || (name.size() > 1 && name.front() == '0')) return std::nullopt;
    const auto limit = static_cast<std::uint32_t>(
        std::min<std::size_t>(frame_count - 1, std::numeric_limits<std::uint32_t>::max()));
    return decimal_at_most(name, limit);
}

Status read_resolutions(const JsonValue& resolutions, CompatibilityPlan& plan) {
    for (const auto& item : resolutions.items()) {
        // The size is the frame count set by the caller's resize; on an unsized list every index
        // would be refused.
        const auto index = resolution_index(item.key(), plan.resolutions.size());
        const auto word = item.value().is_string()
                              ? plan_decision(item.value().get_ref<const std::string&>())
                              : std::nullopt;
        if (!index || !word) return fail("Invalid frame resolution");
        plan.resolutions[*index] = *word;
    }
    return {};
}

}  // namespace

Result<CompatibilityPlan> read_compatibility_plan(const JsonValue& plan, std::size_t frame_count) {
    for (const auto& item : plan.items()) {
        if (std::find(plan_keys.begin(), plan_keys.end(), item.key()) == plan_keys.end())
            return fail("Unknown compatibility option");
    }
    CompatibilityPlan checked;
    KELU_TRY_ASSIGN(checked.target.version, read_version(plan));
    const JsonValue* encoding = find_json_member(plan, "encoding");
    if (encoding != nullptr && !encoding->is_string()) return fail("Encoding must be a string");
    const JsonValue* page = find_json_member(plan, "page");
    if (page != nullptr && (!is_unsigned_number(page) || *page > max_compatibility_page))
        return fail("Page must be an integer from 0 to 128");
    checked.page = page == nullptr ? 0 : page->get<std::uint64_t>();

    // Without an encoding, version 3 gets "utf16" (byte 1) and version 4 gets "utf8" (byte 3). An
    // explicit "utf8" with version 3 yields no byte and fails below.
    checked.encoding = encoding != nullptr           ? encoding->get<std::string>()
                       : checked.target.version == 3 ? "utf16"
                                                     : "utf8";
    const auto encoding_value = encoding_byte(checked.encoding, checked.target.version);
    if (!encoding_value)
        return fail("Choose UTF-16 or Latin-1 for v2.3; UTF-8 is available in v2.4");
    checked.target.encoding = *encoding_value;

    // Frames the plan does not name keep the value-initialised element that resize gives them.
    checked.resolutions.resize(frame_count);
    const JsonValue* resolutions = find_json_member(plan, "resolutions");
    if (resolutions == nullptr) return checked;
    if (!resolutions->is_object()) return fail("Resolutions must be an object");
    KELU_TRY(read_resolutions(*resolutions, checked));
    return checked;
}

}  // namespace kelu::tagtool

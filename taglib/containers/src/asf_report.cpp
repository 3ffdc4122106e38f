#include "asf_report.hpp"

#include <algorithm>
#include <limits>

#include "asf_pictures.hpp"
#include "asf_report_entries.hpp"
#include "asf_tree.hpp"
#include "asf_values.hpp"
#include "kelu/edit_rules/artwork.hpp"
#include "kelu/edit_rules/edit_values.hpp"
#include "kelu/media_io/report_pieces.hpp"

namespace kelu::containers {
namespace {

constexpr std::size_t max_field_characters = 65536;
constexpr std::size_t max_report_pictures = 64;
constexpr std::string_view non_text_marker = "[non-text]";

std::uint64_t unsigned_number(std::size_t value) {
    return static_cast<std::uint64_t>(value);
}

// The texts a field shows: unscoped values that convert to a non-empty text,
// in entry order.
std::vector<std::string> field_texts(const AsfReportEntries& entries,
                                     const std::vector<std::size_t>& indices) {
    std::vector<std::string> texts;
    for (std::size_t i : indices) {
        const AsfAttribute& entry = entries.attributes[i];
        const auto& text = entries.texts[i];
        if (entry.language_index != 0 || entry.stream_number != 0 || !text || text->empty()) {
            continue;
        }
        texts.push_back(*text);
    }
    return texts;
}

struct FieldsPart {
    JsonValue fields = JsonValue::object();
    JsonValue multiple = JsonValue::object();
    JsonValue writable = JsonValue::array();
    JsonValue multi_writable = JsonValue::array();
    std::vector<std::string> warnings;
};

FieldsPart report_fields(const AsfReportEntries& entries, bool read_only) {
    FieldsPart part;
    for (const AsfFieldRow& row : asf_field_table) {
        const std::string key(row.key);
        const std::vector<std::size_t>& indices = entries.named(row.asf_name);
        const std::vector<std::string> texts = field_texts(entries, indices);
        part.fields[key] = texts.empty() ? std::string()
                                         : media_io::cut_characters(texts[0], max_field_characters);
        part.multiple[key] = media_io::report_value_list(texts, media_io::max_report_values,
                                                         std::numeric_limits<std::size_t>::max());
        if (read_only || !editable_asf_texts(entries, indices, row.numeric)) {
            part.warnings.push_back(media_io::field_warning(
                row.key, "scoped/typed or over-limit ASF values; read only"));
        } else {
            part.writable.push_back(key);
            if (media_io::is_multi_value_field_key(row.key)) part.multi_writable.push_back(key);
        }
        if (texts.size() > 1) {
            part.warnings.push_back(media_io::field_warning(
                row.key, "multiple values; use Values to retain every entry"));
        }
    }
    return part;
}

std::string shown_value(const Result<std::string>& text) {
    return media_io::cut_characters(text ? std::string_view(*text) : non_text_marker,
                                    media_io::max_raw_value_characters);
}

JsonValue raw_entry(const AsfAttribute& entry, const Result<std::string>& text) {
    JsonValue raw = JsonValue::object();
    raw["key"] = entry.name;
    raw["value"] = shown_value(text);
    raw["size"] = unsigned_number(entry.value.size());
    raw["dataType"] = std::uint64_t{entry.data_type};
    raw["stream"] = std::uint64_t{entry.stream_number};
    raw["language"] = std::uint64_t{entry.language_index};
    raw["readOnly"] = entry.language_index != 0 || entry.stream_number != 0 || entry.data_type != 0;
    return raw;
}

JsonValue custom_entry(const AsfReportEntries& entries, std::size_t i, bool read_only) {
    const AsfAttribute& entry = entries.attributes[i];
    const std::vector<std::size_t>& indices = entries.same_name(i);
    std::vector<std::string> values;
    for (std::size_t k : indices) {
        if (entries.texts[k] && !entries.texts[k]->empty()) values.push_back(*entries.texts[k]);
    }
    JsonValue custom = JsonValue::object();
    custom["key"] = entry.name;
    custom["values"] = media_io::report_value_list(values);
    custom["value"] = shown_value(entries.texts[i]);
    custom["readOnly"] = read_only || !edit_rules::check_custom_name(entry.name) ||
                         !editable_asf_texts(entries, indices, false);
    return custom;
}

struct RawPart {
    JsonValue raw = JsonValue::array();
    JsonValue custom = JsonValue::array();
};

RawPart report_raw(const AsfReportEntries& entries, bool read_only) {
    RawPart part;
    const std::size_t shown = std::min(entries.attributes.size(), media_io::max_raw_entries);
    for (std::size_t i = 0; i < shown; ++i) {
        part.raw.push_back(raw_entry(entries.attributes[i], entries.texts[i]));
        if (entries.is_first_of_name(i) && !is_modelled_asf_name(entries.attributes[i].name)) {
            part.custom.push_back(custom_entry(entries, i, read_only));
        }
    }
    return part;
}

struct ArtworkPart {
    JsonValue artwork = JsonValue::array();
    bool writable = false;
    std::vector<std::string> warnings;
};

Result<ArtworkPart> report_artwork(const AsfReportEntries& entries, bool read_only) {
    const std::vector<std::size_t>& indices = entries.named(asf_picture_name);
    if (indices.size() > max_report_pictures) return fail("ASF exceeds 64 pictures");
    ArtworkPart part;
    part.writable = !read_only;
    for (std::size_t p = 0; p < indices.size(); ++p) {
        const AsfAttribute& entry = entries.attributes[indices[p]];
        Result<AsfPicture> picture = parse_asf_picture(entry);
        if (!picture) {
            part.warnings.push_back(
                media_io::field_warning(asf_picture_name, picture.error().message));
            part.writable = false;
            continue;
        }
        JsonValue artwork = edit_rules::artwork_entry(
            picture->mime, picture->type, picture->description, picture->data, unsigned_number(p));
        if (entry.language_index != 0 || entry.stream_number != 0) artwork["readOnly"] = true;
        if (artwork["readOnly"] == true) part.writable = false;
        part.artwork.push_back(std::move(artwork));
    }
    return part;
}

JsonValue warning_list(const AsfLayout& layout, const FieldsPart& fields,
                       const ArtworkPart& artwork) {
    JsonValue warnings = JsonValue::array();
    for (const auto* list : {&layout.warnings, &fields.warnings, &artwork.warnings}) {
        for (const std::string& warning : *list) warnings.push_back(warning);
    }
    return warnings;
}

}  // namespace

std::vector<std::string_view> asf_reserved_names() {
    std::vector<std::string_view> names;
    for (const AsfFieldRow& row : asf_field_table) names.push_back(row.asf_name);
    names.push_back(asf_picture_name);
    names.push_back("WM/Track");
    return names;
}

bool is_modelled_asf_name(std::string_view name) {
    const AsfNameMatcher matcher(name);
    return std::ranges::any_of(
        asf_reserved_names(), [&](std::string_view reserved) { return matcher.matches(reserved); });
}

Result<std::vector<std::string>> current_asf_values(const std::vector<AsfObject>& objects,
                                                    std::string_view name, bool numeric) {
    std::vector<AsfAttribute> values = find_asf_attribute_values(objects, name);
    sort_asf_groups(values);
    std::vector<const AsfAttribute*> pointers;
    for (const AsfAttribute& value : values) pointers.push_back(&value);
    return editable_asf_texts(pointers, numeric);
}

Result<JsonValue> asf_report(const AsfLayout& layout) {
    const AsfReportEntries entries(layout.objects);
    KELU_TRY_ASSIGN(ArtworkPart artwork, report_artwork(entries, layout.read_only));
    FieldsPart fields = report_fields(entries, layout.read_only);
    RawPart raw = report_raw(entries, layout.read_only);

    JsonValue report = JsonValue::object();
    report["ok"] = true;
    report["format"] = "Asf";
    report["tagType"] = "Asf";
    report["fields"] = std::move(fields.fields);
    report["multiple"] = std::move(fields.multiple);
    report["writableFields"] = std::move(fields.writable);
    report["multiWritableFields"] = std::move(fields.multi_writable);
    report["customNameStyle"] = "asf";
    report["reservedCustomNames"] = media_io::string_array(asf_reserved_names());
    report["custom"] = std::move(raw.custom);
    report["customWritable"] = !layout.read_only;
    report["customMultiple"] = true;
    report["artwork"] = std::move(artwork.artwork);
    report["artworkWritable"] = artwork.writable;
    report["raw"] = std::move(raw.raw);
    report["warnings"] = warning_list(layout, fields, artwork);
    report["sourceReadOnly"] = layout.read_only;
    return report;
}

}  // namespace kelu::containers

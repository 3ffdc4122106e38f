/*
 * Turns the parsed atoms of an MP4 item list into the JSON reports an editor reads. Each function
 * that returns a report or an artwork list first runs check_mp4_metadata_limits and hands a
 * failure straight back. The full report then takes two paths: fields, value lists and artwork
 * come from one ItemTag derived from the atoms, while writability, custom items and raw entries
 * look at the atoms themselves. Nothing is kept between calls. mark_mp4_report_read_only runs
 * last, on a finished full report, and withdraws its write permissions.
 */
#include "ilst_report.hpp"

#include <algorithm>
#include <initializer_list>

#include "ilst_keys.hpp"
#include "kelu/media_io/report_pieces.hpp"
#include "kelu/text.hpp"
#include "media_fields.hpp"

namespace kelu::media {
namespace {

constexpr std::string_view artwork_count_text = "Embedded artwork exceeds 64 pictures";
// The limit is inclusive: 64 pictures pass and 65 fail. artwork_count_text spells out the same
// number, so the two must change together.
constexpr std::size_t max_report_pictures = 64;
constexpr std::string_view custom_name_hint = "Name or ----:namespace:name (case sensitive)";
constexpr std::string_view unsupported_data_text = "unsupported/over-limit native data; read only";
constexpr std::string_view multiple_values_text =
    "multiple values; use Values to retain every entry";
constexpr std::string_view read_only_layout_text =
    "Localized/flagged or unmodeled MP4 child data is read only. Unchanged copies keep exact "
    "bytes; editing is "
    "unavailable until its preserving adapter exists.";

bool is_one_other_entry(const IlstAtom& atom, std::initializer_list<std::size_t> sizes) {
    // The size test has to come first, because front() on an empty vector is undefined.
    if (atom.data.size() != 1 || atom.data.front().kind != Mp4DataKind::Other) return false;
    return std::ranges::find(sizes, atom.data.front().bytes.size()) != sizes.end();
}

JsonValue data_type_names(const IlstAtom& atom) {
    JsonValue names = JsonValue::array();
    for (const Mp4Data& data : atom.data) {
        // The first refusal from append_capped ends the list, so "dataTypes" can hold fewer names
        // than "nativeValueCount", which is taken from the whole of atom.data.
        if (!media_io::append_capped(names, mp4_data_type_name(data), media_io::max_report_values))
            break;
    }
    return names;
}

JsonValue raw_atom_entry(const IlstAtom& atom, const std::string& ident,
                         const std::vector<std::string>& texts, bool text_values) {
    JsonValue entry = JsonValue::object();
    entry["key"] = ident;
    entry["values"] = media_io::report_value_list(texts, media_io::max_report_values,
                                                  media_io::max_raw_value_characters);
    // An atom without texts passes nullopt, which keeps "no text" distinct from a first text that
    // is empty.
    entry["value"] =
        media_io::raw_value_text(texts.empty() ? std::nullopt : std::optional(texts.front()));
    entry["dataTypes"] = data_type_names(atom);
    entry["nativeValueCount"] = std::uint64_t{atom.data.size()};
    entry["readOnly"] = !text_values;
    return entry;
}

// Plain names for freeform items of the standard namespace; the full
// identity for any other, and for a name that holds a ":".
std::string custom_key(const Mp4Ident& ident) {
    if (ident.mean == itunes_namespace && ident.name.find(':') == std::string::npos)
        return lossy_utf8(ident.name);
    return format_atom_ident(ident);
}

JsonValue custom_atom_entry(const IlstAtom& atom, const std::string& ident,
                            const std::vector<std::string>& texts, bool text_values) {
    const std::string key = custom_key(atom.ident);
    JsonValue entry = JsonValue::object();
    entry["key"] = key;
    entry["nativeKey"] = ident;
    entry["value"] =
        media_io::raw_value_text(texts.empty() ? std::nullopt : std::optional(texts.front()));
    entry["values"] = media_io::report_value_list(texts);
    // Both conditions must hold for an editable item: its data reads as texts an edit could carry,
    // and its key parses as a custom name, since an edit has to name the item by that key. An item
    // that fails either one is still listed with its values.
    entry["readOnly"] = !text_values || !parse_mp4_custom_name(key);
    return entry;
}

// The "custom" entries: the freeform atoms among the first 512 that no item
// key stands for.
JsonValue custom_atom_entries(const std::vector<IlstAtom>& atoms) {
    JsonValue custom = JsonValue::array();
    // The bound is on the position in the atom list, not on the number of custom entries. With 600
    // atoms, a freeform one at index 512 is left out even if no earlier atom was custom. The raw
    // list uses the same bound, so both cover the same atoms.
    for (std::size_t i = 0; i < atoms.size() && i < media_io::max_raw_entries; ++i) {
        if (!atoms[i].ident.freeform()) continue;
        const std::string ident = format_atom_ident(atoms[i].ident);
        if (mp4_item_key(ident)) continue;
        const bool text_values = mp4_atom_text_values(atoms[i]).has_value();
        custom.push_back(custom_atom_entry(atoms[i], ident, mp4_atom_texts(atoms[i]), text_values));
    }
    return custom;
}

Status check_picture_count(std::size_t pictures) {
    if (pictures > max_report_pictures) return fail(std::string(artwork_count_text));
    return {};
}

Result<JsonValue> covr_artwork_entries(const ItemTag& tag) {
    // The count is checked before any entry is built, so an oversized list fails without the work
    // of reporting its pictures.
    KELU_TRY(check_picture_count(tag.pictures.size()));
    JsonValue artwork = JsonValue::array();
    for (std::size_t i = 0; i < tag.pictures.size(); ++i) {
        // Type 0 and an empty description are fixed here, where tag_artwork_entries passes on the
        // picture's own.
        artwork.push_back(
            media_io::report_artwork_entry(tag.pictures[i].mime, 0, "", tag.pictures[i].data, i));
    }
    return artwork;
}

// Whether an edit of the field may replace the atom: one integer (bpm), one
// other-data entry of 6 or 8 bytes (disc) or of 8 bytes (track), "gnre"
// genre numbers that each read as a genre, or texts that an edit's value
// list could hold.
bool atom_fits_field(const IlstAtom& atom, std::string_view field) {
    if (field == "bpm") {
        return atom.data.size() == 1 && (atom.data.front().kind == Mp4DataKind::SignedInteger ||
                                         atom.data.front().kind == Mp4DataKind::UnsignedInteger);
    }
    if (field == "disc") return is_one_other_entry(atom, {6, 8});
    if (field == "track") return is_one_other_entry(atom, {8});
    if (atom.ident.code == "gnre") {
        // This also holds for a "gnre" atom with no entries, since all_of is true on an empty
        // range.
        return std::ranges::all_of(
            atom.data, [](const Mp4Data& data) { return mp4_genre_number_name(data).has_value(); });
    }
    return mp4_atom_text_values(atom).has_value();
}

// The three lists gathered in one pass over the field table, each in table order. A field in multi
// is also in fields.
struct Writability {
    JsonValue fields = JsonValue::array();
    JsonValue multi = JsonValue::array();
    JsonValue warnings = JsonValue::array();
};

Writability mp4_writability(const std::vector<IlstAtom>& atoms, const JsonValue& multiple) {
    Writability result;
    for (const MediaFieldRow& row : media_field_table) {
        const ItemKey item = field_item(row, MediaTagKind::Mp4Ilst);
        const bool writable = mp4_field_is_writable(atoms, row.field, item);
        const std::string field(row.field);
        if (writable) result.fields.push_back(field);
        if (writable && media_io::is_multi_value_field_key(row.field))
            result.multi.push_back(field);
        // Only a field that MP4 has an atom for gets this warning. A field MP4 cannot hold is
        // simply missing from the writable lists.
        if (!writable && mp4_ident_of_item(item))
            result.warnings.push_back(media_io::field_warning(field, unsupported_data_text));
        // This is independent of the writable test, so one field can collect both warnings. Two
        // genre texts are enough to trigger it.
        if (multiple[field].size() >= 2)
            result.warnings.push_back(media_io::field_warning(field, multiple_values_text));
    }
    return result;
}

}  // namespace

bool mp4_field_is_writable(const std::vector<IlstAtom>& atoms, std::string_view field,
                           ItemKey item) {
    if (!mp4_ident_of_item(item)) return false;
    // One misfit decides for the whole field: if two atoms hold the track item, one with 8 bytes
    // and one with 6, track is not writable, though 6 bytes would do for disc.
    return std::ranges::all_of(atoms, [&](const IlstAtom& atom) {
        return !mp4_atom_holds_item(atom, item) || atom_fits_field(atom, field);
    });
}

Result<JsonValue> mp4_covr_artwork_entries(const std::vector<IlstAtom>& atoms) {
    KELU_TRY(check_mp4_metadata_limits(atoms));
    return covr_artwork_entries(mp4_item_tag(atoms));
}

Result<JsonValue> mp4_ilst_report(const std::vector<IlstAtom>& atoms) {
    KELU_TRY(check_mp4_metadata_limits(atoms));
    const ItemTag tag = mp4_item_tag(atoms);
    // The writability pass reads these lists, so they are built before it and moved into the
    // report only afterwards.
    JsonValue multiple = field_value_lists(&tag, MediaTagKind::Mp4Ilst);
    Writability writability = mp4_writability(atoms, multiple);
    KELU_TRY_ASSIGN(JsonValue artwork, covr_artwork_entries(tag));
    JsonValue raw = JsonValue::array();
    for (std::size_t i = 0; i < atoms.size() && i < media_io::max_raw_entries; ++i) {
        const std::string ident = format_atom_ident(atoms[i].ident);
        const bool text_values = mp4_atom_text_values(atoms[i]).has_value();
        raw.push_back(raw_atom_entry(atoms[i], ident, mp4_atom_texts(atoms[i]), text_values));
    }
    JsonValue report = JsonValue::object();
    report["ok"] = true;
    report["format"] = "Mp4";
    report["tagType"] = "Mp4Ilst";
    report["fields"] = collect_tag_fields(&tag);
    report["multiple"] = std::move(multiple);
    report["writableFields"] = std::move(writability.fields);
    report["multiWritableFields"] = std::move(writability.multi);
    report["customNameStyle"] = "mp4";
    report["customNameHint"] = std::string(custom_name_hint);
    report["reservedCustomNames"] = mp4_freeform_names_of_keys();
    report["custom"] = custom_atom_entries(atoms);
    // These permissions are constant, whatever the atoms hold. Limits on a single custom item are
    // found in that entry's "readOnly".
    report["customWritable"] = true;
    report["customMultiple"] = true;
    report["artwork"] = std::move(artwork);
    report["artworkWritable"] = true;
    report["raw"] = std::move(raw);
    report["warnings"] = std::move(writability.warnings);
    return report;
}

Result<JsonValue> mp4_custom_items_report(const std::vector<IlstAtom>& atoms) {
    KELU_TRY(check_mp4_metadata_limits(atoms));
    // This report has no artwork, yet it must fail where the full report fails, so the pictures
    // are counted straight from the atoms without building an ItemTag. The sum runs across atoms:
    // two "covr" atoms with 40 and 25 pictures make 65 and fail. Entries of another kind inside
    // "covr" do not count.
    std::size_t pictures = 0;
    for (const IlstAtom& atom : atoms) {
        if (atom.ident.code != "covr") continue;
        pictures += static_cast<std::size_t>(
            std::ranges::count(atom.data, Mp4DataKind::Picture, &Mp4Data::kind));
    }
    KELU_TRY(check_picture_count(pictures));
    JsonValue report = JsonValue::object();
    report["ok"] = true;
    report["customNameStyle"] = "mp4";
    report["custom"] = custom_atom_entries(atoms);
    return report;
}

// Expects a report from mp4_ilst_report, because it appends to the "warnings" array already there.
// The other permission members are overwritten, while the "readOnly" flags inside the raw and
// custom entries stay as they were. A second call would add the warning again.
void mark_mp4_report_read_only(JsonValue& report) {
    report["sourceReadOnly"] = true;
    report["writableFields"] = JsonValue::array();
    report["multiWritableFields"] = JsonValue::array();
    report["customWritable"] = false;
    report["artworkWritable"] = false;
    report["warnings"].push_back(std::string(read_only_layout_text));
}

}  // namespace kelu::media

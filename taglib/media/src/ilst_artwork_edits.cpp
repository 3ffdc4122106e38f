/*
 * Turns a requested cover list into one "covr" atom in the caller's atom vector. The request is
 * compared with the current covers first, then checked as a whole, then decoded element by element
 * into a separate list, and only a complete list replaces the old atoms. Any failure therefore
 * returns with the atoms untouched.
 */
#include "ilst_artwork_edits.hpp"

#include <algorithm>
#include <string>

#include "ilst_report.hpp"
#include "kelu/edit_rules/artwork.hpp"
#include "kelu/edit_rules/edit_checks.hpp"
#include "kelu/json.hpp"

namespace kelu::media {
namespace {

constexpr std::size_t max_mp4_pictures = 64;
constexpr std::string_view picture_count_text = "At most 64 pictures are supported";
constexpr std::string_view unsupported_cover_text =
    "Artwork has unsupported data; original preserved";
constexpr std::string_view picture_fields_text =
    "MP4 pictures have no type or description; use Other and an empty description";
constexpr std::uint32_t jpeg_type = 13;
constexpr std::uint32_t png_type = 14;

const Mp4Ident cover_ident{"covr", {}, {}};

// True as well when there is no "covr" atom or one without data. Every "covr" atom counts, since
// the replacement removes them all.
bool covers_hold_only_pictures(const std::vector<IlstAtom>& atoms) {
    return std::ranges::all_of(atoms, [](const IlstAtom& atom) {
        return atom.ident.code != cover_ident.code ||
               std::ranges::all_of(atom.data, [](const Mp4Data& data) {
                   return data.kind == Mp4DataKind::Picture;
               });
    });
}

Result<Mp4Data> picture_entry(const JsonValue& element) {
    KELU_TRY_ASSIGN(edit_rules::ArtworkEdit picture, edit_rules::parse_artwork_edit(element));
    if (picture.type != 0 || !picture.description.empty())
        return fail(std::string(picture_fields_text));
    // A mime other than "image/png" is stored with the JPEG type code.
    return make_mp4_data(picture.mime == "image/png" ? png_type : jpeg_type,
                         std::move(picture.data));
}

}  // namespace

Status apply_mp4_artwork_edits(std::vector<IlstAtom>& atoms, const JsonValue& edits) {
    const JsonValue* requested = find_json_member(edits, "__artwork");
    if (!requested) return {};
    KELU_TRY_ASSIGN(const JsonValue current, mp4_covr_artwork_entries(atoms));
    // Comes before the checks below, so a request that merely repeats the reported list passes
    // even when a "covr" atom also holds other data.
    if (edit_rules::artwork_list_unchanged(*requested, current)) return {};
    if (!requested->is_array()) return fail(std::string(edit_rules::artwork_not_array_text));
    if (requested->size() > max_mp4_pictures) return fail(std::string(picture_count_text));
    KELU_TRY(edit_rules::change_to_make(false, covers_hold_only_pictures(atoms),
                                        unsupported_cover_text));
    std::vector<Mp4Data> pictures;
    for (const JsonValue& element : *requested) {
        KELU_TRY_ASSIGN(Mp4Data picture, picture_entry(element));
        pictures.push_back(std::move(picture));
    }
    set_ilst_atom(atoms, cover_ident, std::move(pictures));
    return {};
}

}  // namespace kelu::media

/*
 * Splits the value of a binary item under a picture key at its first NUL into description and
 * picture, and tells the MIME type from the picture's leading bytes. The list walk builds a record
 * from each such item and numbers it by its place among the pictures, so other items in between do
 * not count.
 */
#include "ape_artwork.hpp"

#include <array>

#include "ape_keys.hpp"
#include "kelu/edit_rules/artwork.hpp"
#include "kelu/text.hpp"

namespace kelu::media {
namespace {

struct PictureSignature {
    std::string_view magic;
    std::string_view mime;
};

// The TIFF marks state their length because they hold a NUL, at which a string_view made from the
// bare literal would end.
constexpr std::array<PictureSignature, 6> picture_signatures = {{
    {"\x89PNG\r\n\x1A\n", "image/png"},
    {"\xFF\xD8\xFF", "image/jpeg"},
    {"GIF8", "image/gif"},
    {"BM", "image/bmp"},
    {std::string_view("II*\0", 4), "image/tiff"},
    {std::string_view("MM\0*", 4), "image/tiff"},
}};

}  // namespace

std::string_view sniff_picture_mime(std::string_view data) {
    for (const PictureSignature& signature : picture_signatures) {
        if (data.starts_with(signature.magic)) return signature.mime;
    }
    return {};
}

std::optional<ApeArtworkRecord> ape_artwork_entry(const ApeTagItem& item) {
    const std::optional<std::uint8_t> type = cover_art_type(item.key);
    if (!type || item.kind != ApeItemKind::Binary) return std::nullopt;
    std::string_view mime;
    std::string_view description;
    std::string_view data = item.value;
    bool read_only = item.read_only;
    // Only the first NUL splits, so NULs in the picture stay: "front", NUL, FF D8 FF gives the
    // description "front" and "image/jpeg".
    if (const std::size_t terminator = data.find('\0'); terminator != std::string_view::npos) {
        description = data.substr(0, terminator);
        data.remove_prefix(terminator + 1);
        mime = sniff_picture_mime(data);
        if (!is_valid_utf8(description)) {
            description = {};
            read_only = true;
        }
    }
    JsonValue entry = edit_rules::artwork_entry(mime, *type, description, data, 0);
    if (read_only) entry["readOnly"] = true;
    return ApeArtworkRecord{&item, std::move(entry)};
}

std::vector<ApeArtworkRecord> ape_artwork_entries(const ApeTagItems& tag) {
    std::vector<ApeArtworkRecord> records;
    for (const ApeTagItem& item : tag.items) {
        std::optional<ApeArtworkRecord> record = ape_artwork_entry(item);
        if (!record) continue;
        // The size before the push is this record's index and replaces the 0 it was built with.
        record->entry["sourceIndex"] = static_cast<std::uint64_t>(records.size());
        records.push_back(std::move(*record));
    }
    return records;
}

}  // namespace kelu::media

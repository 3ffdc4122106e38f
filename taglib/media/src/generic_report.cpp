/*
 * Gathers a file's tags into ItemTags and renders one of them as the JSON report.
 * read_generic_tags collects them in a fixed order, report_tag picks the one to describe, and
 * generic_report checks its picture bounds before building any member. The order of collection
 * matters, because the first tag stands in when the primary kind is missing. Ogg inspection
 * bypasses TagLib: it parses the comment packet and either hands generic_report a single tag or,
 * for custom items, checks the summary's picture counts directly.
 */
#include "generic_report.hpp"

#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>

#include <algorithm>
#include <array>

#include "aiff_text.hpp"
#include "kelu/media_io/report_pieces.hpp"
#include "media_fields.hpp"
#include "native_keys.hpp"
#include "ogg_pages.hpp"
#include "taglib_tags.hpp"

namespace kelu::media {
namespace {

constexpr std::string_view artwork_bounds_text =
    "Embedded artwork exceeds 64 pictures/16 MiB inspection bounds";
constexpr std::size_t max_report_pictures = 64;
constexpr std::uint64_t max_report_picture_bytes = 16777216;
constexpr std::array<std::string_view, 3> reserved_vorbis_names = {"METADATA_BLOCK_PICTURE",
                                                                   "COVERART", "COVERARTMIME"};
constexpr std::string_view multiple_values_text =
    "multiple values; changing this field replaces them";

// ID3v2 goes in ahead of ID3v1, so a file holding both falls back to ID3v2 in report_tag. The has
// checks come first because a tag pointer alone does not tell whether the file really stores that
// tag.
template <class File>
void add_id3_tags(std::vector<ItemTag>& tags, File& file) {
    if (file.hasID3v2Tag()) tags.push_back(id3v2_item_tag(*file.ID3v2Tag()));
    if (file.hasID3v1Tag()) tags.push_back(id3v1_item_tag(*file.ID3v1Tag()));
}

// Both limits are inclusive: 64 pictures with 16777216 bytes in total pass, while a 65th picture
// or one more byte fails.
Status check_artwork_bounds(std::size_t pictures, std::uint64_t bytes) {
    if (pictures > max_report_pictures || bytes > max_report_picture_bytes) {
        return fail(std::string(artwork_bounds_text));
    }
    return {};
}

// No tag means no pictures, which passes. The bytes are summed over the whole tag, so two pictures
// of 9 MiB fail together though each would pass alone.
Status check_artwork_bounds(const ItemTag* tag) {
    if (tag == nullptr) return {};
    std::uint64_t bytes = 0;
    for (const TagPicture& picture : tag->pictures) bytes += picture.data.size();
    return check_artwork_bounds(tag->pictures.size(), bytes);
}

// The members a custom-items report keeps, in the whole report's order.
JsonValue custom_items_report(const VorbisCommentList* list, bool vorbis) {
    JsonValue report = JsonValue::object();
    report["customNameStyle"] = "vorbis";
    report["custom"] =
        vorbis && list != nullptr ? vorbis_custom_entries(list->comments) : JsonValue::array();
    report["ok"] = true;
    return report;
}

JsonValue raw_entries(const ItemTag* tag) {
    JsonValue raw = JsonValue::array();
    if (tag == nullptr) return raw;
    for (const TagItem& item : tag->items) {
        // The first refusal by append_capped ends the loop, so the tag's remaining items stay out
        // of "raw" without failing the report.
        if (!media_io::append_capped(raw, media_io::raw_entry(item.key, item.text),
                                     media_io::max_raw_entries))
            break;
    }
    return raw;
}

JsonValue report_warnings(const ItemTag* tag, const JsonValue& multiple) {
    JsonValue warnings = JsonValue::array();
    for (const auto& [field, values] : multiple.items()) {
        // A field with one value gets no warning; with two or more it gets a single one, however
        // many there are.
        if (values.size() > 1)
            warnings.push_back(media_io::field_warning(field, multiple_values_text));
    }
    // Only an AIFF's text chunks are read to a bound that leaves items out.
    if (tag != nullptr && tag->limited) warnings.push_back(std::string(aiff_text_limit_warning));
    return warnings;
}

// Only Vorbis comments take value lists; a field whose stored values an
// edit could not write back as they stand is left out.
JsonValue multi_writable_fields(const ItemTag* tag, MediaTagKind primary) {
    JsonValue fields = JsonValue::array();
    if (primary != MediaTagKind::VorbisComments) return fields;
    for (const MediaFieldRow& row : media_field_table) {
        if (!media_io::is_multi_value_field_key(row.field)) continue;
        // Without a tag there are no stored values that an edit could fail to write back, so each
        // multi-value field is offered.
        if (tag == nullptr ||
            media_io::passes_edit_value_rules(item_texts(*tag, field_item(row, primary)))) {
            fields.push_back(std::string(row.field));
        }
    }
    return fields;
}

// Asks what the primary kind can hold, not what the shown tag holds: a WAV reported from its RIFF
// INFO still lists the ID3v2 fields, since edits go to the ID3v2 tag.
JsonValue writable_fields(MediaTagKind primary) {
    JsonValue fields = JsonValue::array();
    for (const MediaFieldRow& row : media_field_table) {
        if (has_native_key(primary, field_item(row, primary)))
            fields.push_back(std::string(row.field));
    }
    return fields;
}

}  // namespace

// The pointer leads into `tags`, so the vector must outlive it and stay unchanged while it is
// used. For a WAV with just RIFF INFO, the search for ID3v2 finds nothing and the INFO tag at the
// front is returned.
const ItemTag* report_tag(const std::vector<ItemTag>& tags, MediaTagKind primary) {
    const auto it = std::ranges::find(tags, primary, &ItemTag::kind);
    if (it != tags.end()) return &*it;
    return tags.empty() ? nullptr : &tags.front();
}

// The casts pick the tags by TagLib's class for the file. A null file or an Ogg class matches no
// branch, which leaves at most the comment list's tag.
Result<std::vector<ItemTag>> read_generic_tags(TaggedMedia& media, const VorbisCommentList* list) {
    std::vector<ItemTag> tags;
    if (list != nullptr && list->present) tags.push_back(vorbis_item_tag(*list));
    TagLib::File* file = media.file.get();
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        add_id3_tags(tags, *flac);
    } else if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        add_id3_tags(tags, *mpeg);
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        if (wav->hasID3v2Tag()) tags.push_back(id3v2_item_tag(*wav->ID3v2Tag()));
        if (wav->hasInfoTag()) tags.push_back(riff_info_item_tag(*wav->InfoTag()));
    } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        if (aiff->hasID3v2Tag()) tags.push_back(id3v2_item_tag(*aiff->tag()));
        KELU_TRY_ASSIGN(std::optional<ItemTag> text, read_aiff_text_tag(media.io->caller_stream()));
        if (text) tags.push_back(std::move(*text));
    }
    // Asked after the tags are collected, so a failure media.io reports replaces the list instead
    // of letting an incomplete one pass as the file's tags.
    KELU_TRY(media.io->status());
    return tags;
}

Result<JsonValue> generic_report(const std::vector<ItemTag>& tags, MediaFileType type,
                                 const VorbisCommentList* list, ReportScope scope) {
    const MediaTagKind primary = primary_tag_kind(type);
    const ItemTag* tag = report_tag(tags, primary);
    // Runs before the scope is looked at, so a custom-items request fails on the same files as a
    // whole report. Pictures in tags other than the reported one are not counted.
    KELU_TRY(check_artwork_bounds(tag));
    const bool vorbis = primary == MediaTagKind::VorbisComments;
    if (scope == ReportScope::CustomItems) return custom_items_report(list, vorbis);
    JsonValue report = JsonValue::object();
    report["customNameStyle"] = "vorbis";
    report["reservedCustomNames"] = media_io::string_array(reserved_vorbis_names);
    report["custom"] =
        vorbis && list != nullptr ? vorbis_custom_entries(list->comments) : JsonValue::array();
    report["customWritable"] = vorbis;
    report["customMultiple"] = vorbis;
    report["multiWritableFields"] = multi_writable_fields(tag, primary);
    report["ok"] = true;
    report["fields"] = collect_tag_fields(tag);
    report["artwork"] = tag_artwork_entries(tag);
    report["raw"] = raw_entries(tag);
    report["multiple"] = field_value_lists(tag, primary);
    // Reads the value lists back from the report, so "multiple" must be filled before this.
    report["warnings"] = report_warnings(tag, report["multiple"]);
    report["format"] = std::string(media_file_type_name(type));
    // Names the primary kind even when "fields" and "raw" come from a fallback tag of another
    // kind.
    report["tagType"] = std::string(media_tag_kind_name(primary));
    report["artworkWritable"] = true;
    report["writableFields"] = writable_fields(primary);
    return report;
}

// Takes plain counts rather than a tag, so a caller that has not decoded the pictures can still
// apply the bound.
Result<JsonValue> vorbis_custom_items_report(const std::vector<VorbisComment>& comments,
                                             std::size_t pictures, std::uint64_t picture_bytes) {
    KELU_TRY(check_artwork_bounds(pictures, picture_bytes));
    JsonValue report = JsonValue::object();
    report["customNameStyle"] = "vorbis";
    report["custom"] = vorbis_custom_entries(comments);
    report["ok"] = true;
    return report;
}

Result<JsonValue> ogg_inspection_report(const media_io::CallerStream& stream, MediaFileType type,
                                        ReportScope scope) {
    KELU_TRY_ASSIGN(const std::string packet, read_ogg_comment_packet(stream, type));
    if (scope == ReportScope::CustomItems) {
        KELU_TRY_ASSIGN(const VorbisCommentSummary summary,
                        summarize_ogg_comment_packet(packet, type));
        return vorbis_custom_items_report(summary.comments, summary.pictures,
                                          summary.picture_bytes);
    }
    // read_generic_tags finds no tag of TagLib's in an Ogg stream, so the
    // comment list's is the only one.
    KELU_TRY_ASSIGN(VorbisCommentList list, parse_ogg_comment_packet(packet, type));
    std::vector<ItemTag> tags;
    // The list is still needed after its tag is taken: generic_report draws "custom" from its
    // comments.
    tags.push_back(take_vorbis_item_tag(list));
    return generic_report(tags, type, &list);
}

}  // namespace kelu::media

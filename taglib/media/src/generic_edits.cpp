#include "generic_edits.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "aiff_text.hpp"
#include "container_probe.hpp"
#include "flac_save.hpp"
#include "generic_edit_plan.hpp"
#include "generic_report.hpp"
#include "id3_frame_edits.hpp"
#include "id3_tag_site.hpp"
#include "kelu/json.hpp"
#include "media_fields.hpp"
#include "ogg_save.hpp"
#include "vorbis_edits.hpp"

namespace kelu::media {
namespace {

constexpr std::string_view vorbis_mismatch_text =
    "Vorbis comment readback mismatch; staged stream must not be published";
constexpr std::string_view id3_mismatch_text =
    "ID3v2 tag readback mismatch; staged stream must not be published";

// The stream read again the way the dispatch reads it.
struct ReadBack {
    TaggedMedia media;
    std::optional<VorbisCommentList> list;
    std::vector<ItemTag> tags;

    const VorbisCommentList* list_or_null() const { return list ? &*list : nullptr; }
};

Result<ReadBack> read_again(const media_io::CallerStream& stream, MediaFileType type,
                            std::string_view mismatch) {
    KELU_TRY_ASSIGN(const std::uint64_t length, media_io::caller_stream_reported_length(stream));
    KELU_TRY(media_io::caller_stream_rewind(stream));
    KELU_TRY_ASSIGN(const MediaFileType probed, probe_media_file_type(stream, length));
    if (probed != type) return fail(std::string(mismatch));
    ReadBack back;
    KELU_TRY_ASSIGN(back.media, read_tagged_media(stream, type));
    if (primary_tag_kind(type) == MediaTagKind::VorbisComments) {
        KELU_TRY_ASSIGN(back.list, read_vorbis_comments(back.media));
    }
    KELU_TRY_ASSIGN(back.tags, read_generic_tags(back.media, back.list_or_null()));
    return back;
}

const ItemTag* find_tag(const std::vector<ItemTag>& tags, MediaTagKind kind) {
    const auto found = std::ranges::find(tags, kind, &ItemTag::kind);
    return found == tags.end() ? nullptr : &*found;
}

// The comment list with the plan merged into it and the custom edits applied.
Result<VorbisCommentList> meant_comments(const VorbisCommentList& list, const JsonValue& edits) {
    const ItemTag snapshot = vorbis_item_tag(list);
    KELU_TRY_ASSIGN(const GenericEditPlan plan, plan_generic_edits(snapshot, edits));
    VorbisCommentList meant = list;
    merge_vorbis_field_items(meant, snapshot, plan);
    if (const JsonValue* custom = find_json_member(edits, "__custom"))
        KELU_TRY(apply_vorbis_custom_edits(meant, *custom));
    return meant;
}

Result<JsonValue> edit_vorbis_comments(TaggedMedia& media, const VorbisCommentList& list,
                                       const JsonValue& edits, JsonValue current) {
    KELU_TRY_ASSIGN(VorbisCommentList meant, meant_comments(list, edits));
    if (meant == list) return current;
    const media_io::CallerStream stream = media.io->caller_stream();
    const MediaFileType type = media.type;
    if (type == MediaFileType::Flac) {
        KELU_TRY(save_flac_comments(stream, list, meant));
    } else {
        KELU_TRY(save_ogg_comments(media, meant));
    }
    media = {};  // what TagLib read no longer stands
    KELU_TRY_ASSIGN(const ReadBack back, read_again(stream, type, vorbis_mismatch_text));
    if (back.list != meant) return fail(std::string(vorbis_mismatch_text));
    return generic_report(back.tags, type, back.list_or_null());
}

// The fields, the value lists and the pictures TagLib reads must be the
// planned ones.
bool reads_as_planned(const ItemTag* tag, const ItemTag& planned) {
    return tag != nullptr && changed_field_items(*tag, planned).empty() &&
           tag->pictures == planned.pictures;
}

// A file without an ID3v2 tag reports its first tag (RIFF INFO, the AIFF text
// chunks, ID3v1). A new ID3v2 tag starts from every value of the fields that
// report shows, so that an edit changes only what it names, in the report and
// in every reader that prefers ID3v2; the other tag is left as it is. A field
// member repeating what that report showed changes nothing, so a comment
// repeated as shown keeps every comment. A shown tag whose reader stopped at
// a bound cannot start one: the new tag would lack what lies past it.
Result<JsonValue> edit_id3v2_tag(TaggedMedia& media, const std::vector<ItemTag>& tags,
                                 const JsonValue& edits, JsonValue current) {
    const media_io::CallerStream stream = media.io->caller_stream();
    const MediaFileType type = media.type;
    const ItemTag* primary = find_tag(tags, MediaTagKind::Id3v2);
    const ItemTag stored = primary ? *primary : ItemTag{MediaTagKind::Id3v2, {}, {}};
    const ItemTag* shown = report_tag(tags, MediaTagKind::Id3v2);
    const bool started = shown != nullptr && primary == nullptr;
    const ItemTag start = started ? tag_from_values(MediaTagKind::Id3v2, *shown) : stored;
    KELU_TRY_ASSIGN(const Id3TagSite site, load_id3_tag_site(stream, type, primary != nullptr));
    KELU_TRY_ASSIGN(const GenericEditPlan plan,
                    plan_generic_edits(start, edits, collect_tag_fields(started ? shown : &start)));
    if (changed_field_items(start, plan.edited).empty() && !plan.pictures) return current;
    if (started && shown->limited) return fail(std::string(aiff_text_limit_text));

    KELU_TRY_ASSIGN(const std::string frames, rewrite_id3v2_frames(site.tag, stored, plan));
    KELU_TRY(write_id3_tag_site(stream, site, frames));
    media = {};  // what TagLib read no longer stands
    KELU_TRY_ASSIGN(const ReadBack back, read_again(stream, type, id3_mismatch_text));
    if (!reads_as_planned(find_tag(back.tags, MediaTagKind::Id3v2), plan.edited))
        return fail(std::string(id3_mismatch_text));
    return generic_report(back.tags, type, nullptr);
}

}  // namespace

Result<JsonValue> run_generic_edits(TaggedMedia& media, const VorbisCommentList* list,
                                    const JsonValue& edits) {
    KELU_TRY(check_generic_edit_members(edits));
    KELU_TRY_ASSIGN(const std::vector<ItemTag> tags, read_generic_tags(media, list));
    KELU_TRY_ASSIGN(JsonValue current, generic_report(tags, media.type, list));
    if (list != nullptr) return edit_vorbis_comments(media, *list, edits, std::move(current));
    return edit_id3v2_tag(media, tags, edits, std::move(current));
}

}  // namespace kelu::media

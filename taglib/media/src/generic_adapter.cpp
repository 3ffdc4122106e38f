// The generic path's entry: the file's comment list first when it keeps
// Vorbis comments, then the editor for a request, else the report.
#include "format_adapters.hpp"
#include "generic_edits.hpp"
#include "generic_report.hpp"

namespace kelu::media {

Result<JsonValue> run_generic_adapter(TaggedMedia& media, EditRequest& request, ReportScope scope) {
    std::optional<VorbisCommentList> list;
    if (primary_tag_kind(media.type) == MediaTagKind::VorbisComments) {
        KELU_TRY_ASSIGN(list, read_vorbis_comments(media));
    }
    if (request.present()) {
        KELU_TRY_ASSIGN(const media_io::MediaEdits* edits, request.decoded());
        return run_generic_edits(media, list ? &*list : nullptr, **edits);
    }
    // A comment list that is there is the report's tag: its pictures are
    // the ones the bounds count, and the file's other tags need not be read.
    if (scope == ReportScope::CustomItems && list && list->present) {
        std::uint64_t bytes = 0;
        for (const VorbisPicture& picture : list->pictures) bytes += picture.picture.data.size();
        return vorbis_custom_items_report(list->comments, list->pictures.size(), bytes);
    }
    // The file's other tags, then the comment list's in front of them, as
    // read_generic_tags orders them, its pictures moved rather than copied.
    KELU_TRY_ASSIGN(std::vector<ItemTag> tags, read_generic_tags(media, nullptr));
    if (list && list->present) tags.insert(tags.begin(), take_vorbis_item_tag(*list));
    return generic_report(tags, media.type, list ? &*list : nullptr, scope);
}

}  // namespace kelu::media

#include "id3_frame_edits.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kelu/id3/frame_payloads.hpp"
#include "kelu/id3/tag_encoder.hpp"
#include "kelu/id3/text.hpp"
#include "native_keys.hpp"

namespace kelu::media {
namespace {

using id3::Id3Frame;

bool contains(const std::vector<ItemKey>& keys, ItemKey key) {
    return std::ranges::find(keys, key) != keys.end();
}

// A frame id as TagLib presents it: ID3v2.3 dates under their ID3v2.4 ids.
std::string_view presented_id(std::string_view id, std::uint8_t version) {
    if (version == 3 && id == "TYER") return "TDRC";
    if (version == 3 && id == "TORY") return "TDOR";
    return id;
}

// In an ID3v2.3 tag TDAT and TIME complete the year of TYER: a new date
// takes them with it, or the old day and time would stick to the new year.
bool completes_date(std::string_view id, std::uint8_t version) {
    return version == 3 && (id == "TDAT" || id == "TIME");
}

bool user_texts_changed(const std::vector<ItemKey>& changed) {
    return std::ranges::any_of(changed, [](ItemKey item) {
        const auto native = id3v2_native_key(item);
        return native && native->frame_id == "TXXX";
    });
}

Result<bool> user_text_changes(const Id3Frame& frame, const std::vector<ItemKey>& changed) {
    if (!user_texts_changed(changed)) return false;
    if (frame.flagged()) return fail("Flagged TXXX cannot be edited");
    const auto text = id3::decode_user_text_frame(frame);
    if (!text) return false;
    const auto item = id3v2_user_text_item_key(text->description);
    return item && contains(changed, *item);
}

// Only a comment without a description is the field's, as TagLib reads it.
bool is_plain_comment(const Id3Frame& frame) {
    const std::string_view body = frame.body();
    const auto parts = id3::split_comment_frame(body);
    if (!parts) return false;
    const auto descriptor =
        id3::decode_descriptor(parts->descriptor, static_cast<id3::Id3TextEncoding>(body[0]));
    return descriptor && descriptor->empty();
}

Result<bool> holds_changed_item(const Id3Frame& frame, std::uint8_t version,
                                const std::vector<ItemKey>& changed) {
    if (frame.id == "TXXX") return user_text_changes(frame, changed);
    if (frame.id == "COMM") return contains(changed, "Comment") && is_plain_comment(frame);
    if (completes_date(frame.id, version)) return contains(changed, "RecordingDate");
    const std::string id(presented_id(frame.id, version));
    const auto item = id3v2_frame_item_key(id);
    const auto total = id3v2_frame_item_key(id + "/");
    return (item && contains(changed, *item)) || (total && contains(changed, *total));
}

// A number and the total after its "/" (TRCK, TPOS) travel in one frame.
std::vector<std::string> frame_values(std::string_view frame_id, ItemKey item,
                                      const ItemTag& edited) {
    const std::string id(frame_id);
    const auto total = id3v2_frame_item_key(id + "/");
    if (!total) return item_texts(edited, item);
    std::vector<std::string> numbers = item_texts(edited, *id3v2_frame_item_key(id));
    const std::vector<std::string> totals = item_texts(edited, *total);
    if (numbers.empty() && totals.empty()) return {};
    if (numbers.empty()) numbers.emplace_back();
    if (!totals.empty()) numbers.front() += "/" + totals.front();
    return numbers;
}

std::string frame_payload(const Id3v2NativeKey& native, const std::string& joined,
                          std::uint8_t version) {
    if (native.frame_id == "TXXX")
        return id3::user_text_frame_payload(native.description, joined, version);
    if (native.frame_id == "COMM") return id3::comment_frame_payload(joined, version);
    return id3::encode_id3_text(joined, version);
}

// One frame per changed field, in the order the fields are listed, its
// values as one list, or for a comment as one text; the number of frames
// appended. Frames of one id are told apart by their key (the description
// of a TXXX, the language and descriptor of a COMM), which no two frames of
// a tag may share: one frame per frame id and description is one per key.
std::size_t append_changed_frames(std::string& area, const std::vector<ItemKey>& changed,
                                  const ItemTag& edited, std::uint8_t version) {
    std::vector<std::pair<std::string_view, std::string_view>> written;
    std::size_t frames = 0;
    for (const ItemKey item : changed) {
        std::optional<Id3v2NativeKey> native = id3v2_native_key(item);
        if (!native) continue;
        if (native->frame_id.ends_with('/')) native->frame_id.remove_suffix(1);
        const std::pair key{native->frame_id, native->description};
        if (std::ranges::find(written, key) != written.end()) continue;
        written.push_back(key);
        const std::vector<std::string> values = frame_values(native->frame_id, item, edited);
        if (values.empty()) continue;
        const std::string_view id =
            version == 3 && native->frame_id == "TDRC" ? "TYER" : native->frame_id;
        const std::string text = holds_one_text(MediaTagKind::Id3v2, item)
                                     ? one_text_of(values)
                                     : id3::join_frame_values(values);
        id3::append_id3_frame(area, id, frame_payload(*native, text, version), version);
        ++frames;
    }
    return frames;
}

// For each reported picture, in order, the stored APIC frame that holds it.
Result<std::vector<std::size_t>> picture_frames(const id3::Id3v2Tag& tag, const ItemTag& snapshot) {
    std::vector<std::size_t> frames;
    for (std::size_t i = 0; i < tag.frames.size() && frames.size() < snapshot.pictures.size();
         ++i) {
        if (tag.frames[i].id != "APIC") continue;
        const auto stored = id3::read_picture_frame(tag.frames[i]);
        const TagPicture& reported = snapshot.pictures[frames.size()];
        if (stored && stored->mime == reported.mime && stored->type == reported.type &&
            stored->data == reported.data) {
            frames.push_back(i);
        }
    }
    if (frames.size() < snapshot.pictures.size())
        return fail("Flagged or unreadable APIC cannot be edited");
    return frames;
}

void append_pictures(std::string& area, const std::vector<PlannedPicture>& pictures,
                     const id3::Id3v2Tag& tag, const std::vector<std::size_t>& held) {
    for (const PlannedPicture& planned : pictures) {
        if (planned.source) {
            area += tag.frames[held[*planned.source]].raw;
            continue;
        }
        const TagPicture& picture = planned.picture;
        id3::append_id3_frame(
            area, "APIC",
            id3::picture_frame_payload(picture.mime, static_cast<std::uint8_t>(picture.type),
                                       picture.description, picture.data, tag.version),
            tag.version);
    }
}

}  // namespace

Result<std::string> rewrite_id3v2_frames(const id3::Id3v2Tag& tag, const ItemTag& snapshot,
                                         const GenericEditPlan& plan) {
    const std::vector<ItemKey> changed = changed_field_items(snapshot, plan.edited);
    std::vector<std::size_t> held;
    if (plan.pictures) {
        KELU_TRY_ASSIGN(held, picture_frames(tag, snapshot));
    }
    std::string area;
    std::size_t frames = 0;
    for (std::size_t i = 0; i < tag.frames.size(); ++i) {
        if (plan.pictures && std::ranges::find(held, i) != held.end()) continue;
        KELU_TRY_ASSIGN(const bool replaced,
                        holds_changed_item(tag.frames[i], tag.version, changed));
        if (replaced) continue;
        area += tag.frames[i].raw;
        ++frames;
    }
    frames += append_changed_frames(area, changed, plan.edited, tag.version);
    if (plan.pictures) {
        append_pictures(area, *plan.pictures, tag, held);
        frames += plan.pictures->size();
    }
    if (frames > id3::max_frames) return fail("Too many ID3 frames");
    return area;
}

}  // namespace kelu::media

/*
 * Converts the ID3v2, RIFF INFO and ID3v1 tags TagLib has parsed into the item model. ID3v2 frames
 * go one at a time through add_frame, which chooses the conversion by frame class and leaves text
 * and user text frames to helpers that may add several items. Native ids are mapped through the
 * key tables, and an entry without a key there is dropped; ID3v1 has fixed fields, so its keys are
 * written out.
 */
#include "taglib_tags.hpp"

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1genres.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <algorithm>
#include <charconv>

#include "kelu/text.hpp"
#include "native_keys.hpp"

namespace kelu::media {
namespace {

std::string utf8(const TagLib::String& text) {
    return lossy_utf8(text.to8Bit(true));
}

// The explicit size keeps what follows a zero byte, which image data may contain.
std::string bytes_of(const TagLib::ByteVector& bytes) {
    return {bytes.data(), bytes.size()};
}

// A genre given as its ID3v1 number stands for that genre's name.
std::string genre_text(const std::string& value) {
    unsigned number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // The number must fill the whole value: "17" becomes "Rock", while "17a", "(17)" and "256"
    // stay as they are.
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || number > 255)
        return value;
    const std::string name = utf8(TagLib::ID3v1::genre(static_cast<int>(number)));
    return name.empty() ? value : name;
}

void add_text_values(ItemTag& tag, const std::string& frame_id, ItemKey key,
                     const TagLib::StringList& values) {
    // The key of a total is looked up as the frame id with a slash, such as "TRCK/". Frames
    // without such a row are not split, so a slash in a title survives. With one, "3/12" gives "3"
    // under `key` and "12" under the total's key.
    const auto total = id3v2_frame_item_key(frame_id + "/");
    for (const TagLib::String& value : values) {
        std::string text = utf8(value);
        if (frame_id == "TCON") text = genre_text(text);
        const std::size_t slash = total ? text.find('/') : std::string::npos;
        if (slash == std::string::npos) {
            tag.items.push_back({key, std::move(text)});
            continue;
        }
        tag.items.push_back({key, text.substr(0, slash)});
        tag.items.push_back({*total, text.substr(slash + 1)});
    }
}

void add_user_text(ItemTag& tag, const TagLib::ID3v2::UserTextIdentificationFrame& frame) {
    const auto key = id3v2_user_text_item_key(utf8(frame.description()));
    if (!key) return;
    // TagLib lists the description as the first field.
    const TagLib::StringList fields = frame.fieldList();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it != fields.begin()) tag.items.push_back({*key, utf8(*it)});
    }
}

void add_frame(ItemTag& tag, const TagLib::ID3v2::Frame& frame) {
    using namespace TagLib::ID3v2;
    const std::string id = bytes_of(frame.frameID());
    // Pictures are taken before the key lookup, so they need no item key.
    if (const auto* picture = dynamic_cast<const AttachedPictureFrame*>(&frame)) {
        tag.pictures.push_back({utf8(picture->mimeType()),
                                static_cast<std::uint32_t>(picture->type()),
                                utf8(picture->description()), bytes_of(picture->picture())});
        return;
    }
    // Must precede the TextIdentificationFrame test below, since this class derives from that one;
    // its key comes from the description, not from the frame id.
    if (const auto* user = dynamic_cast<const UserTextIdentificationFrame*>(&frame)) {
        add_user_text(tag, *user);
        return;
    }
    const auto key = id3v2_frame_item_key(id);
    if (!key) return;
    if (const auto* text = dynamic_cast<const TextIdentificationFrame*>(&frame)) {
        add_text_values(tag, id, *key, text->fieldList());
    } else if (const auto* comment = dynamic_cast<const CommentsFrame*>(&frame)) {
        if (comment->description().isEmpty()) tag.items.push_back({*key, utf8(comment->text())});
    } else if (const auto* lyrics = dynamic_cast<const UnsynchronizedLyricsFrame*>(&frame)) {
        tag.items.push_back({*key, utf8(lyrics->text())});
    } else if (id.starts_with("W") || id == "POPM") {
        // Without a text the item only records that the frame is there: has_item finds it,
        // item_texts passes over it.
        tag.items.push_back({*key, std::nullopt});
    }
}

}  // namespace

ItemTag id3v2_item_tag(const TagLib::ID3v2::Tag& tag) {
    ItemTag items{MediaTagKind::Id3v2, {}, {}};
    for (const TagLib::ID3v2::Frame* frame : tag.frameList()) add_frame(items, *frame);
    return items;
}

ItemTag riff_info_item_tag(const TagLib::RIFF::Info::Tag& tag) {
    ItemTag items{MediaTagKind::RiffInfo, {}, {}};
    const auto chunks = tag.fieldListMap();
    for (auto it = chunks.begin(); it != chunks.end(); ++it) {
        if (const auto key = riff_info_item_key(bytes_of(it->first)))
            items.items.push_back({*key, utf8(it->second)});
    }
    return items;
}

ItemTag id3v1_item_tag(const TagLib::ID3v1::Tag& tag) {
    ItemTag items{MediaTagKind::Id3v1, {}, {}};
    // Drops unset fields in one place; a year or track of 0 is turned into the empty text below so
    // that it is dropped here as well.
    const auto add = [&items](ItemKey key, std::string text) {
        if (!text.empty()) items.items.push_back({key, std::move(text)});
    };
    add("TrackTitle", utf8(tag.title()));
    add("TrackArtist", utf8(tag.artist()));
    add("AlbumTitle", utf8(tag.album()));
    add("Year", tag.year() == 0 ? std::string() : std::to_string(tag.year()));
    add("Comment", utf8(tag.comment()));
    add("TrackNumber", tag.track() == 0 ? std::string() : std::to_string(tag.track()));
    add("Genre", utf8(tag.genre()));
    return items;
}

}  // namespace kelu::media

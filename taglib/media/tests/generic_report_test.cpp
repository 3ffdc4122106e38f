// The generic report over tags of the tag model: the fields and their
// companions, value lists, raw items, artwork bounds and what is writable.
#include "generic_report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelu/json.hpp"
#include "media_fields.hpp"

namespace kelu::media {
namespace {

ItemTag tag_of(MediaTagKind kind, std::vector<TagItem> items) {
    return {kind, std::move(items), {}};
}

JsonValue report_of(std::vector<ItemTag> tags, MediaFileType type = MediaFileType::Mpeg,
                    const VorbisCommentList* list = nullptr) {
    auto report = generic_report(tags, type, list);
    // A failed report becomes its error text as a JSON string, so one return type serves both
    // cases and a test can compare either directly.
    if (!report) return report.error().message;
    return *report;
}

TEST(GenericReport, FieldsTakeTheirCompanions) {
    struct Row {
        std::string name;
        std::vector<TagItem> items;
        std::string field;
        std::string expected;
    };
    // A total shows only behind a number: with TrackTotal 12 alone the track is empty, not /12.
    // The order of the items does not matter between number and total, as the disc row lists its
    // total first. An item without text is passed over, so the title is A and not empty.
    const std::vector<Row> rows = {
        {"number and total", {{"TrackNumber", "3"}, {"TrackTotal", "12"}}, "track", "3/12"},
        {"a total without a number", {{"TrackTotal", "12"}}, "track", ""},
        {"a disc and its total", {{"DiscTotal", "2"}, {"DiscNumber", "1"}}, "disc", "1/2"},
        {"the year when the date is empty", {{"Year", "1999"}}, "year", "1999"},
        {"the date before the year",
         {{"Year", "1999"}, {"RecordingDate", "2001-02"}},
         "year",
         "2001-02"},
        {"the first text",
         {{"TrackTitle", std::nullopt}, {"TrackTitle", "A"}, {"TrackTitle", "B"}},
         "title",
         "A"},
        {"integer BPM outside Vorbis comments",
         {{"Bpm", "99"}, {"IntegerBpm", "120"}},
         "bpm",
         "120"},
    };
    for (const Row& row : rows) {
        const ItemTag tag = tag_of(MediaTagKind::Id3v2, row.items);
        EXPECT_EQ(collect_tag_fields(&tag)[row.field], row.expected) << row.name;
    }
    // These are the two items of the last row again, with the other result: a Vorbis tag reads its
    // tempo from Bpm, so 99 wins over 120.
    const ItemTag vorbis =
        tag_of(MediaTagKind::VorbisComments, {{"Bpm", "99"}, {"IntegerBpm", "120"}});
    EXPECT_EQ(collect_tag_fields(&vorbis)["bpm"], "99");
    // A null tag is allowed and gives an empty object, not a JSON null.
    EXPECT_EQ(collect_tag_fields(nullptr), JsonValue::object());
}

TEST(GenericReport, AnId3FileReportsItsTagAndNoCustomItems) {
    const JsonValue report =
        report_of({tag_of(MediaTagKind::Id3v2, {{"TrackTitle", "T"}, {"TrackTitle", "U"}})},
                  MediaFileType::Wav);
    std::vector<std::string> keys;
    // Iteration yields the members in the order they were added, so this pins the layout of the
    // report as well as its names.
    for (const auto& [key, value] : report.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"customNameStyle", "reservedCustomNames", "custom",
                                        "customWritable", "customMultiple", "multiWritableFields",
                                        "ok", "fields", "artwork", "raw", "multiple", "warnings",
                                        "format", "tagType", "artworkWritable", "writableFields"}));
    EXPECT_EQ(write_compact_json(report["reservedCustomNames"]),
              R"(["METADATA_BLOCK_PICTURE","COVERART","COVERARTMIME"])");
    EXPECT_EQ(report["custom"], JsonValue::array());
    EXPECT_EQ(report["customWritable"], false);
    EXPECT_EQ(report["multiWritableFields"], JsonValue::array());
    EXPECT_EQ(report["format"], "Wav");
    EXPECT_EQ(report["tagType"], "Id3v2");
    EXPECT_EQ(report["writableFields"].size(), 22u);
    EXPECT_EQ(report["warnings"],
              JsonValue({"title: multiple values; changing this field replaces them"}));
}

TEST(GenericReport, ThePrimaryTagWinsThenTheFirst) {
    const ItemTag info = tag_of(MediaTagKind::RiffInfo, {{"TrackTitle", "Info"}});
    const ItemTag id3 = tag_of(MediaTagKind::Id3v2, {{"TrackTitle", "Id3"}});
    // ID3v2 is the primary tag of a WAV file, so it wins although RIFF INFO comes first in the
    // list; without it the first tag there is gets reported.
    EXPECT_EQ(report_of({info, id3}, MediaFileType::Wav)["fields"]["title"], "Id3");
    EXPECT_EQ(report_of({info}, MediaFileType::Wav)["fields"]["title"], "Info");
    // With no tag, fields is empty while multiple still has its 22 entries, so a reader finds an
    // empty array for barcode and not a missing member.
    const JsonValue none = report_of({}, MediaFileType::Mpeg);
    EXPECT_EQ(none["fields"], JsonValue::object());
    EXPECT_EQ(none["multiple"].size(), 22u);
    EXPECT_EQ(none["multiple"]["barcode"], JsonValue::array());
    EXPECT_TRUE(none["raw"].empty() && none["artwork"].empty() && none["warnings"].empty());
}

TEST(GenericReport, ATagReadToABoundSaysSoWhenItIsReported) {
    ItemTag text = tag_of(MediaTagKind::AiffText, {{"Comment", "a"}, {"Comment", "b"}});
    // The flag alone brings the second warning, which follows those about the fields.
    text.limited = true;
    EXPECT_EQ(report_of({text}, MediaFileType::Aiff)["warnings"],
              JsonValue({"comment: multiple values; changing this field replaces them",
                         "AIFF text inspection limited to 65536 records and 16 MiB; editing "
                         "disabled"}));
    const ItemTag id3 = tag_of(MediaTagKind::Id3v2, {{"TrackTitle", "Id3"}});
    // The limited tag is not the one reported here, so neither its limit nor its two comments lead
    // to a warning.
    EXPECT_EQ(report_of({id3, text}, MediaFileType::Aiff)["warnings"], JsonValue::array());
}

TEST(GenericReport, RawItemsAreCutAndCapped) {
    // The comment is cut from 2000 to 1024 characters, and the list ends after 512 of the 602
    // items. An item without text keeps its place and gets a marker as its value.
    std::vector<TagItem> items = {{"Comment", std::string(2000, 'c')},
                                  {"AudioFileUrl", std::nullopt}};
    for (int i = 0; i < 600; ++i) items.push_back({"Mood", "m"});
    const JsonValue raw = report_of({tag_of(MediaTagKind::Id3v2, items)})["raw"];
    ASSERT_EQ(raw.size(), 512u);
    EXPECT_EQ(raw[0]["value"].get<std::string>().size(), 1024u);
    EXPECT_EQ(write_compact_json(raw[1]), R"({"key":"AudioFileUrl","value":"[non-text]"})");
}

TEST(GenericReport, VorbisFieldsAreMultiWritableWhileAnEditCouldKeepTheirValues) {
    // Three fields hold values that a list edit could not keep: an empty title, a genre one
    // character over the 4096 allowed, and 65 artists. They drop out of the 12 multi-value fields,
    // which leaves the nine expected below.
    std::vector<TagItem> items = {{"TrackTitle", ""}, {"Genre", std::string(4097, 'g')}};
    for (int i = 0; i < 65; ++i) items.push_back({"TrackArtist", "a"});
    VorbisCommentList list;
    const JsonValue report =
        report_of({tag_of(MediaTagKind::VorbisComments, items)}, MediaFileType::Flac, &list);
    EXPECT_EQ(
        write_compact_json(report["multiWritableFields"]),
        R"(["album","albumArtist","composer","conductor","lyricist","publisher","language","grouping",)"
        R"("subtitle"])");
    // The report shows 64 of the 65 artists and 4096 of the 4097 characters, so a list sent back
    // from it would lose data if these fields were writable as lists.
    EXPECT_EQ(report["multiple"]["artist"].size(), 64u);
    EXPECT_EQ(report["multiple"]["genre"][0].get<std::string>().size(), 4096u);
    // No stored value stands in the way here, so all 12 are writable.
    EXPECT_EQ(report_of({}, MediaFileType::Opus, &list)["multiWritableFields"].size(), 12u);
    EXPECT_EQ(report["customWritable"], true);
    EXPECT_EQ(report["tagType"], "VorbisComments");
}

TEST(GenericReport, ArtworkWithinBounds) {
    ItemTag tag = tag_of(MediaTagKind::Id3v2, {});
    // 64 pictures still pass. The type 300 is reported as it is, while the MIME text image/JPG is
    // brought to image/jpeg.
    tag.pictures.assign(64, TagPicture{"image/JPG", 300, "d", "xyz"});
    const JsonValue report = report_of({tag});
    ASSERT_EQ(report["artwork"].size(), 64u);
    EXPECT_EQ(report["artwork"][5]["mime"], "image/jpeg");
    EXPECT_EQ(report["artwork"][5]["type"], 300u);
    EXPECT_EQ(report["artwork"][5]["sourceIndex"], 5u);
    // One picture more fails the whole report; the list is not cut short as raw is.
    tag.pictures.push_back({"", 0, "", "x"});
    EXPECT_EQ(report_of({tag}), "Embedded artwork exceeds 64 pictures/16 MiB inspection bounds");
    tag.pictures.resize(2);
    // The first picture is 2 bytes below 16 MiB and the second still has its 3 bytes, so the sum
    // is one byte over the bound.
    tag.pictures[0].data.assign(16777216 - 2, 'x');
    EXPECT_EQ(report_of({tag}), "Embedded artwork exceeds 64 pictures/16 MiB inspection bounds");
}

}  // namespace
}  // namespace kelu::media

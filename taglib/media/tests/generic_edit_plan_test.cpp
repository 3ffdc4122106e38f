// Edit requests planned against a primary tag of the tag model: what each
// field, value list and picture list does to the items, and every refusal,
// one row per fact.
#include "generic_edit_plan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelu/base64.hpp"
#include "kelu/json.hpp"
#include "kelu/test_support/images.hpp"
#include "media_fields.hpp"

namespace kelu::media {
namespace {

JsonValue json(std::string_view text) {
    // The value is taken without a check, so the text must be valid JSON.
    return read_json(text).value();
}

ItemTag vorbis_tag(std::vector<TagItem> items) {
    return {MediaTagKind::VorbisComments, std::move(items), {}};
}

ItemTag id3_tag(std::vector<TagItem> items) {
    return {MediaTagKind::Id3v2, std::move(items), {}};
}

// The error of a request, or "ok".
std::string refusal(const ItemTag& tag, const JsonValue& edits) {
    // The two steps run in this order, so a request that fails the member check never reaches the
    // planner and shows the first message only.
    auto plan = check_generic_edit_members(edits);
    if (!plan) return plan.error().message;
    const auto planned = plan_generic_edits(tag, edits);
    return planned ? "ok" : planned.error().message;
}

GenericEditPlan planned(const ItemTag& tag, std::string_view edits) {
    auto plan = plan_generic_edits(tag, json(edits));
    // The streamed error is read only when the expectation fails, so a good plan is not asked for
    // one. This helper leaves out the member check that refusal() makes.
    EXPECT_TRUE(plan) << edits << ": " << plan.error().message;
    // After a failed plan the unchanged tag stands in, so the caller's own comparisons still run
    // instead of reading a plan that is not there.
    return plan ? std::move(*plan) : GenericEditPlan{tag, std::nullopt};
}

std::string texts(const ItemTag& tag, ItemKey key) {
    std::string joined;
    // The brackets tell an item with empty text, shown as [], from no item at all, which leaves
    // the string empty.
    for (const std::string& text : item_texts(tag, key)) joined += "[" + text + "]";
    return joined;
}

TEST(GenericEditPlan, FieldsReplaceTheirItemsAndCompanions) {
    struct Row {
        std::string name;
        std::vector<TagItem> items;
        std::string edits;
        ItemKey key;
        std::string expected;
    };
    // The slash splits only track and disc. 3/12 becomes number 3 and total 12; 3/ still makes a
    // total item, with empty text, so its row expects [], while 4 has no slash and removes the
    // stored total. A year is written to RecordingDate and the Year item goes, so that the old
    // 1999 does not stay beside 2001. Where __values names a field, the plain member of that name
    // has no effect, so its 5 is not refused for being no string.
    const std::vector<Row> rows = {
        {"a number and a total",
         {{"TrackNumber", "1"}},
         R"({"track":"3/12"})",
         "TrackTotal",
         "[12]"},
        {"the number before the first slash", {}, R"({"track":"3/12/5"})", "TrackNumber", "[3]"},
        {"a number without a total removes the total",
         {{"TrackNumber", "3"}, {"TrackTotal", "12"}},
         R"({"track":"4"})",
         "TrackTotal",
         ""},
        {"an empty total after the slash", {}, R"({"disc":"3/"})", "DiscTotal", "[]"},
        {"the empty text clears number and total",
         {{"DiscNumber", "1"}, {"DiscTotal", "2"}},
         R"({"disc":""})",
         "DiscNumber",
         ""},
        {"a date removes the year", {{"Year", "1999"}}, R"({"year":"2001"})", "Year", ""},
        {"a date is the recording date",
         {{"Year", "1999"}},
         R"({"year":"2001"})",
         "RecordingDate",
         "[2001]"},
        {"every value of the field goes",
         {{"TrackTitle", "A"}, {"TrackTitle", "B"}},
         R"({"title":"New"})",
         "TrackTitle",
         "[New]"},
        {"a slash is no total outside track and disc",
         {},
         R"({"title":"A/B"})",
         "TrackTitle",
         "[A/B]"},
        {"bpm is text in Vorbis comments", {}, R"({"bpm":"120"})", "Bpm", "[120]"},
        {"the reported text changes nothing",
         {{"TrackNumber", "3"}, {"TrackTotal", "12"}},
         R"({"track":"3/12"})",
         "TrackTotal",
         "[12]"},
        {"the list beats the field",
         {{"TrackTitle", "A"}},
         R"({"title":5,"__values":{"title":["B","C"]}})",
         "TrackTitle",
         "[B][C]"},
        {"a list equal to the values changes nothing",
         {{"TrackTitle", "A"}, {"TrackTitle", "B"}},
         R"({"__values":{"title":["A","B"]}})",
         "TrackTitle",
         "[A][B]"},
        {"an empty list removes the values",
         {{"Genre", "Pop"}},
         R"({"__values":{"genre":[]}})",
         "Genre",
         ""},
    };
    for (const Row& row : rows) {
        // Only the items under the row's key are compared, so an edit that touches two keys, such
        // as year, needs a row for each.
        const GenericEditPlan plan = planned(vorbis_tag(row.items), row.edits);
        EXPECT_EQ(texts(plan.edited, row.key), row.expected) << row.name;
    }
    // The key for the tempo depends on the kind of tag: the request that wrote Bpm in the rows
    // above writes IntegerBpm for ID3v2.
    const GenericEditPlan bpm = planned(id3_tag({}), R"({"bpm":"120"})");
    EXPECT_EQ(texts(bpm.edited, "IntegerBpm"), "[120]") << "integer BPM outside Vorbis comments";
}

TEST(GenericEditPlan, OnlyWhatChangesIsListed) {
    const ItemTag before = vorbis_tag(
        {{"TrackTitle", "A"}, {"TrackNumber", "3"}, {"TrackTotal", "12"}, {"Year", "1"}});
    // The tag shows its track as 3/12, so 3 is a change, but afterwards only the total differs:
    // TrackNumber is still 3 and is not listed. The title equals the stored one. The year 2
    // removes Year and adds RecordingDate, so both are listed.
    const GenericEditPlan plan = planned(before, R"({"title":"A","track":"3","year":"2"})");
    // The order of the keys is compared too, and it is not the order of the items in the tag.
    EXPECT_EQ(changed_field_items(before, plan.edited),
              (std::vector<ItemKey>{"RecordingDate", "Year", "TrackTotal"}));
    // Without __artwork in the request the plan holds no picture list, which tells a rewrite to
    // leave the stored pictures alone.
    EXPECT_EQ(plan.pictures, std::nullopt);
}

TEST(GenericEditPlan, Refusals) {
    // One byte over the 65,536 a field may have; the text in exact is the longest that passes.
    const std::string long_text(65537, 'x');
    struct Row {
        std::string name;
        ItemTag tag;
        JsonValue edits;
        std::string expected;
    };
    const ItemTag vorbis = vorbis_tag({});
    const ItemTag id3 = id3_tag({});
    // The tag already holds the oversized text, so a request that repeats it changes nothing and
    // is not held to the limit.
    const ItemTag stored_long = vorbis_tag({{"TrackTitle", long_text}});
    JsonValue oversized = JsonValue::object();
    oversized["title"] = long_text;
    JsonValue exact = JsonValue::object();
    exact["title"] = std::string(65536, 'x');
    // Empty __values and __custom pass for ID3v2 because they ask for nothing; a single entry in
    // either is refused there. Field names are matched with their case, so Title is unknown while
    // title is a field.
    const std::vector<Row> rows = {
        {"not an object", vorbis, json("[]"), "Edits must be an object"},
        {"a fields wrapper", vorbis, json(R"({"fields":{}})"), "Unknown metadata field"},
        {"a key in another case", vorbis, json(R"({"Title":"x"})"), "Unknown metadata field"},
        {"values not an object", vorbis, json(R"({"__values":[]})"), "__values must be an object"},
        {"custom not an object", vorbis, json(R"({"__custom":null})"),
         "__custom must be an object"},
        {"empty value lists outside Vorbis comments", id3, json(R"({"__values":{},"__custom":{}})"),
         "ok"},
        {"value lists outside Vorbis comments", id3, json(R"({"__values":{"title":["A"]}})"),
         "Multiple-value editing unavailable for this container"},
        {"custom comments outside Vorbis comments", id3, json(R"({"__custom":{"X":["A"]}})"),
         "Custom editing unavailable for this container"},
        {"a field that is no text", vorbis, json(R"({"title":3})"), "Fields must be strings"},
        {"a NUL", vorbis, json(R"({"title":"a\u0000"})"), "Invalid metadata field"},
        {"over 65,536 bytes", vorbis, oversized, "Invalid metadata field"},
        {"exactly 65,536 bytes", vorbis, exact, "ok"},
        {"an oversized text that is stored", stored_long, oversized, "ok"},
        {"a value list of a single-value field", vorbis, json(R"({"__values":{"year":["1"]}})"),
         "Unknown multiple-value field"},
        {"a value list that is no array", vorbis, json(R"({"__values":{"title":"A"}})"),
         "Values must be an array"},
        {"an empty value", vorbis, json(R"({"__values":{"title":[""]}})"),
         "Each value must contain 1–4096 characters and no NUL"},
        {"artwork that is no array", vorbis, json(R"({"__artwork":{}})"),
         "Artwork must be an array"},
        {"an artwork record without its MIME text", vorbis, json(R"({"__artwork":[{}]})"),
         "Picture MIME required"},
    };
    for (const Row& row : rows) EXPECT_EQ(refusal(row.tag, row.edits), row.expected) << row.name;
}

// A record built here names no source, unlike the entries of tag_artwork_entries, so it is planned
// as a new picture.
JsonValue picture_record(const std::string& data, int type = 3) {
    JsonValue record = JsonValue::object();
    record["mime"] = "image/png";
    record["type"] = type;
    record["description"] = "";
    record["data"] = base64_encode(data);
    return record;
}

TEST(GenericEditPlan, PicturesAreKeptBySourceOrMadeAnew) {
    ItemTag tag = vorbis_tag({});
    tag.pictures = {{"image/png", 3, "front", test_support::png(1, 1)},
                    {"image/png", 4, "back", test_support::png(2, 2)}};
    const JsonValue current = tag_artwork_entries(&tag);

    // Sending the reported list back as it is counts as no change, so the plan must hold no
    // pictures, not a list of two kept ones.
    JsonValue same = JsonValue::object();
    same["__artwork"] = current;
    EXPECT_EQ(planned(tag, write_compact_json(same)).pictures, std::nullopt);

    // The two stored pictures swap places and a new one follows. A source is the place in the old
    // list, so the plan must give 1, 0 and none.
    JsonValue swapped = JsonValue::object();
    swapped["__artwork"] =
        JsonValue::array({current[1], current[0], picture_record(test_support::png(3, 3))});
    const GenericEditPlan plan = planned(tag, write_compact_json(swapped));
    // These two end the test on failure, since the lines below dereference the optional and index
    // three entries.
    ASSERT_TRUE(plan.pictures);
    ASSERT_EQ(plan.pictures->size(), 3u);
    EXPECT_EQ((*plan.pictures)[0].source, 1u);
    EXPECT_EQ((*plan.pictures)[1].source, 0u);
    EXPECT_EQ((*plan.pictures)[2].source, std::nullopt);
    EXPECT_EQ(plan.edited.pictures[2], (TagPicture{"image/png", 3, "", test_support::png(3, 3)}));

    JsonValue many = JsonValue::object();
    many["__artwork"] = JsonValue::array();
    // 65 is one over the limit, and the pictures are tiny, so the refusal comes from their number
    // and not from their size.
    for (int i = 0; i < 65; ++i)
        many["__artwork"].push_back(picture_record(test_support::png(1, 1)));
    EXPECT_EQ(refusal(tag, many), "At most 64 pictures are supported");
}

TEST(GenericEditPlan, TheWholeListIsHeldToTheArtworkBound) {
    // A kept picture counts: the list is what the file will hold.
    ItemTag tag = vorbis_tag({});
    // The stored data ends 20 bytes below 16 MiB. The signature and IHDR chunk of a PNG alone take
    // 8 + 25 bytes, so even a picture of one pixel brings the sum over the bound, though neither
    // picture passes it by itself.
    tag.pictures = {{"image/png", 3, "", std::string(16777216 - 20, 'x')}};
    JsonValue edits = JsonValue::object();
    edits["__artwork"] = tag_artwork_entries(&tag);
    edits["__artwork"].push_back(picture_record(test_support::png(1, 1)));
    EXPECT_EQ(refusal(tag, edits), "Artwork exceeds 16 MiB");
}

TEST(GenericEditPlan, ATagMadeFromAnotherKindHoldsEveryValueOfItsFields) {
    // A RIFF INFO tag, as TagLib reads one, with the fields view it shows.
    const ItemTag info{MediaTagKind::RiffInfo,
                       {{"TrackTitle", "Tone"},
                        {"TrackArtist", "Singer"},
                        {"Year", "1999"},
                        {"TrackNumber", "3"},
                        {"TrackTotal", "12"},
                        {"DiscNumber", "2"},
                        {"DiscTotal", ""},
                        {"Comment", "First"},
                        {"Comment", ""},
                        {"Comment", "Second"},
                        {"Writer", "Not a field"}},
                       {}};
    // Only values that belong to a field are carried over, and empty ones are left out: Writer is
    // dropped, and the empty DiscTotal leaves the disc at 2.
    const ItemTag made = tag_from_values(MediaTagKind::Id3v2, info);
    // An ID3v2 tag holds one comment: the comments become its lines.
    JsonValue shown = collect_tag_fields(&info);
    shown["comment"] = "First\nSecond";
    // Both tags must show the same fields but for the comment, where the source shows its first
    // text and the new tag shows all of them. The empty comment between the two adds no line.
    EXPECT_EQ(collect_tag_fields(&made), shown);
    // The year's companion is its date; an empty value is no value; an item
    // of no field stays behind.
    EXPECT_EQ(texts(made, "RecordingDate") + texts(made, "TrackTotal") + texts(made, "Comment") +
                  texts(made, "Writer"),
              "[1999][12][First\nSecond]");
    // A source without items gives a tag without items, not one with an empty item for each field.
    EXPECT_TRUE(tag_from_values(MediaTagKind::Id3v2, {MediaTagKind::Id3v1, {}, {}}).items.empty());
}

TEST(GenericEditPlan, AFieldAsTheReportShowedItChangesNothing) {
    // A first ID3v2 tag made of AIFF texts: its comment holds both comments,
    // while the report of the texts showed the first.
    const ItemTag texts_tag{
        MediaTagKind::AiffText, {{"Comment", "First"}, {"Comment", "Second"}}, {}};
    const ItemTag start = tag_from_values(MediaTagKind::Id3v2, texts_tag);
    const JsonValue before = collect_tag_fields(&texts_tag);
    // The third argument holds the fields as they were shown before the edit. First equals the
    // shown comment, so the member is no change, although the new tag holds two lines; measured
    // against the tag itself it would cut the second.
    const auto kept = plan_generic_edits(start, json(R"({"comment":"First"})"), before);
    ASSERT_TRUE(kept);
    EXPECT_EQ(texts(kept->edited, "Comment"), "[First\nSecond]");
    // Against the new tag's own fields the same member replaces them.
    EXPECT_EQ(texts(planned(start, R"({"comment":"First"})").edited, "Comment"), "[First]");
}

}  // namespace
}  // namespace kelu::media

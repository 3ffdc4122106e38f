// Edits of a Vorbis comment list: only the comments of changed fields move,
// custom comments by name in any letter case, pictures kept as stored or made
// anew, and the rendered block reads back as the list.
#include "vorbis_edits.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelu/base64.hpp"
#include "kelu/json.hpp"
#include "kelu/test_support/images.hpp"
#include "media_fields.hpp"
#include "vorbis_render.hpp"
#include "vorbis_test_lists.hpp"

namespace kelu::media {
namespace {

using vorbis_test::list_of;
using vorbis_test::stored_picture;

// Applies edits written as JSON to small comment lists and compares the comments and pictures that
// result. Field and picture edits go through merged, which plans them against a snapshot of the
// list and then merges the plan; custom names go straight to apply_vorbis_custom_edits, which
// changes the list in place and returns a status. The last test renders a list to bytes and parses
// it again. Since comments are compared as ordered lists, a moved comment fails a row just as a
// wrong value does.
JsonValue json(std::string_view text) {
    return read_json(text).value();
}

// The list after a request's fields and pictures are merged into it.
VorbisCommentList merged(VorbisCommentList list, std::string_view edits) {
    // The snapshot is taken before the merge changes the list, because both the plan and the merge
    // work from the state the edits refer to.
    const ItemTag snapshot = vorbis_item_tag(list);
    const auto plan = plan_generic_edits(snapshot, json(edits));
    EXPECT_TRUE(plan) << edits << ": " << plan.error().message;
    // Without a plan the list goes back unchanged, and the failure is already recorded.
    if (plan) merge_vorbis_field_items(list, snapshot, *plan);
    return list;
}

std::string outcome(const Status& status) {
    return status ? "ok" : status.error().message;
}

TEST(VorbisEdits, OnlyTheCommentsOfChangedFieldsMove) {
    struct Row {
        std::string name;
        std::vector<VorbisComment> before;
        std::string edits;
        std::vector<VorbisComment> after;
    };
    // New comments go to the end, so a replaced field moves behind the ones that were kept. A
    // track of "3/12" equals what TrackNumber 3 and totaltracks 12 report together and leaves both
    // alone; "3" alone drops just the total and keeps the number's spelling and place.
    const std::vector<Row> rows = {
        {"every spelling of the key goes; the rest keeps its place",
         {{"TITLE", "Old"}, {"KARAOKE_PROVIDER", "SC"}, {"Title", "Older"}},
         R"({"title":"New"})",
         {{"KARAOKE_PROVIDER", "SC"}, {"TITLE", "New"}}},
        {"a reported value changes nothing",
         {{"title", "A"}, {"TrackNumber", "3"}, {"totaltracks", "12"}},
         R"({"title":"A","track":"3/12"})",
         {{"title", "A"}, {"TrackNumber", "3"}, {"totaltracks", "12"}}},
        {"a number without its total keeps the number's comment",
         {{"TrackNumber", "3"}, {"Artist", "X"}, {"totaltracks", "12"}},
         R"({"track":"3"})",
         {{"TrackNumber", "3"}, {"Artist", "X"}}},
        {"a date replaces the year",
         {{"YEAR", "1999"}, {"ARTIST", "X"}},
         R"({"year":"2001"})",
         {{"ARTIST", "X"}, {"DATE", "2001"}}},
        {"a value list",
         {{"GENRE", "Pop"}},
         R"({"__values":{"genre":["Rock","Jazz"]}})",
         {{"GENRE", "Rock"}, {"GENRE", "Jazz"}}},
        {"an alias is replaced by the written key",
         {{"ALBUM ARTIST", "X"}},
         R"({"albumArtist":"Y"})",
         {{"ALBUMARTIST", "Y"}}},
    };
    for (const Row& row : rows) {
        // Each row parses its own edits and starts from a fresh list, so the order of the rows
        // does not matter.
        EXPECT_EQ(merged(list_of(row.before), row.edits).comments, row.after) << row.name;
    }
}

TEST(VorbisEdits, CustomCommentsByNameInAnyLetterCase) {
    struct Row {
        std::string name;
        std::string custom;
        std::string expected;
        std::vector<VorbisComment> after;
    };
    // Two spellings of one name stand around a field's comment, so the rows show both that the
    // spellings count as one name and that TITLE is not disturbed.
    const std::vector<VorbisComment> before = {
        {"KARAOKE_PROVIDER", "SC"}, {"TITLE", "T"}, {"karaoke_provider", "SF"}};
    // The stored values SC and SF are compared across both spellings, in order. When they match,
    // the list stays as it was, even though the edit spells the name differently; otherwise both
    // comments go and the new ones are appended.
    const std::vector<Row> rows = {
        {"an empty list removes every spelling",
         R"({"KARAOKE_PROVIDER":[]})",
         "ok",
         {{"TITLE", "T"}}},
        {"the stored values change nothing", R"({"Karaoke_Provider":["SC","SF"]})", "ok", before},
        {"new values are named as the member spells them",
         R"({"Karaoke_Provider":["ZZ"]})",
         "ok",
         {{"TITLE", "T"}, {"Karaoke_Provider", "ZZ"}}},
        {"a new name",
         R"({"MOOD_X":["calm"]})",
         "ok",
         {before[0], before[1], before[2], {"MOOD_X", "calm"}}},
        {"names equal but for case", R"({"a":[],"A":[]})", "Duplicate custom names", {}},
        {"a name that has a field",
         R"({"Title":["x"]})",
         "Invalid/reserved Vorbis custom name; use its dedicated field",
         {}},
        {"a picture key",
         R"({"coverart":["x"]})",
         "Invalid/reserved Vorbis custom name; use its dedicated field",
         {}},
        {"a rating",
         R"({"RATING:kelu":["5"]})",
         "Invalid/reserved Vorbis custom name; use its dedicated field",
         {}},
        {"a name outside the key alphabet",
         R"({"a=b":["x"]})",
         "Invalid/reserved Vorbis custom name; use its dedicated field",
         {}},
        {"surrounding spaces",
         R"({" a":["x"]})",
         "Custom names must contain 1–128 characters without surrounding spaces or control "
         "characters",
         {}},
        {"values that are no list", R"({"a":"x"})", "Values must be an array", {}},
    };
    for (const Row& row : rows) {
        VorbisCommentList list = list_of(before);
        EXPECT_EQ(outcome(apply_vorbis_custom_edits(list, json(row.custom))), row.expected)
            << row.name;
        // The list is compared only after a success, so the empty lists in the refused rows are
        // placeholders and say nothing about the list after a refusal.
        if (row.expected == "ok") {
            EXPECT_EQ(list.comments, row.after) << row.name;
        }
    }
    JsonValue many = JsonValue::object();
    // Before any name is looked at: these would all be refused.
    for (int i = 0; i < 129; ++i) many["=" + std::to_string(i)] = JsonValue::array();
    VorbisCommentList list = list_of(before);
    // 129 edits are one over the limit, and the text shows that the count is tested before the
    // names.
    EXPECT_EQ(outcome(apply_vorbis_custom_edits(list, many)),
              "At most 128 custom edits are supported");
}

TEST(VorbisEdits, PicturesAreKeptAsStoredOrMadeAnew) {
    VorbisCommentList list = list_of({{"TITLE", "T"}});
    // The second picture claims 7 for each number although its PNG is 5 by 6. That tells
    // information carried over from information read anew. Its empty key means it came from a
    // PICTURE block, not a comment.
    list.pictures = {
        stored_picture(3, test_support::png(2, 3), {2, 3, 24, 0}, "metadata_block_picture"),
        stored_picture(4, test_support::png(5, 6), {7, 7, 7, 7}, "")};
    const ItemTag tag = vorbis_item_tag(list);
    const JsonValue current = tag_artwork_entries(&tag);
    JsonValue edits = JsonValue::object();
    JsonValue added = current[1];
    added.erase("sourceIndex");  // the same picture, asked for anew
    JsonValue fresh = json(R"({"mime":"image/png","type":0,"description":"d"})");
    fresh["data"] = base64_encode(test_support::png(9, 8));
    // The array is the whole new set of pictures, in order: the second one kept, the same one
    // without its source index, and a new one. The first stored picture is not named and so goes
    // away.
    edits["__artwork"] = JsonValue::array({current[1], added, fresh});
    const VorbisCommentList after = merged(list, write_compact_json(edits));
    ASSERT_EQ(after.pictures.size(), 3u);
    EXPECT_EQ(after.pictures[0], list.pictures[1]) << "kept byte for byte";
    // The 7s come from the stored picture with equal content; reading the PNG header would have
    // given 5 by 6.
    EXPECT_EQ(after.pictures[1].info, (PictureInfo{7, 7, 7, 7}))
        << "an equal picture's information";
    // A picture made anew is stored as a comment under the standard key, even though its equal had
    // no key.
    EXPECT_EQ(after.pictures[1].stored_key, "METADATA_BLOCK_PICTURE");
    EXPECT_EQ(after.pictures[2].info, (PictureInfo{9, 8, 24, 0}))
        << "the size and colours its header states: 8-bit RGB";
    // Editing the artwork alone leaves the text comments as they were.
    EXPECT_EQ(after.comments, list.comments);
}

TEST(VorbisEdits, TheRenderedBlockReadsBackAsTheList) {
    // The values are the awkward ones: text beyond ASCII, an empty value, and "==", which is
    // written as TITLE=== and must be split at the first equals sign. The two TITLE comments have
    // to stay separate and in order.
    VorbisCommentList list = list_of({{"TITLE", "Tï"}, {"x", ""}, {"TITLE", "=="}});
    // The mixed-case key has to come back as it is spelled here, not in the standard form.
    list.pictures = {
        stored_picture(3, test_support::png(1, 1), {1, 1, 24, 0}, "Metadata_Block_Picture"),
        stored_picture(4, test_support::png(2, 2), {}, "")};
    // One byte after the last comment, as a framing bit would leave it; it must be rendered and
    // read back too.
    list.tail = "\x01";
    const auto back = parse_vorbis_comment_block(render_vorbis_comment_block(list));
    ASSERT_TRUE(back) << back.error().message;
    // A picture of a PICTURE block is not written into the comments.
    VorbisCommentList expected = list;
    // Only the last picture has an empty key, so removing it leaves the one that the block holds.
    // A change to the order of the pictures above would break this.
    expected.pictures.pop_back();
    EXPECT_EQ(*back, expected);
}

}  // namespace
}  // namespace kelu::media

// Edit plans applied to the frames of an ID3v2 tag: the frames of changed
// fields are replaced and every other frame is copied as stored.
#include "id3_frame_edits.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelu/base64.hpp"
#include "kelu/id3/frame_payloads.hpp"
#include "kelu/id3/tag.hpp"
#include "kelu/json.hpp"
#include "kelu/test_support/id3_tags.hpp"
#include "kelu/test_support/images.hpp"
#include "media_fields.hpp"

namespace kelu::media {
namespace {

using namespace std::string_literals;
using test_support::frame;

// UTF-8 in an ID3v2.4 tag, ISO-8859-1 in an ID3v2.3 one.
std::string text_frame(std::string_view id, std::string_view text, int version = 4) {
    // The encoding byte leads the frame body. The text is copied without conversion, so a caller
    // that asks for version 3 must pass ISO-8859-1 bytes.
    return frame(id, std::string(1, version == 4 ? '\x03' : '\0') + std::string(text), version);
}

// The stored APIC frame and the picture in the tag model share these bytes. They must stay equal,
// because a picture in the model that no stored frame holds makes a picture edit fail.
const std::string cover = test_support::png(2, 3);

// The frames a karaoke MP3 carries beside its fields, each of which an edit
// of the fields must leave as it is.
const std::vector<std::string> other_frames = {
    frame("TXXX", "\x03KARAOKE_PROVIDER\0SC"s),
    frame("PRIV", "org.example\0\x01\x02"s),
    frame("CHAP", test_support::chap("ch0", 0, 1000)),
    frame("CTOC", test_support::ctoc("toc", 3, {"ch0"})),
    frame("SYLT", test_support::sylt("eng", 2, 1, "", {{"la", 0}})),
    frame("COMM",
          "\x03"
          "engnote\0kept"s),
};

// The two members describe one tag and are filled by hand, so a change to the frames needs the
// same change in the items, or an edit is planned against values the frames do not hold.
struct Source {
    id3::Id3v2Tag tag;
    ItemTag items;  // what the report reads of it
};

Source karaoke_tag() {
    // The tests rely on this order: title, track, comment and catalog number at 0 to 3, then
    // other_frames, then the picture last. The encoding byte is a literal of its own where the
    // text goes on with a hex digit, since "\x03e" would be read as the one byte 0x3E.
    std::vector<std::string> frames = {text_frame("TIT2", "Tone"), text_frame("TRCK", "3/12"),
                                       frame("COMM",
                                             "\x03"
                                             "eng\0A comment"s),
                                       frame("TXXX",
                                             "\x03"
                                             "catalognumber\0CAT-1"s)};
    frames.insert(frames.end(), other_frames.begin(), other_frames.end());
    frames.push_back(frame("APIC", id3::picture_frame_payload("image/png", 3, "", cover, 4)));
    Source source{id3::parse_id3v2_tag(test_support::tag_bytes(4, frames)).value(),
                  {MediaTagKind::Id3v2,
                   {{"TrackTitle", "Tone"},
                    {"TrackNumber", "3"},
                    {"TrackTotal", "12"},
                    {"Comment", "A comment"},
                    {"CatalogNumber", "CAT-1"}},
                   {{"image/png", 3, "", cover}}}};
    return source;
}

Result<std::string> rewritten(const Source& source, std::string_view edits) {
    // A refused plan returns its error from here, so callers see planning and rewriting errors
    // through the same result.
    KELU_TRY_ASSIGN(const GenericEditPlan plan,
                    plan_generic_edits(source.items, read_json(edits).value()));
    return rewrite_id3v2_frames(source.tag, source.items, plan);
}

// The stored frames of a frame area, by id.
std::vector<std::string> frames_of(const std::string& area) {
    // The rewrite returns bare frames without a tag header, so they are put into a new ID3v2.4 tag
    // and parsed again. Comparing the raw bytes of each frame then shows a kept frame to be
    // unchanged, header included. An ID3v2.3 area has to be parsed as version 3 instead.
    const auto tag = id3::parse_id3v2_tag(test_support::tag_bytes(4, {area}));
    EXPECT_TRUE(tag) << tag.error().message;
    std::vector<std::string> frames;
    if (tag) {
        for (const id3::Id3Frame& f : tag->frames) frames.push_back(f.raw);
    }
    return frames;
}

std::vector<std::string> with(std::vector<std::string> frames,
                              const std::vector<std::string>& more) {
    // The first list is taken by value, so the caller's frames stay as they are and calls can be
    // nested.
    frames.insert(frames.end(), more.begin(), more.end());
    return frames;
}

TEST(Id3FrameEdits, OnlyTheFramesOfChangedFieldsAreReplaced) {
    const Source source = karaoke_tag();
    // These references point into source and use the places set in karaoke_tag(), so a frame
    // inserted there before the catalog number would shift them.
    const std::string& track = source.tag.frames[1].raw;
    const std::string& comment = source.tag.frames[2].raw;
    const std::string& catalog = source.tag.frames[3].raw;
    const std::string& picture = source.tag.frames.back().raw;
    const std::vector<std::string> before_others = {source.tag.frames[0].raw, track, comment,
                                                    catalog};
    struct Row {
        std::string name;
        std::string edits;
        std::vector<std::string> expected;
    };
    // Kept frames stay in their stored order and new ones go to the end, behind the picture. The
    // track 3 replaces the frame 3/12, as the total goes with it. An empty comment removes the
    // frame without a descriptor and leaves the one described as note. The catalog frame is found
    // under its lower-case descriptor and written back in capitals.
    const std::vector<Row> rows = {
        {"a title", R"({"title":"New"})",
         with(with({track, comment, catalog}, other_frames), {picture, text_frame("TIT2", "New")})},
        {"a number without its total", R"({"track":"3"})",
         with(with({source.tag.frames[0].raw, comment, catalog}, other_frames),
              {picture, text_frame("TRCK", "3")})},
        {"the plain comment, not the described one", R"({"comment":""})",
         with(with({source.tag.frames[0].raw, track, catalog}, other_frames), {picture})},
        {"a catalog number in any case", R"({"catalog":"CAT-2"})",
         with(with({source.tag.frames[0].raw, track, comment}, other_frames),
              {picture, frame("TXXX",
                              "\x03"
                              "CATALOGNUMBER\0CAT-2"s)})},
        {"the reported values change nothing", R"({"title":"Tone","track":"3/12"})",
         with(with(before_others, other_frames), {picture})},
    };
    for (const Row& row : rows) {
        const auto area = rewritten(source, row.edits);
        ASSERT_TRUE(area) << row.name << ": " << area.error().message;
        EXPECT_EQ(frames_of(*area), row.expected) << row.name;
    }
}

TEST(Id3FrameEdits, PicturesAreKeptAsStoredInTheirNewOrder) {
    const Source source = karaoke_tag();
    const JsonValue current = tag_artwork_entries(&source.items);
    JsonValue edits = JsonValue::object();
    // This record names no source and becomes a new APIC frame, while current[0] below refers to
    // the stored picture and must come back byte for byte.
    JsonValue added = read_json(R"({"mime":"image/jpeg","type":0,"description":"d"})").value();
    added["data"] = base64_encode(test_support::jpeg(3, 3));
    edits["__artwork"] = JsonValue::array({added, current[0]});
    const auto area = rewritten(source, write_compact_json(edits));
    ASSERT_TRUE(area) << area.error().message;
    const std::vector<std::string> frames = frames_of(*area);
    // One picture is added and none is lost, so there is one frame more. The new one was listed
    // first and stands second to last, before the stored one.
    ASSERT_EQ(frames.size(), source.tag.frames.size() + 1);
    EXPECT_EQ(frames.back(), source.tag.frames.back().raw);
    EXPECT_EQ(frames[frames.size() - 2].substr(0, 4), "APIC");

    Source unreadable = source;
    // One extra byte is enough to break the match between the model and the stored APIC. The edit
    // is refused even though it asks for no pictures at all, since the rewrite cannot tell which
    // frame to drop.
    unreadable.items.pictures.front().data += "x";  // no stored frame holds it
    EXPECT_EQ(rewritten(unreadable, R"({"__artwork":[]})").error().message,
              "Flagged or unreadable APIC cannot be edited");
}

TEST(Id3FrameEdits, AnId3v23DateIsAYearThatTakesItsDayAndTimeWithIt) {
    const std::vector<std::string> frames = {
        text_frame("TYER", "1999", 3), text_frame("TDAT", "0102", 3), text_frame("TIME", "1200", 3),
        text_frame("TPE1", "A", 3)};
    // The date sits in TYER, but the items name it RecordingDate, the key that an edit of the year
    // writes to.
    const Source source{
        id3::parse_id3v2_tag(test_support::tag_bytes(3, frames)).value(),
        {MediaTagKind::Id3v2, {{"RecordingDate", "1999"}, {"TrackArtist", "A"}}, {}}};
    const auto area = rewritten(source, R"({"year":"2001"})");
    ASSERT_TRUE(area) << area.error().message;
    // Parsed as version 3, since the area was made from an ID3v2.3 tag. Of four frames two remain:
    // the artist as stored, then the new TYER. TDAT and TIME are gone, as the old day and time
    // would not belong to 2001.
    const auto tag = id3::parse_id3v2_tag(test_support::tag_bytes(3, {*area})).value();
    ASSERT_EQ(tag.frames.size(), 2u);
    EXPECT_EQ(tag.frames[0].raw, frames[3]);
    EXPECT_EQ(tag.frames[1].id, "TYER");
    EXPECT_EQ(tag.fields["year"], "2001");
}

TEST(Id3FrameEdits, ANewTagHoldsOneFramePerKeyWithEveryValue) {
    // A tag holds one COMM frame per language and descriptor, whose text
    // TagLib reads up to its first NUL: the comments are its lines. A text
    // frame's NUL-separated values each read as one.
    const ItemTag start{MediaTagKind::Id3v2,
                        {{"TrackArtist", "Singer"},
                         {"Comment", "First"},
                         {"TrackArtist", "Band"},
                         {"Comment", "Second"},
                         {"Comment", "Third"}},
                        {}};
    const GenericEditPlan plan =
        plan_generic_edits(start, read_json(R"({"title":"New"})").value()).value();
    // The plan is applied to an empty tag and an empty item list, not to start, so each item in it
    // counts as changed and is written. Against start only the title would be.
    const auto area = rewrite_id3v2_frames(id3::Id3v2Tag{}, {MediaTagKind::Id3v2, {}, {}}, plan);
    ASSERT_TRUE(area) << area.error().message;
    // The NUL after the language ends an empty descriptor, and the s suffix keeps it in the
    // string.
    const auto comment = [](const std::string& text) {
        return frame("COMM", std::string(1, '\x03') + "eng\0"s + text);
    };
    // The two artists are gathered into one frame though a comment lies between them in the items,
    // and the title comes first though it was added last.
    EXPECT_EQ(frames_of(*area), (std::vector<std::string>{text_frame("TIT2", "New"),
                                                          text_frame("TPE1", "Singer\0Band"s),
                                                          comment("First\nSecond\nThird")}));
}

TEST(Id3FrameEdits, AUserTextThatCannotBeReadGuardsCatalogAndBarcode) {
    // The last argument sets a flag on the frame, so its descriptor is not read. It could be the
    // barcode or the catalog number, and writing a second frame beside it might leave two.
    const std::vector<std::string> frames = {frame("TXXX", "\x03X\0y"s, 4, 0x0001),
                                             text_frame("TIT2", "T")};
    const Source source{id3::parse_id3v2_tag(test_support::tag_bytes(4, frames)).value(),
                        {MediaTagKind::Id3v2, {{"TrackTitle", "T"}}, {}}};
    EXPECT_EQ(rewritten(source, R"({"barcode":"1"})").error().message,
              "Flagged TXXX cannot be edited");
    // A title has its own frame id and never touches TXXX, so the flagged frame does not stand in
    // its way.
    EXPECT_TRUE(rewritten(source, R"({"title":"U"})"));
}

}  // namespace
}  // namespace kelu::media

/*
 * Builds legacy ID3 tags byte by byte, has them reviewed and compares the JSON that comes back.
 * Two tests pin the whole object, for a version 2 tag and for an unsynchronised version 3 tag; the
 * others look at single members, the length cap and the errors. Reviews expected to succeed go
 * through one helper that reports a failure, while the error test calls the reviewing function
 * itself. The tests share no state, so their order is free.
 */
#include <gtest/gtest.h>

#include "kelu/id3/legacy.hpp"
#include "tag_builder.hpp"

namespace kelu::id3 {
namespace {

using namespace std::string_literals;
using test::jpeg;
using test::json;
using test::legacy_tag;
using test::png;
using test::unsynchronise;
using test::v22_frame;

LegacyReview review_of(const std::string& bytes) {
    auto review = review_legacy_tag(bytes);
    // EXPECT is needed because ASSERT returns without a value and this function has to return one.
    // The message is evaluated only on failure, so error() is not reached for a successful review.
    EXPECT_TRUE(review) << review.error().message;
    return review ? std::move(*review) : LegacyReview();
}

// The raw list shows the frames after conversion, with four-letter ids and converted sizes, while
// sourceFrameIds keeps the stored ids. XYZ has no version 3 counterpart and appears as ZXYZ.
TEST(LegacyReview, Id3v22TagInFull) {
    // A 10 byte header, frames of 12, 13, 13, 26, 51 and 7 bytes and 4 bytes of padding make the
    // audioOffset of 136. The PIC body has 45 bytes; its JPG becomes a zero-ended image/jpeg, 8
    // bytes longer, so the APIC entry says 53.
    const std::string bytes = legacy_tag(
        2, 0,
        v22_frame("TT2", "\0Title"s) + v22_frame("TP1", "\0Artist"s) +
            v22_frame("COM", "\0eng\0Hi"s) + v22_frame("TXX", "\0KARAOKE_PROVIDER\0SF"s) +
            v22_frame("PIC", "\0JPG\x03\0"s + jpeg(2, 1)) + v22_frame("XYZ", "x") + "\0\0\0\0"s);
    // The picture is a JPEG the plain view would offer for editing.
    const JsonValue expected = json(R"json({
  "chaptersVersion": 3,
  "chapters": [],
  "chaptersWritable": true,
  "chaptersLimited": false,
  "chapterRecordCount": 0,
  "chapterWarning": "",
  "lyricsVersion": 3,
  "lyrics": [],
  "lyricsWritable": true,
  "lyricsLimited": false,
  "lyricsRecordCount": 0,
  "customNameStyle": "id3",
  "reservedCustomNames": ["CATALOGNUMBER", "BARCODE"],
  "multiWritableFields": [],
  "customWritable": false,
  "customMultiple": false,
  "ok": true,
  "audioOffset": 136,
  "fields": {"title": "Title", "artist": "Artist", "album": "", "year": "", "track": "",
    "genre": "", "comment": "Hi", "albumArtist": "", "composer": "", "conductor": "",
    "lyricist": "", "publisher": "", "copyright": "", "language": "", "disc": "", "isrc": "",
    "key": "", "bpm": "", "grouping": "", "subtitle": "", "catalog": "", "barcode": ""},
  "artwork": [{"mime": "image/jpeg", "type": 3, "description": "",
    "data": "/9j/4AAQSkZJRgABAQAAAQABAAD/wAARCAABAAIDASIAAhEBAxEB", "sourceIndex": 4,
    "readOnly": true}],
  "multiple": {"title": ["Title"], "artist": ["Artist"], "album": [], "year": [], "track": [],
    "genre": [], "comment": ["Hi"], "albumArtist": [], "composer": [], "conductor": [],
    "lyricist": [], "publisher": [], "copyright": [], "language": [], "disc": [], "isrc": [],
    "key": [], "bpm": [], "grouping": [], "subtitle": [], "catalog": [], "barcode": []},
  "raw": [{"key": "TIT2", "bytes": 6, "flags": [0, 0]}, {"key": "TPE1", "bytes": 7, "flags": [0, 0]},
    {"key": "COMM", "bytes": 7, "flags": [0, 0]}, {"key": "TXXX", "bytes": 20, "flags": [0, 0]},
    {"key": "APIC", "bytes": 53, "flags": [0, 0]}, {"key": "ZXYZ", "bytes": 1, "flags": [0, 0]}],
  "custom": [{"key": "KARAOKE_PROVIDER", "value": "SF", "values": ["SF"], "readOnly": false}],
  "warnings": [],
  "writableFields": [],
  "sourceVersion": 2,
  "sourceFlags": 0,
  "normalizationNotes": ["ID3v2.2 frame identifiers/layout are converted to the target version"],
  "requiresConversion": true,
  "artworkWritable": false,
  "sourceFrameIds": ["TT2", "TP1", "COM", "TXX", "PIC", "XYZ"],
  "frameNormalization": [[], [], [], [], [], []]
})json");
    EXPECT_EQ(write_compact_json(review_of(bytes)), write_compact_json(expected));
}

// TALB carries flag 0x2000, shown as 32 in the first flag byte: its text stays out of fields and a
// warning is raised. TXXX loses its grouping byte 9 and flag 0x0020, which leaves 20 of its 21
// bytes, and its value is still read.
TEST(LegacyReview, UnsynchronisedId3v23TagInFull) {
    // The frames and padding take 139 bytes before encoding. Each of the three FF FE marks gains a
    // zero, and the 10 byte header brings the audioOffset to 152. The second mark in TPE1 opens a
    // second value, hence A and B under multiple but just A under fields.
    const std::string frames = test::frame("TIT2", "\x01\xFF\xFEH\0i\0"s, 3) +
                               test::frame("TPE1",
                                           "\x01\xFF\xFE"
                                           "A\0\0\0\xFF\xFE"
                                           "B\0"s,
                                           3) +
                               test::frame("TALB", "\0Album"s, 3, 0x2000) +
                               test::frame("APIC", "\0image/png\0\x03\0"s + png(1, 1), 3) +
                               test::frame("TXXX", "\x09\0KARAOKE_PROVIDER\0SF"s, 3, 0x0020) +
                               "\0\0"s;
    const JsonValue expected = json(R"json({
  "chaptersVersion": 3,
  "chapters": [],
  "chaptersWritable": true,
  "chaptersLimited": false,
  "chapterRecordCount": 0,
  "chapterWarning": "",
  "lyricsVersion": 3,
  "lyrics": [],
  "lyricsWritable": true,
  "lyricsLimited": false,
  "lyricsRecordCount": 0,
  "customNameStyle": "id3",
  "reservedCustomNames": ["CATALOGNUMBER", "BARCODE"],
  "multiWritableFields": [],
  "customWritable": false,
  "customMultiple": false,
  "ok": true,
  "audioOffset": 152,
  "fields": {"title": "Hi", "artist": "A", "album": "", "year": "", "track": "", "genre": "",
    "comment": "", "albumArtist": "", "composer": "", "conductor": "", "lyricist": "",
    "publisher": "", "copyright": "", "language": "", "disc": "", "isrc": "", "key": "",
    "bpm": "", "grouping": "", "subtitle": "", "catalog": "", "barcode": ""},
  "artwork": [{"mime": "image/png", "type": 3, "description": "",
    "data": "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAAA=", "sourceIndex": 3, "readOnly": true}],
  "multiple": {"title": ["Hi"], "artist": ["A", "B"], "album": [], "year": [], "track": [],
    "genre": [], "comment": [], "albumArtist": [], "composer": [], "conductor": [],
    "lyricist": [], "publisher": [], "copyright": [], "language": [], "disc": [], "isrc": [],
    "key": [], "bpm": [], "grouping": [], "subtitle": [], "catalog": [], "barcode": []},
  "raw": [{"key": "TIT2", "bytes": 7, "flags": [0, 0]}, {"key": "TPE1", "bytes": 11, "flags": [0, 0]},
    {"key": "TALB", "bytes": 6, "flags": [32, 0]}, {"key": "APIC", "bytes": 42, "flags": [0, 0]},
    {"key": "TXXX", "bytes": 20, "flags": [0, 0]}],
  "custom": [{"key": "KARAOKE_PROVIDER", "value": "SF", "values": ["SF"], "readOnly": false}],
  "warnings": ["artist: 2 values; changing this field replaces them", "TALB: flags prevent editing"],
  "writableFields": [],
  "sourceVersion": 3,
  "sourceFlags": 128,
  "normalizationNotes": ["Whole-tag unsynchronization is decoded before frame parsing"],
  "requiresConversion": true,
  "artworkWritable": false,
  "sourceFrameIds": ["TIT2", "TPE1", "TALB", "APIC", "TXXX"],
  "frameNormalization": [[], [], [], [], ["Frame 4 grouping identity 9 is removed"]]
})json");
    // The frame sizes count decoded bytes, so the whole body has to be decoded before a reader can
    // step from frame to frame.
    EXPECT_EQ(write_compact_json(review_of(legacy_tag(3, 0x80, unsynchronise(frames)))),
              write_compact_json(expected));
}

TEST(LegacyReview, EditSwitchesAreOffEvenWhereThePlainViewWouldAllowEdits) {
    // A plain version 4 tag: its own view offers every field, the value lists
    // and its custom texts for editing.
    const std::string bytes = test::tag_bytes(4, {test::frame("TPE1",
                                                              "\x03"
                                                              "A"s),
                                                  test::frame("TXXX",
                                                              "\x03"
                                                              "k\0v"s)});
    const LegacyReview review = review_of(bytes);
    EXPECT_EQ(review["writableFields"], JsonValue::array());
    EXPECT_EQ(review["multiWritableFields"], JsonValue::array());
    EXPECT_EQ(review["customWritable"], false);
    // This stays true while customWritable is false, so it must not be read as leave to edit.
    EXPECT_EQ(review["customMultiple"], true);
    EXPECT_EQ(review["sourceVersion"], 4u);
    EXPECT_EQ(review["normalizationNotes"], JsonValue::array());
    EXPECT_EQ(review["frameNormalization"], json("[[], []]"));
    // The comparisons above are about values; the stored number type is checked separately.
    EXPECT_TRUE(review["sourceVersion"].is_number_unsigned());
    EXPECT_TRUE(review["sourceFlags"].is_number_unsigned());
}

// A tag with 600 frames is still reviewed successfully: the per-frame lists are cut, the tag is
// not refused.
TEST(LegacyReview, FrameListsStopAt512) {
    std::vector<std::string> frames(600, test::frame("PRIV", "x", 3));
    const LegacyReview review = review_of(test::tag_bytes(3, frames));
    EXPECT_EQ(review["sourceFrameIds"].size(), 512u);
    EXPECT_EQ(review["frameNormalization"].size(), 512u);
    EXPECT_EQ(review["raw"].size(), 512u);
}

// None of these inputs holds a frame. The bytes starting FF FB are audio without a tag, and flag
// 0x10 announces a version 4 footer that does not follow, so the container counts as truncated.
TEST(LegacyReview, FailsWithTheNormalisationMessage) {
    for (const auto& [bytes, message] : std::vector<std::pair<std::string, std::string>>{
             {"", "Legacy review requires a leading ID3 tag"},
             {"\xFF\xFB\x90\x64"s, "Legacy review requires a leading ID3 tag"},
             {legacy_tag(4, 0x10, ""), "Truncated ID3 container"},
             {legacy_tag(2, 0x40, ""), "ID3v2.2 compression has no standardized scheme"},
         }) {
        const auto review = review_legacy_tag(bytes);
        ASSERT_FALSE(review);
        EXPECT_EQ(review.error().message, message);
    }
}

}  // namespace
}  // namespace kelu::id3

/*
 * Fixes the JSON view that rich_tag_report makes of a tag, including text decoding, read-only
 * marks, warnings and size limits. The full comparisons go through expect_view, which patches the
 * expected differences into the view of an empty tag, so a member a test doesn't list must keep
 * its empty-tag value. Tests about limits read single members of the view instead. Frames the
 * parser would refuse are pushed onto the parsed tag afterwards, which adds them to the frame list
 * but not to the tag's size. The last test leaves the view and checks which frames count as part
 * of a field.
 */
#include "kelu/id3/rich.hpp"

#include "kelu/base64.hpp"
#include "kelu/id3/tag_encoder.hpp"
#include "tag_builder.hpp"

namespace kelu::id3 {
namespace {

using namespace test;

// The view of the empty tag, which every expectation below starts from.
constexpr std::string_view empty_view =
    R"({"chaptersVersion":4,"chapters":[],"chaptersWritable":true,"chaptersLimited":false,)"
    R"("chapterRecordCount":0,"chapterWarning":"","lyricsVersion":4,"lyrics":[],)"
    R"("lyricsWritable":true,"lyricsLimited":false,"lyricsRecordCount":0,"customNameStyle":"id3",)"
    R"("reservedCustomNames":["CATALOGNUMBER","BARCODE"],)"
    R"("multiWritableFields":["title","artist","album","genre","albumArtist","composer",)"
    R"("conductor","lyricist","publisher","language","grouping","subtitle"],)"
    R"("customWritable":true,"customMultiple":true,"ok":true,"audioOffset":0,)"
    R"("fields":{"title":"","artist":"","album":"","year":"","track":"","genre":"","comment":"",)"
    R"("albumArtist":"","composer":"","conductor":"","lyricist":"","publisher":"","copyright":"",)"
    R"("language":"","disc":"","isrc":"","key":"","bpm":"","grouping":"","subtitle":"",)"
    R"("catalog":"","barcode":""},"artwork":[],)"
    R"("multiple":{"title":[],"artist":[],"album":[],"year":[],"track":[],"genre":[],"comment":[],)"
    R"("albumArtist":[],"composer":[],"conductor":[],"lyricist":[],"publisher":[],"copyright":[],)"
    R"("language":[],"disc":[],"isrc":[],"key":[],"bpm":[],"grouping":[],"subtitle":[],)"
    R"("catalog":[],"barcode":[]},"raw":[],"custom":[],"warnings":[],)"
    R"("writableFields":["title","artist","album","year","track","genre","comment","albumArtist",)"
    R"("composer","conductor","lyricist","publisher","copyright","language","disc","isrc","key",)"
    R"("bpm","grouping","subtitle","catalog","barcode"]})";

// The whole view, member order and number kinds included, against the empty
// view with the given members replaced (objects merged member by member).
void expect_view(const Id3v2Tag& tag, const std::string& changes) {
    // The patch merges objects but replaces arrays whole, so a test that expects one warning or a
    // shorter field list must write out the complete array. A null directly in an object would
    // remove that member; the null offsets of chapters survive because they lie inside an array.
    JsonValue expected = json(empty_view);
    expected.merge_patch(json(changes));
    const RichTagView view = rich_tag_report(tag);
    // Comparing the texts makes member order count, which a comparison of JSON values may ignore.
    // A failure also prints both views in full.
    EXPECT_EQ(write_compact_json(view), write_compact_json(expected));
    // Read back from its JSON text, the view is equal to itself: every number
    // is of the kind a reader gives it.
    EXPECT_TRUE(json_equal(json(write_compact_json(view)), view));
}

// Here bytes is the length of the frame body without its 10-byte header. The two flags are the
// high and low byte of the builder's flag argument: 0x0040 gives [0,64] and 0x4000 gives [64,0].
std::string raw(std::string_view id, std::size_t bytes, int status = 0, int format = 0) {
    return R"({"key":")" + std::string(id) + R"(","bytes":)" + std::to_string(bytes) +
           R"(,"flags":[)" + std::to_string(status) + "," + std::to_string(format) + "]}";
}

TEST(RichView, EmptyTag) {
    // A default tag stands for a file without one, so the audio starts at 0.
    expect_view(Id3v2Tag{}, "{}");
    // A tag without frames still has its 10-byte header, hence the offset. Version 3 offers no
    // fields or custom texts with several values.
    expect_view(tag_of(3, {}), R"({"chaptersVersion":3,"lyricsVersion":3,"multiWritableFields":[],)"
                               R"("customMultiple":false,"audioOffset":10})");
}

TEST(RichView, TextEncodingsAndValueLists) {
    // The title is Latin-1, the artist UTF-16 with a byte order mark, the album big-endian UTF-16
    // without one, and the genre UTF-8. The composer claims UTF-16 but has no mark, so it can't be
    // decoded. The lyricist ends in two zeros: one closes the text and the other separates an
    // empty second value.
    Id3v2Tag tag = tag_of(4, {
                                 frame("TIT2",
                                       "\x00"
                                       "Caf\xE9"s),
                                 frame("TPE1",
                                       "\x01\xFF\xFE"
                                       "A\0"
                                       "\0\0"
                                       "B\0"s),
                                 frame("TALB", "\x02\0X"s),
                                 frame("TCON", "\x03Rock\0Pop"s),
                                 frame("TCOM",
                                       "\x01"
                                       "A"s),
                                 frame("TPE2", "\x03Z", 4, 0x0040),
                                 frame("TEXT",
                                       "\x03"
                                       "a\0\0"s),
                             });
    // Pushed after parsing, this frame gets a raw entry of 0 bytes but leaves the audio offset
    // alone.
    tag.frames.push_back(make_id3_frame("TPE3", "", 0, 4));  // the parser refuses empty frames
    // The offset is 10 for the tag header, 7 x 10 for the frame headers and 34 for the bodies, 114
    // in all. Warnings come in field order, not frame order: TPE2 is reported before TCOM although
    // it is stored after it. The album artist, which is flagged, and the lyricist, with its empty
    // value, are missing from multiWritableFields, while the unreadable composer and the empty
    // conductor stay in it.
    expect_view(
        tag,
        R"({"multiWritableFields":["title","artist","album","genre","composer","conductor",)"
        R"("publisher","language","grouping","subtitle"],"audioOffset":114,)"
        R"("fields":{"title":"Café","artist":"A","album":"X","genre":"Rock","lyricist":"a"},)"
        R"("multiple":{"title":["Café"],"artist":["A","B"],"album":["X"],"genre":["Rock","Pop"],)"
        R"("lyricist":["a",""]},"raw":[)" +
            raw("TIT2", 5) + "," + raw("TPE1", 9) + "," + raw("TALB", 3) + "," + raw("TCON", 9) +
            "," + raw("TCOM", 2) + "," + raw("TPE2", 2, 0, 64) + "," + raw("TEXT", 4) + "," +
            raw("TPE3", 0) +
            R"(],"warnings":["artist: 2 values; changing this field replaces them",)"
            R"("genre: 2 values; changing this field replaces them","TPE2: flags prevent editing",)"
            R"("TCOM: UTF-16 ID3 text requires a BOM; preserved","TPE3: Empty text; preserved",)"
            R"("lyricist: 2 values; changing this field replaces them"]})");
}

TEST(RichView, CommentsUserTextsAndYears) {
    // The frames come in near pairs, of which one counts for a field and the other doesn't: a
    // comment with and without a description, BARCODE in both letter cases, and CATALOGNUMBER with
    // and without flags. The last frame has a byte that is not valid UTF-8 in its description.
    const Id3v2Tag tag =
        tag_of(4, {
                      frame("TDRC",
                            "\x03"
                            "2001"),
                      frame("TYER",
                            "\x03"
                            "1999"),
                      frame("COMM",
                            "\x03"
                            "eng\0Hello "s),
                      frame("COMM",
                            "\x03"
                            "engx\0other"s),
                      frame("TXXX",
                            "\x03"
                            "BARCODE\0"
                            "123"s),
                      frame("TXXX",
                            "\x03"
                            "barcode\0"
                            "456"s),
                      frame("TXXX",
                            "\x03"
                            "MOOD\0calm\0happy"s),
                      frame("TXXX",
                            "\x03"
                            " pad\0v"s),
                      frame("TXXX",
                            "\x03"
                            "EMPTY\0"s),
                      frame("TXXX",
                            "\x03"
                            "CATALOGNUMBER\0"
                            "hidden"s,
                            4, 0x4000),
                      frame("TXXX",
                            "\x03"
                            "CATALOGNUMBER\0"
                            "C-1"s),
                      frame("TXXX", "\x03\xFF\0v"s),  // does not decode: no entry, no warning
                  });
    expect_view(
        tag,
        R"({"customWritable":false,"audioOffset":)" + std::to_string(tag.size) +
            R"(,"fields":{"year":"2001","comment":"Hello","catalog":"C-1","barcode":"123"},)"
            R"("multiple":{"year":["2001","1999"],"comment":["Hello"],"catalog":["C-1"],)"
            R"("barcode":["123"]},"raw":[)" +
            raw("TDRC", 5) + "," + raw("TYER", 5) + "," + raw("COMM", 11) + "," + raw("COMM", 11) +
            "," + raw("TXXX", 12) + "," + raw("TXXX", 12) + "," + raw("TXXX", 16) + "," +
            raw("TXXX", 7) + "," + raw("TXXX", 7) + "," + raw("TXXX", 21, 64, 0) + "," +
            raw("TXXX", 18) + "," + raw("TXXX", 4) +
            R"(],"custom":[)"
            R"({"key":"BARCODE","value":"123","values":["123"],"readOnly":true},)"
            R"({"key":"barcode","value":"456","values":["456"],"readOnly":true},)"
            R"({"key":"MOOD","value":"calm\u0000happy","values":["calm","happy"],"readOnly":false},)"
            R"({"key":" pad","value":"v","values":["v"],"readOnly":true},)"
            R"({"key":"EMPTY","value":"","values":[""],"readOnly":true},)"
            R"({"key":"CATALOGNUMBER","value":"C-1","values":["C-1"],"readOnly":true}],)"
            R"("warnings":["year: 2 values; changing this field replaces them",)"
            R"("CATALOGNUMBER: flags prevent editing"]})");
}

TEST(RichView, VersionThreeTag) {
    // The text M holds two values in UTF-16, with a two-byte zero between them. Version 3 can't
    // write such a list, so this checks that it can still be read.
    const Id3v2Tag tag = tag_of(3, {
                                       frame("TPE1",
                                             "\x01\xFF\xFE"
                                             "A\0"s,
                                             3),
                                       frame("COMM",
                                             "\x00"
                                             "engx\0text"s,
                                             3),
                                       frame("TXXX",
                                             "\x01\xFF\xFE"
                                             "M\0"
                                             "\0\0"
                                             "a\0"
                                             "\0\0"
                                             "b\0"s,
                                             3),
                                       frame("TXXX",
                                             "\x00"
                                             "ONE\0x"s,
                                             3),
                                   });
    // M is read-only because of its second value, yet customWritable keeps its true from the empty
    // view, so one read-only entry doesn't lock the others. The only comment here has a
    // description, so the field stays empty and a warning says so. In the version 4 test above, a
    // plain comment stands beside such a frame and no warning appears.
    expect_view(
        tag,
        R"({"chaptersVersion":3,"lyricsVersion":3,"multiWritableFields":[],"customMultiple":false,)"
        R"("audioOffset":)" +
            std::to_string(tag.size) +
            R"(,"fields":{"artist":"A"},"multiple":{"artist":["A"]},"raw":[)" + raw("TPE1", 5) +
            "," + raw("COMM", 10) + "," + raw("TXXX", 13) + "," + raw("TXXX", 6) +
            R"(],"custom":[{"key":"M","value":"a\u0000b","values":["a","b"],"readOnly":true},)"
            R"({"key":"ONE","value":"x","values":["x"],"readOnly":false}],)"
            R"("warnings":["COMM: Unavailable comment; preserved"]})");
}

TEST(RichView, PicturesOfEachKind) {
    const std::string png_data = png(300, 200);
    const std::string jpeg_data = jpeg(640, 480);
    const std::string gif_data = "GIF89a\x01\0\x01\0\0\0\0"s;
    const std::string small_png = png(10, 10);
    // Indexes 0 to 3 can be decoded, though the GIF at 2 is not editable. From 4 on, each frame
    // fails in its own way: flags, no end to the MIME text, no type byte, a MIME byte outside
    // ASCII, no end to the description, and UTF-16 without a byte order mark.
    Id3v2Tag tag = tag_of(4, {
                                 frame("APIC",
                                       "\x00image/png\0\x03"
                                       "Cover \0"s +
                                           png_data),
                                 frame("APIC", "\x03image/jpeg\0\x00\0"s + jpeg_data),
                                 frame("APIC", "\x00image/gif\0\x00\0"s + gif_data),
                                 frame("APIC",
                                       "\x01image/png\0\x04\xFF\xFE"
                                       "B\0"
                                       "\0\0"s +
                                           small_png),
                                 frame("APIC", "\x00image/png\0\x03\0"s + small_png, 4, 0x0002),
                                 frame("APIC", "\x00image/png"s),
                                 frame("APIC", "\x00image/png\0"s),
                                 frame("APIC", "\x00\xFF\0\x03\0"s),
                                 frame("APIC",
                                       "\x00image/png\0\x03"
                                       "desc"s),
                                 frame("APIC",
                                       "\x01image/png\0\x03"
                                       "A\0"
                                       "\0\0"s +
                                           small_png),
                             });
    // Adds index 10, a picture without any bytes, past the parser.
    tag.frames.push_back(make_id3_frame("APIC", "", 0, 4));
    // An unreadable picture still gets an entry with its sourceIndex, so a client that sends the
    // list back can name the frame and keep it. The fixed description shows that none of the
    // frame's content is passed on.
    const auto placeholder = [](int index) {
        return R"({"sourceIndex":)" + std::to_string(index) +
               R"(,"readOnly":true,"mime":"","type":0,"description":"Unsupported picture frame","data":""})";
    };
    // The raw entries are computed from the frames, since the picture sizes depend on the image
    // builders.
    std::string raw_list;
    for (const Id3Frame& f : tag.frames) {
        // The comma is chosen while the list is still without the new entry, so the first one gets
        // none.
        raw_list += (raw_list.empty() ? "" : ",") +
                    raw("APIC", f.body().size(), f.status_flags, f.format_flags);
    }
    // Seven placeholders, 4 to 10, match seven warnings in the same order. "Missing text
    // terminator" therefore appears twice, once for the MIME text at 5 and once for the
    // description at 8. "Cover " is trimmed to "Cover", and the GIF keeps its data for preview
    // although it is read-only.
    expect_view(
        tag,
        R"({"audioOffset":)" + std::to_string(tag.size) + R"(,"artwork":[)" +
            R"({"mime":"image/png","type":3,"description":"Cover","data":")" +
            base64_encode(png_data) + R"(","sourceIndex":0,"readOnly":false},)" +
            R"({"mime":"image/jpeg","type":0,"description":"","data":")" +
            base64_encode(jpeg_data) + R"(","sourceIndex":1,"readOnly":false},)" +
            R"({"mime":"image/gif","type":0,"description":"","data":")" + base64_encode(gif_data) +
            R"(","sourceIndex":2,"readOnly":true},)" +
            R"({"mime":"image/png","type":4,"description":"B","data":")" +
            base64_encode(small_png) + R"(","sourceIndex":3,"readOnly":false},)" + placeholder(4) +
            "," + placeholder(5) + "," + placeholder(6) + "," + placeholder(7) + "," +
            placeholder(8) + "," + placeholder(9) + "," + placeholder(10) + R"(],"raw":[)" +
            raw_list +
            R"(],"warnings":["Flagged picture preserved without preview","Missing text terminator",)"
            R"("Missing picture type","Invalid picture MIME","Missing text terminator",)"
            R"("UTF-16 ID3 text requires a BOM","Empty picture"]})");
}

TEST(RichView, LyricsRecordsAndTheirWarnings) {
    // Two records can be edited and two can't: the third carries a format flag, and the fourth
    // counts its times in MPEG frames. In a synchronized record each text ends in a zero and is
    // followed by its time as four big-endian bytes.
    const Id3v2Tag tag = tag_of(4, {
                                       frame("USLT",
                                             "\x03"
                                             "eng\0la la"s),
                                       frame("SYLT",
                                             "\x03"
                                             "deu\x02\x01"
                                             "d\0"
                                             "eins\0"s +
                                                 be32(10) + "zwei\0"s + be32(20)),
                                       frame("USLT",
                                             "\x03"
                                             "eng"
                                             "x\0y"s,
                                             4, 0x0001),
                                       frame("SYLT",
                                             "\x03"
                                             "eng\x01\x01\0"s),
                                   });
    // The two read-only records differ in detail. The flagged one is not decoded, so it has no
    // language or text, only its kind and a reason. The one with MPEG-frame times shows its header
    // values but an empty cue list. Neither turns off lyricsWritable, and each reason is repeated
    // as a warning.
    expect_view(
        tag,
        R"({"lyrics":[)"
        R"({"kind":"plain","language":"eng","description":"","sourceIndex":0,"readOnly":false,"text":"la la"},)"
        R"({"kind":"synchronized","language":"deu","description":"d","sourceIndex":1,"readOnly":false,)"
        R"("timestampFormat":2,"contentType":1,"cues":[{"time":10,"text":"eins"},{"time":20,"text":"zwei"}]},)"
        R"({"sourceIndex":2,"kind":"plain","readOnly":true,"reason":"Flagged lyrics are preserved without decoding"},)"
        R"({"kind":"synchronized","language":"eng","description":"","sourceIndex":3,"readOnly":true,)"
        R"("timestampFormat":1,"contentType":1,"cues":[],"reason":"MPEG-frame timestamps require explicit time conversion"}],)"
        R"("lyricsRecordCount":4,"audioOffset":)" +
            std::to_string(tag.size) + R"(,"raw":[)" + raw("USLT", 10) + "," + raw("SYLT", 26) +
            "," + raw("USLT", 7, 0, 1) + "," + raw("SYLT", 7) +
            R"(],"warnings":["Lyrics: Flagged lyrics are preserved without decoding; preserved",)"
            R"("Lyrics: MPEG-frame timestamps require explicit time conversion; preserved"]})");
}

TEST(RichView, ChapterTree) {
    // A link is a sub-frame the view has no member for, so it must come back unread in
    // extraFrames.
    const std::string link = frame("WXXX", "\x03\0http://x"s);
    // The flag value 3 marks the table of contents as both top-level and ordered. Only ch2 is
    // given byte offsets, so the test covers them both set and absent.
    const Id3v2Tag tag = tag_of(
        4, {
               frame("CTOC", ctoc("toc", 3, {"ch1", "ch2"}) + frame("TIT2",
                                                                    "\x03"
                                                                    "Contents")),
               frame("CHAP", chap("ch1", 0, 1000, frame("TIT2", "\x03One"))),
               frame("CHAP", chap("ch2", 1000, 2000, frame("TIT2", "\x03Two") + link, 100, 200)),
           });
    // The title comes from the embedded TIT2 and is left out of extraFrames. The link appears
    // there with its frame header, as the base64 of the whole frame, so it can be written back as
    // it is. Offsets not given show as null and not as a number.
    expect_view(
        tag,
        R"({"chapters":[)"
        R"({"sourceIndex":0,"readOnly":false,"elementId":"toc","kind":"toc","topLevel":true,"ordered":true,)"
        R"("children":["ch1","ch2"],"title":"Contents","titlePresent":true,"extraFrames":""},)"
        R"({"sourceIndex":1,"readOnly":false,"elementId":"ch1","kind":"chapter","startTime":0,"endTime":1000,)"
        R"("startOffset":null,"endOffset":null,"title":"One","titlePresent":true,"extraFrames":""},)"
        R"({"sourceIndex":2,"readOnly":false,"elementId":"ch2","kind":"chapter","startTime":1000,"endTime":2000,)"
        R"("startOffset":100,"endOffset":200,"title":"Two","titlePresent":true,"extraFrames":")" +
            base64_encode(link) + R"("}],"chapterRecordCount":3,"audioOffset":)" +
            std::to_string(tag.size) + R"(,"raw":[)" + raw("CTOC", tag.frames[0].body().size()) +
            "," + raw("CHAP", tag.frames[1].body().size()) + "," +
            raw("CHAP", tag.frames[2].body().size()) + "]}");
}

TEST(RichView, ChapterCycleProtectsTheChapters) {
    // The tables a and b contain each other, which makes the cycle, and b also leads to a real
    // chapter. The chapter has no sub-frames, so its title must be empty with titlePresent false.
    const Id3v2Tag tag = tag_of(4, {
                                       frame("CTOC", ctoc("a", 0, {"b"})),
                                       frame("CTOC", ctoc("b", 1, {"a", "c"})),
                                       frame("CHAP", chap("c", 5, 9, "")),
                                   });
    // The records are still listed in full, and each has readOnly false, because the fault lies in
    // how they refer to each other. The lock is on the whole set: chaptersWritable is false, and
    // the reason appears in chapterWarning and, with a prefix, among the warnings. The CTOC body
    // sizes follow from the ids: 2 + 1 + 1 + 2 = 6 for a, and 2 more for the second child of b.
    expect_view(
        tag,
        R"({"chapters":[)"
        R"({"sourceIndex":0,"readOnly":false,"elementId":"a","kind":"toc","topLevel":false,"ordered":false,)"
        R"("children":["b"],"title":"","titlePresent":false,"extraFrames":""},)"
        R"({"sourceIndex":1,"readOnly":false,"elementId":"b","kind":"toc","topLevel":false,"ordered":true,)"
        R"("children":["a","c"],"title":"","titlePresent":false,"extraFrames":""},)"
        R"({"sourceIndex":2,"readOnly":false,"elementId":"c","kind":"chapter","startTime":5,"endTime":9,)"
        R"("startOffset":null,"endOffset":null,"title":"","titlePresent":false,"extraFrames":""}],)"
        R"("chaptersWritable":false,"chapterRecordCount":3,"chapterWarning":"TOC graph contains a cycle",)"
        R"("audioOffset":)" +
            std::to_string(tag.size) + R"(,"raw":[)" + raw("CTOC", 6) + "," + raw("CTOC", 8) + "," +
            raw("CHAP", 18) +
            R"(],"warnings":["Chapters protected: TOC graph contains a cycle"]})");
}

TEST(RichView, OverLimitListsAreCapped) {
    std::string artists = "\x03";
    // Writes v0 to v64, 65 values, with a zero byte before each but the first. A zero before v0
    // would add an empty value at the front.
    for (int i = 0; i < 65; ++i) artists += (i ? "\0v"s : "v"s) + std::to_string(i);
    const std::string long_value(5000, 'x');
    // The two frames reach different limits: the artist has too many values, and LONG has one
    // value that is too long beside a short one.
    const Id3v2Tag tag =
        tag_of(4, {frame("TPE1", artists), frame("TXXX", "\x03LONG\0"s + long_value + "\0short"s)});
    std::string capped = "[";
    // Builds the expected list v0 to v63, which leaves out v64.
    for (int i = 0; i < 64; ++i) capped += (i ? ",\"v" : "\"v") + std::to_string(i) + "\"";
    capped += "]";
    // Three limits meet here: 64 values in a list, 4096 characters for a value in "values", and
    // 1024 for the joined "value" of a custom text. What has been cut can't be edited without
    // loss, so artist is missing from multiWritableFields and LONG is read-only. The warning still
    // gives the true count, 65.
    expect_view(
        tag,
        R"({"multiWritableFields":["title","album","genre","albumArtist","composer","conductor",)"
        R"("lyricist","publisher","language","grouping","subtitle"],"audioOffset":)" +
            std::to_string(tag.size) + R"(,"fields":{"artist":"v0"},"multiple":{"artist":)" +
            capped + R"(},"raw":[)" + raw("TPE1", artists.size()) + "," +
            raw("TXXX", tag.frames[1].body().size()) + R"(],"custom":[{"key":"LONG","value":")" +
            std::string(1024, 'x') + R"(","values":[")" + std::string(4096, 'x') +
            R"(","short"],"readOnly":true}],)"
            R"("warnings":["artist: 65 values; changing this field replaces them"]})");
}

TEST(RichView, CapsCountCharactersNotBytes) {
    // The text has 4097 characters but 4099 bytes, since each é takes two bytes in UTF-8.
    const std::string long_value = std::string(4095, 'x') + "\u00E9\u00E9";
    const Id3v2Tag tag = tag_of(4, {frame("TIT3", "\x03" + long_value)});
    const RichTagView view = rich_tag_report(tag);
    // One é remains, which makes 4096 characters in 4097 bytes. A limit counted in bytes would cut
    // that é in half and leave invalid UTF-8.
    EXPECT_EQ(view["multiple"]["subtitle"][0], std::string(4095, 'x') + "\u00E9");
    EXPECT_EQ(view["fields"]["subtitle"], long_value);  // fields are not cut
    // The cut value takes the field out of the list of those that can be written as several
    // values. Searching the dumped text works because no other field name contains "subtitle".
    EXPECT_FALSE(view["multiWritableFields"].dump().contains("subtitle"));
}

TEST(RichView, RawSummariesCustomEntriesAndWarningsAreCapped) {
    // The 800 frames exceed three limits at once: 600 custom texts and 800 raw entries against
    // 512, and 200 flagged frames against 128 warnings.
    std::vector<std::string> frames;
    for (int i = 0; i < 600; ++i)
        frames.push_back(frame("TXXX", "\x03K" + std::to_string(i) + "\0v"s));
    for (int i = 0; i < 200; ++i) frames.push_back(frame("TPE2", "\x03x", 4, 0x0040));
    const RichTagView view = rich_tag_report(tag_of(4, frames));
    EXPECT_EQ(view["raw"].size(), 512u);
    EXPECT_EQ(view["custom"].size(), 512u);
    // Names run from K0, so K511 in the last place shows that the first 512 entries are kept, in
    // frame order.
    EXPECT_EQ(view["custom"][511]["key"], "K511");
    // An ASSERT, since the next line reads the last of these elements.
    ASSERT_EQ(view["warnings"].size(), 128u);
    EXPECT_EQ(view["warnings"][127], "TPE2: flags prevent editing");
}

TEST(RichView, LimitWarningsForChaptersAndLyrics) {
    // Both kinds of record go past their limit by a small margin in one tag, which also shows that
    // the two warnings don't replace each other.
    std::vector<std::string> frames;
    for (int i = 0; i < 513; ++i)
        frames.push_back(frame("CHAP", chap("c" + std::to_string(i), 0, 0, "")));
    // The number becomes the description, so the records differ from each other and can't be taken
    // for repeats.
    for (int i = 0; i < 65; ++i)
        frames.push_back(frame("USLT",
                               "\x03"
                               "eng" +
                                   std::to_string(i) + "\0"s));
    const RichTagView view = rich_tag_report(tag_of(4, frames));
    // The exact list shows that there is one warning for each kind, chapters first, and none for
    // single records.
    EXPECT_EQ(write_compact_json(view["warnings"]),
              R"(["Chapters protected: record limit",)"
              R"("Lyrics inspection limited to 64 records; lyrics editing disabled"])");
    // The limit is reported through chaptersLimited, so chapterWarning, which holds faults such as
    // a cycle, stays empty.
    EXPECT_EQ(view["chapterWarning"], "");
    EXPECT_EQ(view["chaptersLimited"], true);
    // The counts give what the tag holds, not what was inspected: 513 and 65, both past their
    // limits.
    EXPECT_EQ(view["chapterRecordCount"], 513u);
    EXPECT_EQ(view["lyricsWritable"], false);
    EXPECT_EQ(view["lyricsRecordCount"], 65u);
}

TEST(RichView, FieldMembership) {
    // For a user text the frame id says too little, since many fields and custom names share TXXX.
    // Its description must decide.
    const Id3Frame barcode = make_id3_frame("TXXX",
                                            "\x03"
                                            "BARCODE\0"
                                            "1"s,
                                            0, 4);
    // The third argument is the description to look for when the frame is a user text, and a frame
    // id in the calls further down.
    EXPECT_TRUE(frame_matches_field(barcode, "barcode", "BARCODE"));
    EXPECT_FALSE(frame_matches_field(barcode, "catalog", "CATALOGNUMBER"));
    // Letter case counts: this frame is a custom text of its own, and an edit of the barcode must
    // leave it in place.
    EXPECT_FALSE(frame_matches_field(make_id3_frame("TXXX",
                                                    "\x03"
                                                    "barcode\0"
                                                    "1"s,
                                                    0, 4),
                                     "barcode", "BARCODE"));
    // TYER belongs to the year although the id passed is TDRC. That lets an edit of the year find
    // the date frames of both versions.
    EXPECT_TRUE(frame_matches_field(make_id3_frame("TYER",
                                                   "\x03"
                                                   "1",
                                                   0, 4),
                                    "year", "TDRC"));
    // The exception holds for the year alone, so TYER doesn't match just any field.
    EXPECT_FALSE(frame_matches_field(make_id3_frame("TYER",
                                                    "\x03"
                                                    "1",
                                                    0, 4),
                                     "track", "TRCK"));
    // The body "x" is too short for a comment, yet the frame matches, so for COMM the id is enough
    // here and a frame that can't be decoded is not overlooked.
    EXPECT_TRUE(frame_matches_field(make_id3_frame("COMM", "x", 0, 4), "comment", "COMM"));
}

}  // namespace
}  // namespace kelu::id3

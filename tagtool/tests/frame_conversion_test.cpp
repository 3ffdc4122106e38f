// What one frame becomes in the target version: one row per rule, with the
// exact payloads written or the reason text.
#include "kelu/tagtool/frame_conversion.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "kelu/id3/tag.hpp"
#include "kelu/id3/tag_encoder.hpp"
#include "kelu/tagtool/structured_frames.hpp"

namespace kelu::tagtool {
namespace {

using namespace std::literals;

// One conversion and what must come of it. Flags come last with a default, so rows for unflagged
// frames can leave them out.
struct Row {
    std::string id;
    // The payload after the frame header, starting with the encoding byte where the frame type has
    // one.
    std::string body;
    int source;
    TargetFormat target;
    // The decision passed in for this frame. A decision that doesn't fit the frame may change
    // nothing, as Reduce on a plain TIT2 shows.
    Decision word;
    std::string result;  // "ID=payload;" for each frame written, or the reason
    // The high byte holds the status flags and the low byte the format flags, so 0x4000 and 0x0040
    // test different halves.
    std::uint16_t flags = 0;
};

// Each target pairs a version with the ID3 encoding byte for rewritten text: 0 is Latin-1, 1 is
// UTF-16 with a byte-order mark and 3 is UTF-8. There is no v2.3 target with 3, since UTF-8 came
// with v2.4.
constexpr TargetFormat v3_utf16{3, 1};
constexpr TargetFormat v3_latin1{3, 0};
constexpr TargetFormat v4_utf8{4, 3};
constexpr TargetFormat v4_utf16{4, 1};
constexpr TargetFormat v4_latin1{4, 0};
// Auto means that nothing was chosen, so the row shows either the conversion done without asking
// or the reason it is refused.
constexpr Decision any = Decision::Auto;

// Flattens either outcome into one string, so that a single comparison covers success and refusal.
// Frames are joined in the order returned, which makes that order part of the test: one TDRC must
// give TYER, then TDAT, then TIME.
std::string decided(const Row& row) {
    const id3::Id3Frame frame =
        id3::make_id3_frame(row.id, row.body, row.flags, static_cast<std::uint8_t>(row.source));
    // The source version is given again beside the frame because it decides which ids are native:
    // TYER is refused from v2.4 and TDRC from v2.3.
    const auto frames =
        decide_frame_conversion(frame, static_cast<std::uint8_t>(row.source), row.target, row.word);
    if (!frames) return frames.error().message;
    std::string out;
    for (const ConvertedFrame& converted : *frames)
        out += converted.id + "=" + converted.payload + ";";
    return out;
}

// Runs every row even after a mismatch, since EXPECT_EQ doesn't stop the test.
void expect_rows(std::span<const Row> rows) {
    for (const Row& row : rows) {
        // The trace gives the id, both versions and the decision. Rows that differ just in payload
        // or target encoding share a trace and are told apart by the compared strings.
        SCOPED_TRACE(row.id + " from v2." + std::to_string(row.source) + " to v2." +
                     std::to_string(row.target.version) + " " +
                     std::string(decision_word(row.word)));
        EXPECT_EQ(decided(row), row.result);
    }
}

TEST(FrameConversion, FlaggedOpaqueAndUnrepresentableFrames) {
    // Any set flag blocks automatic conversion. The rows show that First doesn't lift this, and
    // that even PRIV, which is otherwise copied as it is, must wait.
    const std::string flags = "Frame flags require an explicit archive or discard decision";
    const std::string none = "Frame has no supported representation in the target version";
    // Unflagged PRIV, POPM and WOAR payloads pass byte for byte, so the 0xFF in PRIV survives a
    // Latin-1 target. An id must suit both versions: TDAT is rewritten from v2.3 to v2.3 but has
    // no form of its own in v2.4. An empty text frame is refused because it lacks even the
    // encoding byte.
    const Row rows[] = {
        {"TIT2", "\x03Song", 4, v3_utf16, any, flags, 0x4000},
        {"TIT2", "\x03Song", 4, v4_utf8, Decision::First, flags, 0x0040},
        {"PRIV", "x\0y"s, 3, v4_utf8, any, flags, 0x0020},
        {"POPM", "me\0\x80\0"s, 3, v4_utf8, any, "POPM=me\0\x80\0;"s},
        {"PRIV", "owner\0\xFF"s, 4, v3_latin1, any, "PRIV=owner\0\xFF;"s},
        {"WOAR", "http://x", 4, v3_utf16, any, "WOAR=http://x;"},
        {"RVA2", "\x00\x01"s, 4, v4_utf8, any, none},
        {"CHAP", "c1\0"s, 4, v4_utf8, any, none},
        {"CTOC", "t\0\x03\x00"s, 3, v4_utf8, any, none},
        {"TDAT",
         "\x00"
         "0703"s,
         3, v4_utf8, any, none},
        {"TDAT",
         "\x00"
         "0703"s,
         3, v3_utf16, any,
         "TDAT=\x01\xFF\xFE"
         "0\x00"
         "7\x00"
         "0\x00"
         "3\x00;"s},
        {"TYER",
         "\x03"
         "1999"s,
         4, v4_utf8, any, none},
        {"TDRC",
         "\x00"
         "1999"s,
         3, v3_utf16, any, none},
        {"TXYZ", "\x00x"s, 4, v4_utf8, any, none},
        {"WFED", "http://x", 4, v4_utf8, any, none},
        {"TIT2", "", 4, v4_utf8, any, "Missing encoding"},
    };
    expect_rows(rows);
}

// Re-encoding is strict. The UTF-8 bytes C3 A9 become E9 in Latin-1, but the euro sign has no
// Latin-1 form and is refused, even under First. Two UTF-16 values in one text frame share a
// single byte-order mark.
TEST(FrameConversion, TextFramesAcrossVersions) {
    // In v2.3 a slash in TPE1 or TCOM may separate names or belong to one, so moving to v2.4 needs
    // a choice. Split keeps empty parts: "A//B/" becomes A, empty, B, empty. Literal keeps the
    // text whole. TPE2 isn't treated as ambiguous, and going from v2.3 to v2.3 raises no question.
    const std::string credits =
        "Legacy slash-separated credits are ambiguous; choose literal text or separate entries";
    // Going down to v2.3, TPE1 values are joined with slashes only when the result can be read
    // back. A and B give "A/B", but "A/B" and C are refused, since "A/B/C" would look like three
    // names. TIT2 values are not joined at all. First keeps the first value whole, slash included.
    const std::string ordered = "ID3v2.3 cannot represent this ordered value list";
    // TYER becomes TDRC and TORY becomes TDOR only for one value of exactly four digits, so "99",
    // "1999/2000" and a list of two years all stop here.
    const std::string year = "Legacy year is not a single four-digit year";
    // A v2.4 timestamp is spread over three v2.3 frames: 2020-05-17T13:45 gives TYER 2020, TDAT
    // 1705 (day, then month) and TIME 1345. Seconds have no place there, so they need Reduce.
    // Under Reduce the impossible date 2020-02-30 keeps just its year, while "20x0" still fails
    // because no year can be read. Encoding bytes stand in literals of their own, since a hex
    // escape would swallow the digits after it: "\x032020" would not compile.
    const Row rows[] = {
        // Years and timestamps.
        {"TYER",
         "\x00"
         "1999"s,
         3, v4_utf8, any,
         "TDRC=\x03"
         "1999;"},
        {"TYER",
         "\x00"
         "99"s,
         3, v4_utf8, any, year},
        {"TYER",
         "\x00"
         "1999/2000"s,
         3, v4_utf8, any, year},
        {"TORY",
         "\x00"
         "1999\x00"
         "2000"s,
         3, v4_utf8, any, year},
        {"TORY",
         "\x00"
         "1999"s,
         3, v4_latin1, any,
         "TDOR=\x00"
         "1999;"s},
        {"TDRC",
         "\x03"
         "2020-05-17T13:45"s,
         4, v3_latin1, any,
         "TYER=\x00"
         "2020;TDAT=\x00"
         "1705;TIME=\x00"
         "1345;"s},
        {"TDRC",
         "\x03"
         "2020-05-17T13:45:30"s,
         4, v3_latin1, any, "ID3v2.3 cannot retain this timestamp's complete precision"},
        {"TDRC",
         "\x03"
         "2020-05-17T13:45:30"s,
         4, v3_latin1, Decision::Reduce,
         "TYER=\x00"
         "2020;TDAT=\x00"
         "1705;TIME=\x00"
         "1345;"s},
        {"TDRC",
         "\x03"
         "2020-02-30"s,
         4, v3_latin1, Decision::Reduce,
         "TYER=\x00"
         "2020;"s},
        {"TDRC",
         "\x03"
         "2020\x00"
         "2021"s,
         4, v3_latin1, any,
         "Multiple recording timestamps require an archive or first-value decision"},
        {"TDRC",
         "\x03"
         "2020\x00"
         "2021"s,
         4, v3_latin1, Decision::First,
         "TYER=\x00"
         "2020;"s},
        {"TDRC",
         "\x03"
         "20x0"s,
         4, v3_latin1, Decision::Reduce, "Invalid recording timestamp"},
        {"TDRC",
         "\x03"
         "2020"s,
         4, v4_latin1, any,
         "TDRC=\x00"
         "2020;"s},
        {"TDOR",
         "\x03"
         "1999-06"s,
         4, v3_latin1, any, "ID3v2.3 retains only the original release year"},
        {"TDOR",
         "\x03"
         "1999-06"s,
         4, v3_latin1, Decision::Reduce,
         "TORY=\x00"
         "1999;"s},
        {"TDOR",
         "\x03"
         "1999"s,
         4, v3_latin1, any,
         "TORY=\x00"
         "1999;"s},
        {"TDOR",
         "\x03"
         "99-06"s,
         4, v3_latin1, Decision::Reduce, "ID3v2.3 retains only the original release year"},
        // Slash credits and value lists.
        {"TPE1",
         "\x00"
         "A/B"s,
         3, v4_utf8, any, credits},
        {"TPE1",
         "\x00"
         "A/B"s,
         3, v4_utf8, Decision::Split,
         "TPE1=\x03"
         "A\x00"
         "B;"s},
        {"TCOM",
         "\x00"
         "A//B/"s,
         3, v4_utf8, Decision::Split,
         "TCOM=\x03"
         "A\x00\x00"
         "B\x00;"s},
        {"TPE1",
         "\x00"
         "A/B"s,
         3, v4_utf8, Decision::Literal,
         "TPE1=\x03"
         "A/B;"s},
        {"TPE2",
         "\x00"
         "A/B"s,
         3, v4_utf8, any,
         "TPE2=\x03"
         "A/B;"s},
        {"TPE1",
         "\x00"
         "A/B"s,
         3, v3_latin1, any,
         "TPE1=\x00"
         "A/B;"s},
        {"TPE1",
         "\x03"
         "A\x00"
         "B"s,
         4, v3_latin1, any,
         "TPE1=\x00"
         "A/B;"s},
        {"TPE1",
         "\x03"
         "A/B\x00"
         "C"s,
         4, v3_latin1, any, ordered},
        {"TPE1",
         "\x03"
         "A/B\x00"
         "C"s,
         4, v3_latin1, Decision::First,
         "TPE1=\x00"
         "A/B;"s},
        {"TIT2", "\x03X\x00Y"s, 4, v3_latin1, any, ordered},
        {"TIT2", "\x03X\x00Y"s, 4, v3_latin1, Decision::First, "TIT2=\x00X;"s},
        {"TIT2", "\x03X\x00Y"s, 4, v4_latin1, any, "TIT2=\x00X\x00Y;"s},
        {"TIT2",
         "\x01\xFF\xFE"
         "A\x00\x00\x00"
         "B\x00"s,
         4, v4_utf16, any,
         "TIT2=\x01\xFF\xFE"
         "A\x00\x00\x00"
         "B\x00;"s},
        {"TIT2",
         "\x02\x00"
         "A\x00\x00\x00"
         "B"s,
         3, v3_utf16, any, "ID3v2.3 cannot represent this ordered value list"},
        {"TIT2",
         "\x03"
         "Caf\xC3\xA9"s,
         4, v3_latin1, any,
         "TIT2=\x00"
         "Caf\xE9;"s},
        {"TIT2", "\x03\xE2\x82\xAC"s, 4, v3_latin1, any, "Text is not representable in Latin-1"},
        {"TIT2", "\x03\xE2\x82\xAC"s, 4, v4_latin1, Decision::First,
         "Text is not representable in Latin-1"},
        {"TIT2", "\x03\xFF"s, 4, v4_utf8, any, "Invalid UTF-8 ID3 text"},
        {"TIT2", "\x07x"s, 4, v4_utf8, any, "Unsupported ID3 text encoding"},
        {"TIT2", "\x03Song", 4, v4_utf8, Decision::Reduce, "TIT2=\x03Song;"},
    };
    expect_rows(rows);
}

TEST(FrameConversion, GenresUserTextsAndCredits) {
    // An opening bracket that never closes can't be read as a reference. Literal settles it for
    // v2.4, where brackets are plain text, but not for v2.3, where the same text would stay
    // ambiguous.
    const std::string ambiguous = "Ambiguous legacy genre reference";
    // In v2.3 one string holds references and then one free text. So 17 and Rock fit as
    // "(17)Rock", but Rock and Pop don't fit together.
    const std::string genres = "ID3v2.3 cannot retain multiple free-form genres in this order";
    // A text that starts with a bracket gets a second one in v2.3, so "(Live)" becomes "((Live)"
    // and isn't read as a reference. In UTF-16 a TXXX frame has one byte-order mark for the
    // description and one for the value list. Letters such as a and D appear as \x61 and \x44
    // there because they are hex digits and would join the escape before them. Credits must be
    // role and name pairs: three entries are refused, but a closing terminator after a full pair
    // is accepted and dropped.
    const Row rows[] = {
        {"TCON", "\x00(17)Rock"s, 3, v4_utf8, any,
         "TCON=\x03"
         "17\x00Rock;"s},
        {"TCON", "\x00(17)"s, 3, v4_utf8, Decision::Literal, "TCON=\x03(17);"},
        {"TCON", "\x00(17"s, 3, v4_utf8, any, ambiguous},
        {"TCON", "\x00(17"s, 3, v4_utf8, Decision::Literal, "TCON=\x03(17;"},
        {"TCON", "\x00(17"s, 3, v3_latin1, Decision::Literal, ambiguous},
        {"TCON", "\x00(17)Rock"s, 3, v3_latin1, any, "TCON=\x00(17)Rock;"s},
        {"TCON", "\x03Rock\x00Pop"s, 4, v3_latin1, any, genres},
        {"TCON", "\x03Rock\x00Pop"s, 4, v3_latin1, Decision::First, "TCON=\x00Rock;"s},
        {"TCON",
         "\x03"
         "17\x00Rock"s,
         4, v3_latin1, any, "TCON=\x00(17)Rock;"s},
        {"TCON", "\x03(Live)"s, 4, v3_latin1, any, "TCON=\x00((Live);"s},
        {"TXXX", "\x03MOOD\x00sad\x00happy"s, 4, v3_latin1, any,
         "ID3v2.3 custom text supports only one value"},
        {"TXXX", "\x03MOOD\x00sad\x00happy"s, 4, v3_latin1, Decision::First,
         "TXXX=\x00MOOD\x00sad;"s},
        {"TXXX", "\x03MOOD\x00sad\x00happy"s, 4, v4_utf16, any,
         "TXXX=\x01\xFF\xFEM\x00O\x00O\x00\x44\x00\x00\x00\xFF\xFEs\x00\x61\x00\x64\x00\x00\x00h"
         "\x00\x61\x00p\x00p\x00y\x00;"s},
        {"TXXX",
         "\x01\xFF\xFE"
         "D\x00\x00\x00"
         "v\x00"s,
         3, v4_utf8, any,
         "TXXX=\x03"
         "D\x00v;"s},
        {"TXXX", "\x03MOOD"s, 4, v4_utf8, any, "Missing text terminator"},
        {"TXXX", "", 4, v4_utf8, any, "Missing encoding"},
        {"TMCL",
         "\x03guitar\x00"
         "A"s,
         4, v3_latin1, any, "Musician credits have no distinct ID3v2.3 frame"},
        {"TMCL",
         "\x03guitar\x00"
         "A"s,
         4, v4_latin1, any,
         "TMCL=\x00guitar\x00"
         "A;"s},
        {"IPLS",
         "\x00mix\x00"
         "A"s,
         4, v4_utf8, any, "Credit frame is not native to the source version"},
        {"TIPL",
         "\x00mix\x00"
         "A"s,
         3, v4_utf8, any, "Credit frame is not native to the source version"},
        {"IPLS",
         "\x00mix\x00"
         "A\x00"
         "B"s,
         3, v4_utf8, any, "Involved-person entries must be role/name pairs"},
        {"IPLS",
         "\x00mix\x00"
         "A\x00"s,
         3, v4_utf8, any,
         "TIPL=\x03mix\x00"
         "A;"s},
        {"TIPL",
         "\x03mix\x00"
         "A"s,
         4, v3_latin1, any,
         "IPLS=\x00mix\x00"
         "A;"s},
        {"IPLS",
         "\x00mix\x00"
         "A"s,
         3, v3_latin1, any,
         "IPLS=\x00mix\x00"
         "A;"s},
        {"IPLS", "", 3, v3_latin1, any, "Missing encoding"},
    };
    expect_rows(rows);
}

// Calls the payload rebuild directly, past the flag and version checks, to reach each layout's own
// errors. The id selects the layout and the encoding is the byte wanted in the result.
std::string structured(std::string_view id, std::string_view payload, std::uint8_t encoding) {
    const auto converted = convert_structured_payload(id, payload, encoding);
    return converted ? *converted : converted.error().message;
}

TEST(FrameConversion, StructuredFramesKeepEveryPartButTheirTexts) {
    // Only the description has a byte-order mark. The text "t" after the terminator has none and
    // must still be read as little-endian.
    const std::string utf16_desc =
        "\x01"
        "eng\xFF\xFE"
        "d\x00\x00\x00"
        "t\x00"s;
    // The encoding byte changes and the texts it governs are rewritten, while the rest is copied:
    // language codes, MIME types, prices, dates, links, picture and object data, and the four-byte
    // times in SYLT. Those parts must be stepped over at their exact length, so the short rows end
    // inside or just before one and name it in the error. An empty description in UTF-16 still
    // gets its mark, giving FF FE 00 00.
    const struct {
        // The rows use nine different ids, the same number that the last test expects in
        // structured_frame_ids.
        std::string id;
        std::string payload;
        std::uint8_t encoding;
        std::string result;
    } cases[] = {
        {"COMM", utf16_desc, 3,
         "\x03"
         "engd\x00t"s},
        {"COMM", utf16_desc, 0,
         "\x00"
         "engd\x00t"s},
        {"USLT",
         "\x03"
         "eng\x00la \xC3\xA9"s,
         1,
         "\x01"
         "eng\xFF\xFE\x00\x00\xFF\xFEl\x00\x61\x00 \x00\xE9\x00"s},
        {"COMM",
         "\x03"
         "en"s,
         3, "Truncated language text"},
        {"COMM",
         "\x03"
         "eng"s,
         3, "Missing text terminator"},
        {"COMM", "", 3, "Missing encoding"},
        {"COMM",
         "\x03"
         "eng\x00\xFF"s,
         3, "Invalid UTF-8 ID3 text"},
        {"USER",
         "\x00"
         "engTerms \xE9"s,
         3,
         "\x03"
         "engTerms \xC3\xA9"s},
        {"USER",
         "\x00"
         "e"s,
         3, "Truncated language text"},
        {"APIC",
         "\x00image/png\x00\x03"
         "cover\x00\x89PNG"s,
         1,
         "\x01image/png\x00\x03\xFF\xFE"
         "c\x00o\x00v\x00\x65\x00r\x00\x00\x00\x89PNG"s},
        {"APIC", "\x01image/png\x00"s, 3, "Missing picture type"},
        {"APIC", "\x01image/png"s, 3, "Missing text terminator"},
        {"WXXX", "\x00home\x00http://x"s, 3, "\x03home\x00http://x"s},
        {"GEOB",
         "\x01text/plain\x00\xFF\xFE"
         "f\x00\x00\x00"
         "d\x00\x00\x00"
         "DATA"s,
         3,
         "\x03text/plain\x00"
         "f\x00"
         "d\x00"
         "DATA"s},
        {"SYLT",
         "\x00"
         "eng\x02\x01"
         "d\x00"
         "one\x00\x00\x00\x00\x01two\x00\x00\x00\x00\x02"s,
         3,
         "\x03"
         "eng\x02\x01"
         "d\x00"
         "one\x00\x00\x00\x00\x01two\x00\x00\x00\x00\x02"s},
        {"SYLT",
         "\x00"
         "eng\x02"s,
         3, "Truncated synchronized lyrics"},
        {"SYLT",
         "\x00"
         "eng\x02\x01"
         "d\x00"
         "one\x00\x00\x00\x00"s,
         3, "Truncated lyrics timestamp"},
        {"SYLT",
         "\x00"
         "eng\x02\x01"
         "d\x00"
         "one"s,
         3, "Missing text terminator"},
        {"OWNE",
         "\x00USD9\x00"
         "20240101Shop \xE9"s,
         3,
         "\x03USD9\x00"
         "20240101Shop \xC3\xA9"s},
        {"OWNE",
         "\x00USD9\x00"
         "2024"s,
         3, "Truncated ownership date"},
        {"COMR",
         "\x00USD9\x00"
         "20241231http://x\x00\x02Seller\x00"
         "Desc\x00image/png\x00LOGO"s,
         3,
         "\x03USD9\x00"
         "20241231http://x\x00\x02Seller\x00"
         "Desc\x00image/png\x00LOGO"s},
        {"COMR",
         "\x00USD9\x00"
         "2024"s,
         3, "Truncated commercial date"},
        {"COMR",
         "\x00USD9\x00"
         "20241231http://x\x00"s,
         3, "Missing receipt type"},
        {"COMR",
         "\x00USD9\x00"
         "20241231http://x\x00\x02Seller"s,
         3, "Missing text terminator"},
    };
    for (const auto& c : cases) {
        // An id has several rows, so the expected result is added to the trace to tell them apart.
        SCOPED_TRACE(c.id + " " + c.result);
        EXPECT_EQ(structured(c.id, c.payload, c.encoding), c.result);
    }
    // The decision goes through the same rebuild, under the frame's own id.
    EXPECT_EQ(decided({"COMM", utf16_desc, 3, v4_utf8, any, ""}),
              "COMM=\x03"
              "engd\x00t;"s);
}

// 200 is above 127, where the two size formats part. Version 2.3 stores it plainly as C8. Version
// 2.4 uses seven bits per byte, so 200 = 1 * 128 + 72 is stored as 01 48. A shorter payload would
// look the same in both.
TEST(FrameConversion, ConvertedFramesAndTagsAsStored) {
    const std::string payload(200, 'x');
    // The status byte comes first, as the frame header stores it.
    EXPECT_EQ(encode_converted_frame("TIT2", "x", 0x4001, 4), "TIT2\x00\x00\x00\x01\x40\x01x"s);
    EXPECT_EQ(encode_converted_frame("TIT2", payload, 0x8020, 3),
              "TIT2\x00\x00\x00\xC8\x80\x20"s + payload);
    EXPECT_EQ(encode_converted_frame("TIT2", payload, 0, 4),
              "TIT2\x00\x00\x01\x48\x00\x00"s + payload);
    // Writes a frame and parses it back, so writer and parser must agree on which half of 0x4001
    // is status and which is format.
    const id3::Id3v2Tag flagged =
        id3::parse_id3v2_tag(
            encode_converted_tag(4, encode_converted_frame("TIT3", "\x03x", 0x4001, 4)).value())
            .value();
    EXPECT_EQ(flagged.frames.at(0).status_flags, 0x40);
    EXPECT_EQ(flagged.frames.at(0).format_flags, 0x01);

    // No frames is not an error: the result is a header with size zero.
    EXPECT_EQ(encode_converted_tag(3, "").value(), "ID3\x03\x00\x00\x00\x00\x00\x00"s);
    // The limit applies to the frame area without the ten-byte header. The size bytes 08 00 00 00
    // carry seven bits each, so they mean 8 * 128^3 = 16777216, which is 16 MiB. Zeros are enough
    // here, as the writer wraps the area without needing frames in it.
    const std::string area(id3::max_tag_size, '\0');
    const auto largest = encode_converted_tag(4, area);
    // The lines below dereference the result, so the test has to stop here on failure.
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->substr(0, 10), "ID3\x04\x00\x00\x08\x00\x00\x00"s);
    EXPECT_EQ(largest->size(), area.size() + 10);
    // One byte more must be refused, which fixes the limit exactly.
    EXPECT_EQ(encode_converted_tag(4, area + "x").error().message,
              "Converted ID3 tag exceeds 16 MiB");
}

TEST(FrameConversion, FrameListsAndDecisionWords) {
    // Counts entries as spaces plus one, which holds for a list with single spaces between ids and
    // none at the ends.
    const auto words = [](std::string_view list) {
        return std::count(list.begin(), list.end(), ' ') + 1;
    };
    // These counts must be updated whenever an id is added or removed, so a list can't change
    // length unnoticed.
    EXPECT_EQ(words(opaque_frame_ids), 14);
    EXPECT_EQ(words(url_frame_ids), 8);
    EXPECT_EQ(words(structured_frame_ids), 9);
    EXPECT_EQ(words(v23_text_frame_ids), 38);
    EXPECT_EQ(words(v24_text_frame_ids), 45);
    EXPECT_EQ(words(slash_credit_ids), 5);
    EXPECT_TRUE(id_in_frame_list(opaque_frame_ids, "AENC"));
    EXPECT_TRUE(id_in_frame_list(opaque_frame_ids, "UFID"));
    // Lookup has to match a whole entry. A plain substring search would accept "UFI" inside UFID
    // and would also find the empty string.
    EXPECT_FALSE(id_in_frame_list(opaque_frame_ids, "UFI"));
    EXPECT_FALSE(id_in_frame_list(opaque_frame_ids, "AENC ENCR"));
    EXPECT_FALSE(id_in_frame_list(opaque_frame_ids, ""));

    // The six words a plan may use must map to a decision and back to the same word, because
    // reports print the word again.
    for (const std::string_view word : {"drop", "archive", "first", "literal", "split", "reduce"}) {
        const auto decision = plan_decision(word);
        ASSERT_TRUE(decision) << word;
        EXPECT_EQ(decision_word(*decision), word);
    }
    // Auto and Merge exist as decisions, but a plan can't ask for them. Matching is exact, so a
    // capital letter or a trailing space is refused as well.
    for (const std::string_view word : {"auto", "merge", "Drop", "drop ", ""})
        EXPECT_FALSE(plan_decision(word)) << word;
    // Both still need a word for output; the report shows "auto" for frames without a choice.
    EXPECT_EQ(decision_word(Decision::Auto), "auto");
    EXPECT_EQ(decision_word(Decision::Merge), "merge");
}

}  // namespace
}  // namespace kelu::tagtool

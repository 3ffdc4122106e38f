// The text encoders, the timestamp frames and their date checks, and the
// genre notation of ID3v2.3, one row per fact.
#include "kelu/tagtool/text_conversion.hpp"

#include <gtest/gtest.h>

#include "kelu/id3/tag_encoder.hpp"

namespace kelu::tagtool {
namespace {

using namespace std::literals;

// Checks the conversion functions one input at a time: texts into tag encodings, timestamps into
// version 2.3 frames, genre notation in both directions, value lists, and the lookup of a single
// text frame. Where a function can fail, small helpers or a conditional turn its value or its
// error message into one string, so a table needs a single expected column for both. The tests
// share no state, so rows can be added or moved freely.
template <class T>
std::string outcome(const Result<T>& result) {
    return result ? "ok" : result.error().message;
}

TEST(TextConversion, EncodesTextsInEachTargetEncoding) {
    // Encoding 1 is written as FF FE and then little-endian units, and the mark is there even for
    // an empty text. U+1F600 lies above FFFF and becomes the pair D83D DE00, stored as 3D D8 00
    // DE. A zero inside the text is kept and does not end it.
    const struct {
        std::uint8_t encoding;
        std::string text;
        std::string bytes;  // or the error
    } cases[] = {
        {0, "\u00e9", "\xE9"},
        {0, "caf\u00e9", "caf\xE9"},
        {0, "\u20ac", "Text is not representable in Latin-1"},
        {0, "a\0b"s, "a\0b"s},
        {1, "A", "\xFF\xFE\x41\x00"s},
        {1, "", "\xFF\xFE"},
        {1, "\U0001F600", "\xFF\xFE\x3D\xD8\x00\xDE"s},
        {1, "a\0b"s, "\xFF\xFE\x61\x00\x00\x00\x62\x00"s},
        {3, "Hi \u20ac", "Hi \u20ac"},
        {3, "a\0b"s, "a\0b"s},
        {2, "A", "Invalid encoding"},
        {4, "A", "Invalid encoding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.encoding));
        const auto encoded = encode_text_for_encoding(c.encoding, c.text);
        EXPECT_EQ(encoded ? *encoded : encoded.error().message, c.bytes);
    }
    // encode_frame_text adds a terminator as wide as the encoding's unit: two zero bytes in
    // encoding 1, one in 0 and 3.
    EXPECT_EQ(encode_frame_text(1, "A").value(), "\xFF\xFE\x41\x00\x00\x00"s);
    EXPECT_EQ(encode_frame_text(0, "A").value(), "A\0"s);
    EXPECT_EQ(encode_frame_text(3, "").value(), "\0"s);
    EXPECT_EQ(outcome(encode_frame_text(0, "\u0100")), "Text is not representable in Latin-1");
    // The second number in the braces is the encoding, which becomes the first byte of the
    // payload; no terminator follows the text.
    EXPECT_EQ(reencode_payload_text({4, 3}, "Hi").value(), "\x03Hi");
    EXPECT_EQ(reencode_payload_text({3, 1}, "").value(), "\x01\xFF\xFE");
    EXPECT_EQ(reencode_payload_text({3, 0}, "\u00ff").value(), "\x00\xFF"s);
}

TEST(TextConversion, DatesAndTimesOfTheTimestampFrames) {
    // The date is day then month, so 2902 is 29 February: valid in 2000 and 2024, but not in 1900,
    // which divides by 100 and not by 400. 0113 fails as month 13. Year and date must each be four
    // digits.
    const struct {
        std::string year;
        std::string date;
        bool valid;
    } dates[] = {
        {"2000", "2902", true},  {"2024", "2902", true},  {"1900", "2902", false},
        {"2023", "2902", false}, {"2023", "3104", false}, {"2023", "3103", true},
        {"2023", "0113", false}, {"2023", "0001", false}, {"2023", "0100", false},
        {"2023", "0112", true},  {"2023", "3112", true},  {"23", "0112", false},
        {"2023", "112", false},  {"2023", "01-2", false}, {"20x3", "0112", false},
    };
    for (const auto& d : dates) {
        EXPECT_EQ(is_valid_tdat_date(d.year, d.date), d.valid) << d.year << " " << d.date;
    }
    const struct {
        std::string time;
        bool valid;
    } times[] = {
        {"2359", true}, {"0000", true},   {"2400", false}, {"1260", false},
        {"930", false}, {"09300", false}, {"9:30", false},
    };
    for (const auto& t : times) EXPECT_EQ(is_valid_time_hhmm(t.time), t.valid) << t.time;
}

// Each frame is followed by a space, the last one too, which is why the expected strings end in
// one.
std::string timestamp_frames(std::string_view timestamp, bool reduce) {
    const auto frames = convert_timestamps(timestamp, reduce);
    if (!frames) return frames.error().message;
    std::string out;
    for (const TimestampFrame& frame : *frames) out += frame.id + "=" + frame.text + " ";
    return out;
}

// Without reduce, a timestamp that the frames cannot hold whole is refused; with it, the part that
// fits is kept. Reduction stops at the first bad or missing piece: 2020-02-30T10:00 keeps only the
// year, because the date is impossible and the valid time after it goes too, while T24:00 loses
// just the time. The first four characters must be digits in either mode.
TEST(TextConversion, TimestampsBecomeTheirVersion23Frames) {
    const struct {
        std::string timestamp;
        bool reduce;
        std::string frames;
    } cases[] = {
        {"2020", false, "TYER=2020 "},
        {"2020-05-17", false, "TYER=2020 TDAT=1705 "},
        {"2020-05-17T13:45", false, "TYER=2020 TDAT=1705 TIME=1345 "},
        {"2020-05", false, "ID3v2.3 cannot retain this timestamp's complete precision"},
        {"2020-05", true, "TYER=2020 "},
        {"2020-02-30T10:00", true, "TYER=2020 "},
        {"2020-02-30", false, "ID3v2.3 cannot retain this timestamp's complete precision"},
        {"2020-05-17T13:45:30", false, "ID3v2.3 cannot retain this timestamp's complete precision"},
        {"2020-05-17T13:45:30", true, "TYER=2020 TDAT=1705 TIME=1345 "},
        {"2020-05-17T24:00", true, "TYER=2020 TDAT=1705 "},
        {"2020-05-17T13", true, "TYER=2020 TDAT=1705 "},
        {"2020-05-17 13:45", false, "ID3v2.3 cannot retain this timestamp's complete precision"},
        {"2020x", true, "TYER=2020 "},
        {"20x0", false, "Invalid recording timestamp"},
        {"20x0", true, "Invalid recording timestamp"},
        {"202", true, "Invalid recording timestamp"},
        {"", true, "Invalid recording timestamp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(timestamp_frames(c.timestamp, c.reduce), c.frames)
            << c.timestamp << (c.reduce ? " reduced" : "");
    }
}

std::string genres_of(std::string_view text) {
    const auto genres = parse_legacy_genre_reference(text);
    if (!genres) return genres.error().message;
    // The brackets make an empty genre visible: one empty entry gives "[]", an empty list would
    // give nothing.
    std::string out;
    for (const std::string& genre : *genres) out += "[" + genre + "]";
    return out;
}

// References in parentheses are taken from the front, and what remains is one free text, so "Rock
// (Live)" stays whole. A doubled parenthesis stands for a literal one: "(17)((x" gives 17 and
// "(x". Numbers up to 255 pass with their leading zeros kept; 256, lower-case rx or a missing
// close is ambiguous.
TEST(TextConversion, LegacyGenreReferencesBecomeGenreLists) {
    const struct {
        std::string text;
        std::string genres;
    } cases[] = {
        {"(17)(RX)Rock", "[17][RX][Rock]"},
        {"Rock (Live)", "[Rock (Live)]"},
        {"(17)((x", "[17][(x]"},
        {"((Live)", "[(Live)]"},
        {"((", "[(]"},
        {"(255)", "[255]"},
        {"(017)", "[017]"},
        {"(CR)", "[CR]"},
        {"(17)", "[17]"},
        {"", "[]"},
        {"(256)", "Ambiguous legacy genre reference"},
        {"()", "Ambiguous legacy genre reference"},
        {"(abc)", "Ambiguous legacy genre reference"},
        {"(rx)", "Ambiguous legacy genre reference"},
        {"(17", "Ambiguous legacy genre reference"},
        {"(17)(", "Ambiguous legacy genre reference"},
    };
    for (const auto& c : cases) EXPECT_EQ(genres_of(c.text), c.genres) << c.text;
}

// The way back puts references first and allows one free text, at the end; anything after a free
// text is refused, even a reference. 300 is above 255 and so counts as free text, written bare. A
// text that opens with a parenthesis gets a second one, so that it is not read as a reference.
TEST(TextConversion, GenreListsBecomeOneVersion23Text) {
    const struct {
        std::vector<std::string> genres;
        std::string text;
    } cases[] = {
        {{"17", "RX", "Rock"}, "(17)(RX)Rock"},
        {{"(Live)"}, "((Live)"},
        {{""}, ""},
        {{"17"}, "(17)"},
        {{"017"}, "(017)"},
        {{"300"}, "300"},
        {{"CR", "255"}, "(CR)(255)"},
        {{}, ""},
        {{"Rock", "Pop"}, "ID3v2.3 cannot retain multiple free-form genres in this order"},
        {{"Rock", "17"}, "ID3v2.3 cannot retain multiple free-form genres in this order"},
        {{"", "17"}, "ID3v2.3 cannot retain multiple free-form genres in this order"},
    };
    for (const auto& c : cases) {
        const auto text = join_free_form_genres(c.genres);
        EXPECT_EQ(text ? *text : text.error().message, c.text)
            << ::testing::PrintToString(c.genres);
    }
}

TEST(TextConversion, ValueListTests) {
    using Values = std::vector<std::string>;
    // An empty list passes, as no value in it breaks the rule.
    EXPECT_TRUE(all_four_digit_values(Values{}));
    EXPECT_TRUE(all_four_digit_values(Values{"1999", "2000"}));
    EXPECT_FALSE(all_four_digit_values(Values{"1999", "99"}));
    EXPECT_FALSE(all_four_digit_values(Values{"1999-01"}));
    EXPECT_TRUE(find_slash_value(Values{"A", "B/C"}));
    EXPECT_FALSE(find_slash_value(Values{"A", "B"}));
    // Empty pieces are kept on either side of a slash, so the number of values is one more than
    // the number of slashes in each text.
    EXPECT_EQ(split_values_at_slashes(Values{"A//B", "C"}), (Values{"A", "", "B", "C"}));
    EXPECT_EQ(split_values_at_slashes(Values{"A/"}), (Values{"A", ""}));
    EXPECT_EQ(split_values_at_slashes(Values{"/"}), (Values{"", ""}));
    // Values are parted by one zero byte, so the empty middle value shows as two in a row.
    EXPECT_EQ(join_values(Values{"A", "", "B"}), "A\0\0B"s);
    EXPECT_EQ(make_tdrc_frame("\x03"
                              "2021"),
              (std::vector<ConvertedFrame>{{"TDRC",
                                            "\x03"
                                            "2021"}}));
}

id3::Id3Frame frame(std::string_view id, std::string_view body, std::uint16_t flags = 0) {
    return id3::make_id3_frame(id, body, flags, 3);
}

std::string single_value(const std::vector<id3::Id3Frame>& frames, std::string_view id) {
    const auto value = single_text_frame_value(frames, id);
    // The index is the frame's place in the whole list, not among the frames with that id.
    return value ? std::to_string(value->index) + ":" + value->text : "none";
}

// Two unflagged TDAT frames give none, but a flagged one is passed over, so the second is found at
// index 1. A terminator at the end is dropped, while a zero between values stays. An empty body,
// encoding 1 without its mark and the unknown encoding 5 give none rather than an error.
TEST(TextConversion, TheSingleUnflaggedTextFrameOfAnId) {
    const struct {
        std::vector<id3::Id3Frame> frames;
        std::string value;
    } cases[] = {
        {{frame("TIT2", "\x00x"s), frame("TDAT",
                                         "\x00"
                                         "0703"s)},
         "1:0703"},
        {{frame("TDAT",
                "\x00"
                "0703"s),
          frame("TDAT",
                "\x00"
                "0704"s)},
         "none"},
        {{frame("TDAT",
                "\x00"
                "0703"s,
                0x0040),
          frame("TDAT",
                "\x00"
                "0704"s)},
         "1:0704"},
        {{frame("TDAT",
                "\x01\xFF\xFE"
                "0\x00"
                "7\x00\x00\x00"s)},
         "0:07"},
        {{frame("TDAT",
                "\x03"
                "07\x00"
                "03"s)},
         "0:07\0"
         "03"s},
        {{frame("TDAT", "")}, "none"},
        {{frame("TDAT",
                "\x01"
                "0\x00"s)},
         "none"},
        {{frame("TDAT",
                "\x05"
                "0703"s)},
         "none"},
        {{frame("TYER",
                "\x00"
                "1999"s)},
         "none"},
        {{}, "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(single_value(c.frames, "TDAT"), c.value);
}

}  // namespace
}  // namespace kelu::tagtool

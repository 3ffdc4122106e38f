/*
 * Builds ID3v2 tags byte by byte and checks what the parser returns for them: the header's total
 * size, the frames as stored, the primary fields decoded from them, or an exact error message.
 * Sound tags come from frame() and tag_bytes(), while header() and raw literals supply the sizes,
 * versions and flags that must be refused. Tables pair an input with its expected result, and a
 * mismatch prints the bytes. Inputs with two faults pin down which check comes first. The tests
 * share no state and can run in any order.
 */
#include "kelu/id3/tag.hpp"

#include <gtest/gtest.h>

#include "kelu/id3/tag_encoder.hpp"
#include "kelu/id3/text.hpp"
#include "kelu/test_support/id3_tags.hpp"

namespace kelu::id3 {
namespace {

using namespace std::string_literals;
using test_support::frame;
using test_support::tag_bytes;

// A header of any version, revision, flags and stored size, for the headers
// the encoder never writes.
std::string header(int version, std::uint32_t size, int revision = 0, int flags = 0) {
    std::string out = "ID3";
    out.push_back(static_cast<char>(version));
    out.push_back(static_cast<char>(revision));
    out.push_back(static_cast<char>(flags));
    // The size counts the bytes after this ten-byte header and is stored as four groups of seven
    // bits, so 257 becomes 00 00 02 01. A stored size with a high bit set cannot be made here and
    // has to be spelt as a raw literal.
    const auto syncsafe = write_syncsafe_int(size);
    out.append(syncsafe.data(), syncsafe.size());
    return out;
}

// Success gives the empty string, so one table column can hold both parses that must succeed and
// the message of those that must fail.
std::string error_of(const Result<Id3v2Tag>& result) {
    return result ? "" : result.error().message;
}

TEST(Syncsafe, ReadsAndWritesSevenBitGroups) {
    // Each byte carries seven bits, so 02 01 is 2 * 128 + 1 = 257.
    EXPECT_EQ(read_syncsafe_int("\0\0\x02\x01"s), 257u);
    EXPECT_EQ(read_syncsafe_int("\x7F\x7F\x7F\x7F"s), 0x0FFFFFFFu);
    // A high bit is refused in the last byte and in the first, and three or five bytes are not
    // taken in place of four.
    for (const std::string& bad : {"\0\0\0\x80"s, "\x80\0\0\0"s, "\0\0\0"s, "\0\0\0\0\0"s}) {
        EXPECT_EQ(read_syncsafe_int(bad).error().message, "Invalid ID3 syncsafe size");
    }
    // 16 MiB is 2^24 and the first byte counts units of 2^21, which gives 8.
    const auto bytes = write_syncsafe_int(16 * 1024 * 1024);
    EXPECT_EQ(std::string(bytes.data(), 4), "\x08\0\0\0"s);
    for (std::uint32_t value : {0u, 1u, 127u, 128u, 300000u, 0x0FFFFFFFu}) {
        const auto written = write_syncsafe_int(value);
        EXPECT_EQ(read_syncsafe_int(std::string_view(written.data(), 4)), value);
    }
    const auto dropped = write_syncsafe_int(0x10000001);  // bit 28 is dropped
    EXPECT_EQ(read_syncsafe_int(std::string_view(dropped.data(), 4)), 1u);
}

TEST(FrameEncoding, WritesTheSizeInTheVersionFormat) {
    // 200 is above 127, so the two size formats differ: version 4 writes 1 * 128 + 72 as 01 48,
    // version 3 writes a plain C8. A body under 128 bytes would give the same size bytes in both
    // and hide a mix-up.
    const std::string body(200, 'x');
    const std::string v4 = encode_frame_with_flags("PRIV", body, 0x4002, 4);
    EXPECT_EQ(v4.substr(0, 10), "PRIV\0\0\x01\x48\x40\x02"s);
    EXPECT_EQ(v4.substr(10), body);
    EXPECT_EQ(encode_frame_with_flags("PRIV", body, 0, 3).substr(0, 10), "PRIV\0\0\0\xC8\0\0"s);
    // The literal is split after \x03 because a hex escape takes in all the hex digits that
    // follow, and the a would become part of it. The s suffix keeps what comes after the embedded
    // NUL.
    const Id3Frame made = make_id3_frame("TXXX",
                                         "\x03"
                                         "a\0b"s,
                                         0x8001, 3);
    EXPECT_EQ(made.id, "TXXX");
    EXPECT_EQ(made.body(),
              "\x03"
              "a\0b"s);
    // The high byte of the flags is the status and the low byte the format, so 0x8001 splits into
    // 0x80 and 0x01.
    EXPECT_EQ(made.status_flags, 0x80);
    EXPECT_EQ(made.format_flags, 0x01);
    EXPECT_TRUE(made.flagged());
}

TEST(Id3Header, ChecksInOrder) {
    struct Case {
        std::string bytes;
        std::string expected;  // the total size, or the error
    };
    // Input that does not start with ID3 has no tag and gives 0, even a cut-off ID, while ID3 with
    // fewer than ten bytes is an error. The version and revision are judged before the flags, as
    // the case with revision 1 and flags 0x80 shows. The limit applies to the stored size, so
    // exactly 16 MiB passes and yields 16777216 + 10 = 16777226.
    const std::vector<Case> cases = {
        {"", "0"},
        {"ID", "0"},
        {"TAG and more bytes", "0"},
        {"ID3", "error: Truncated ID3 header"},
        {"ID3\x04\0\0\0\0"s, "error: Truncated ID3 header"},
        {header(2, 0), "error: Unsupported ID3 version"},
        {header(5, 0), "error: Unsupported ID3 version"},
        {header(3, 0, 1), "error: Unsupported ID3 version"},
        {header(4, 0, 1, 0x80), "error: Unsupported ID3 version"},
        {header(4, 0, 0, 0x80),
         "error: ID3 header flags are unsupported; original file was preserved"},
        {header(3, 0, 0, 0x01),
         "error: ID3 header flags are unsupported; original file was preserved"},
        {"ID3\x04\0\0\0\0\0\x80"s, "error: Invalid ID3 syncsafe size"},
        {header(4, 16 * 1024 * 1024 + 1), "error: ID3 tag exceeds the 16 MiB limit"},
        {header(4, 16 * 1024 * 1024), "16777226"},
        {header(3, 0), "10"},
        {header(4, 257) + "only the header is read", "267"},
    };
    for (const auto& c : cases) {
        const auto size = read_id3v2_header(c.bytes);
        EXPECT_EQ(size ? std::to_string(*size) : "error: " + size.error().message, c.expected)
            << testing::PrintToString(c.bytes);
    }
}

// A missing tag is a success and not an error, so callers can treat plain audio like a file with
// an empty version 4 tag.
TEST(Id3Parse, InputWithoutATagIsTheEmptyTag) {
    for (const std::string& bytes : {""s, "I"s, "ID"s, "\xFF\xFB\x90\x64 audio"s}) {
        const auto tag = parse_id3v2_tag(bytes);
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->version, 4);
        EXPECT_EQ(tag->size, 0u);
        EXPECT_TRUE(tag->frames.empty());
        EXPECT_EQ(tag->fields, JsonValue::object());
    }
}

TEST(Id3Parse, KeepsEveryFrameAsStored) {
    const std::string priv = frame("PRIV", "\xFF\0\x01"s, 3, 0x00C0);
    // One frame has bits in the format byte and the other in the status byte, yet the parse
    // succeeds, because neither identifier feeds a field.
    const std::string apic = frame("APIC", "anything", 3, 0x4000);
    const std::string bytes = tag_bytes(3, {priv, apic}, std::string(5, '\0')) + "audio";
    const auto tag = parse_id3v2_tag(bytes);
    ASSERT_TRUE(tag) << tag.error().message;
    EXPECT_EQ(tag->version, 3);
    // The size takes in the header and the five padding bytes but leaves out the five bytes of
    // audio after the tag.
    EXPECT_EQ(tag->size, bytes.size() - 5);
    ASSERT_EQ(tag->frames.size(), 2u);
    EXPECT_EQ(tag->frames[0].id, "PRIV");
    EXPECT_EQ(tag->frames[0].raw, priv);
    EXPECT_EQ(tag->frames[0].body(), "\xFF\0\x01"s);
    EXPECT_EQ(tag->frames[0].status_flags, 0x00);
    EXPECT_EQ(tag->frames[0].format_flags, 0xC0);
    EXPECT_EQ(tag->frames[1].raw, apic);
    EXPECT_EQ(tag->frames[1].status_flags, 0x40);
    EXPECT_TRUE(tag->fields.empty());
}

TEST(Id3Parse, FrameSizesFollowTheVersion) {
    // 00 00 01 00 is 256 in a version-3 tag and 128 in a version-4 tag.
    for (int version : {3, 4}) {
        const std::size_t size = version == 3 ? 256 : 128;
        // The tag ends exactly where the frame does, so a size read in the wrong format cannot
        // pass: 256 in version 4 would run beyond the tag, and 128 in version 3 would leave 128 x
        // bytes to be read as another frame.
        std::string bytes = header(version, static_cast<std::uint32_t>(10 + size)) +
                            "PRIV\0\0\x01\0\0\0"s + std::string(size, 'x');
        const auto tag = parse_id3v2_tag(bytes);
        ASSERT_TRUE(tag) << version << ": " << tag.error().message;
        ASSERT_EQ(tag->frames.size(), 1u);
        EXPECT_EQ(tag->frames[0].body().size(), size);
    }
}

// A tag may hold no frames: a stored size of 0 gives a total of 10, and 100 zero bytes give 110.
// Three zero bytes, too few for a frame header, still pass as padding after a frame.
TEST(Id3Parse, EmptyAndPaddedTags) {
    const auto empty = parse_id3v2_tag(header(4, 0));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size, 10u);
    EXPECT_TRUE(empty->frames.empty());
    const auto padded = parse_id3v2_tag(tag_bytes(4,
                                                  {frame("TXXX",
                                                         "\x03"
                                                         "a\0b"s)},
                                                  "\0\0\0"s));
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->frames.size(), 1u);
    const auto only_padding = parse_id3v2_tag(tag_bytes(4, {}, std::string(100, '\0')));
    ASSERT_TRUE(only_padding);
    EXPECT_EQ(only_padding->size, 110u);
}

TEST(Id3Parse, RefusesMalformedTagsWithTheirMessage) {
    const std::string txxx = frame("TXXX",
                                   "\x03"
                                   "a\0b"s);
    const std::string ok = tag_bytes(4, {txxx});
    struct Case {
        std::string bytes;
        std::string error;
    };
    // The byte after a frame decides how the rest is read: a zero starts padding, which must then
    // be zero to the end of the tag, while T or \xFF starts a frame, which needs ten bytes for its
    // header. The identifier is judged before the bounds, and a body of zero bytes is refused. FF
    // FF FF FF is a valid version 3 number, so it must fail on its bounds and not wrap round.
    const std::vector<Case> cases = {
        {"ID3\x03\0\0\0"s, "Truncated ID3 header"},
        {header(4, 0, 0, 0x40), "ID3 header flags are unsupported; original file was preserved"},
        {ok.substr(0, ok.size() - 1), "Truncated ID3 tag"},
        {header(4, 20), "Truncated ID3 tag"},
        {tag_bytes(4, {txxx}, "\0\0x"s), "Nonzero ID3 padding"},
        {tag_bytes(4, {}, "\0\0\0\0\0\0\0\0\0\0\0\x01"s), "Nonzero ID3 padding"},
        {tag_bytes(4, {txxx}, "TIT2"), "Truncated ID3 frame header"},
        {tag_bytes(4, {txxx}, "\xFF\xFF"s), "Truncated ID3 frame header"},
        {tag_bytes(4, {txxx, "\xFF" + frame("TXX", "abc").substr(0, 9)}),
         "Invalid ID3 frame identifier"},
        {tag_bytes(4, {frame("TxXX", "abc")}), "Invalid ID3 frame identifier"},
        {tag_bytes(4, {frame("TXX ", "abc")}), "Invalid ID3 frame identifier"},
        {tag_bytes(4, {"TXXX\0\0\0\x80\0\0x"s}), "Invalid ID3 syncsafe size"},
        {tag_bytes(4, {"TXXX\0\0\0\0\0\0"s}), "Invalid or truncated ID3 frame"},
        {tag_bytes(4, {"TXXX\0\0\0\x02\0\0x"s}), "Invalid or truncated ID3 frame"},
        {tag_bytes(3, {"TXXX\xFF\xFF\xFF\xFF\0\0x"s}), "Invalid or truncated ID3 frame"},
        // The tag's own length bounds a frame even when more bytes follow.
        {header(4, 11) + "TXXX\0\0\0\x02\0\0xx"s, "Invalid or truncated ID3 frame"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(parse_id3v2_tag(c.bytes)), c.error) << testing::PrintToString(c.bytes);
    }
}

TEST(Id3Parse, AcceptsTheLargestTag) {
    const std::uint32_t most = 16 * 1024 * 1024;
    std::string bytes = header(4, most) + frame("PRIV", std::string(1000, 'p'));
    // The zero bytes that resize() adds count as padding. The extra 10 is the header, which the
    // stored size leaves out.
    bytes.resize(most + 10, '\0');
    const auto tag = parse_id3v2_tag(bytes);
    ASSERT_TRUE(tag) << tag.error().message;
    EXPECT_EQ(tag->size, most + 10u);
    // One byte short of the promised length fails, although the missing byte is mere padding.
    EXPECT_EQ(error_of(parse_id3v2_tag(bytes.substr(0, bytes.size() - 1))), "Truncated ID3 tag");
}

TEST(Id3Parse, AtMost65536Frames) {
    const std::string one = frame("TXXX", "x");
    std::string area;
    // 65,536 frames of 11 bytes come to 720,896 bytes, far below 16 MiB, so the frame count is the
    // limit that is reached first.
    for (std::size_t i = 0; i < max_frames; ++i) area += one;
    const auto most = parse_id3v2_tag(header(4, static_cast<std::uint32_t>(area.size())) + area);
    ASSERT_TRUE(most) << most.error().message;
    EXPECT_EQ(most->frames.size(), max_frames);
    area += one;
    // The header is built again with the larger size; under the old one the extra frame would lie
    // past the end of the tag and go unread.
    EXPECT_EQ(error_of(parse_id3v2_tag(header(4, static_cast<std::uint32_t>(area.size())) + area)),
              "Too many ID3 frames");
}

std::string comm(std::string_view descriptor, std::string_view text, char encoding = '\x03') {
    // The payload is the encoding byte, the language, the descriptor, its terminator and the text.
    // Encodings 1 and 2 end the descriptor with two zero bytes, the others with one. Both texts go
    // in as raw bytes, so the caller must supply them in that encoding.
    return std::string(1, encoding) + "eng" + std::string(descriptor) +
           (encoding == '\x01' || encoding == '\x02' ? "\0\0"s : "\0"s) + std::string(text);
}

TEST(Id3Parse, PrimaryFieldsInFirstOrderWithLaterValuesWinning) {
    // A field keeps the place of its first frame and takes the value of its last: TDRC puts year
    // first with 2001, then TYER replaces that with 1999 without moving it. The comment described
    // as x is passed over, while a descriptor of one space counts as none. Values lose their outer
    // white space, and (17) stays as written.
    const auto tag = parse_id3v2_tag(tag_bytes(
        3, {
               frame("TDRC", "\x03 2001 "s, 3),
               frame("TIT2",
                     "\x01\xFF\xFE"
                     "F\0i\0r\0s\0t\0"s,
                     3),
               frame("TXXX", "\x03title\0ignored"s, 3), frame("TPE1", "\x00\xC9mile\0"s, 3),
               frame("COMM", comm("x", "\xE9 not decoded"), 3),
               frame("COMM", comm(" ", "\t a comment \n"), 3), frame("TALB", "\x02\0A"s, 3),
               frame("TRCK",
                     "\x03"
                     "3/12"s,
                     3),
               frame("TCON", "\x03(17)"s, 3),
               frame("TYER",
                     "\x03"
                     "1999"s,
                     3),
               frame("TIT2", "\x03Second"s, 3),
               frame("TPE2", "\x01"s, 3),  // not a primary frame: never decoded
           }));
    ASSERT_TRUE(tag) << tag.error().message;
    const JsonValue expected = {
        {"year", "1999"}, {"title", "Second"}, {"artist", "\u00C9mile"}, {"comment", "a comment"},
        {"album", "A"},   {"track", "3/12"},   {"genre", "(17)"},
    };
    // Comparing the dumped text brings the order of the keys into the check.
    EXPECT_EQ(tag->fields.dump(), expected.dump());
    EXPECT_EQ(tag->frames.size(), 12u);
}

TEST(Id3Parse, FlaggedOrUndecodablePrimaryFramesFailTheParse) {
    const std::string flagged =
        "Flagged editable ID3 frames are unsupported; original file was preserved";
    struct Case {
        std::string frame;
        std::string error;  // empty: the tag parses
    };
    // Flags in either byte fail the parse for frames that feed a field, but not for TXXX or APIC.
    // Decoding is divided the same way: a bad body in TPE2 or TIT3 goes unnoticed. For COMM the
    // descriptor decides whether the text is decoded, so \xE9 as text fails with no descriptor and
    // passes with d.
    const std::vector<Case> cases = {
        {frame("TIT2", "\x03Title"s, 4, 0x0001), flagged},
        {frame("COMM", comm("", "c"), 4, 0x4000), flagged},
        {frame("TYER", "\xE9"s, 4, 0x0040), flagged},  // refused before any decoding
        {frame("TXXX",
               "\x03"
               "a\0b"s,
               4, 0x4000),
         ""},
        {frame("APIC", "data", 4, 0x0001), ""},
        {frame("TIT2", "\x01"s), "UTF-16 ID3 text requires a BOM"},
        {frame("TPE1", "\x03\xE9"s), "Invalid UTF-8 ID3 text"},
        {frame("TALB",
               "\x01\xFF\xFE"
               "a"s),
         "Odd-length UTF-16 ID3 text"},
        {frame("TRCK", "\x02\xDC\0"s), "Invalid UTF-16 ID3 text"},
        {frame("TCON", "\x04rock"s), "Unsupported ID3 text encoding"},
        {frame("COMM",
               "\x03"
               "en"s),
         "Truncated ID3 comment"},
        {frame("COMM",
               "\x03"
               "engtext"s),
         "Missing ID3 comment descriptor terminator"},
        {frame("COMM", comm("\xE9", "t")), "Invalid UTF-8 ID3 text"},
        {frame("COMM", comm("", "\xE9")), "Invalid UTF-8 ID3 text"},
        {frame("COMM", comm("d", "\xE9")), ""},  // a described comment's text is never decoded
        {frame("COMM", comm("", "t", '\x01')), "UTF-16 ID3 text requires a BOM"},
        {frame("TPE2", "\x01"s), ""},
        {frame("TIT3", "\x09"s), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(parse_id3v2_tag(tag_bytes(4, {c.frame}))), c.error)
            << testing::PrintToString(c.frame);
    }
}

TEST(Id3Parse, ComparesFramesByAllTheirFields) {
    const std::string body = "\x03" + std::string(200, 'a');  // its size differs between versions
    const auto tag = parse_id3v2_tag(tag_bytes(4, {frame("TXXX", body), frame("TXXX", body)}));
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->frames[0], tag->frames[1]);
    EXPECT_EQ(tag->frames[0], make_id3_frame("TXXX", body, 0, 4));
    // The identifier, body and flags match here, and the stored size alone differs: 201 is 01 49
    // in version 4 and C9 in version 3.
    EXPECT_NE(tag->frames[0], make_id3_frame("TXXX", body, 0, 3));
    EXPECT_NE(tag->frames[0], make_id3_frame("TXXX", body, 1, 4));
}

}  // namespace
}  // namespace kelu::id3

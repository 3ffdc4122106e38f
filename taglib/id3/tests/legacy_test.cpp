/*
 * Tests how legacy ID3 tags are turned into plain version 3 or 4 tags, together with the header,
 * unsynchronisation, CRC and frame id helpers behind that. Small builders at the top assemble
 * extended headers, footers and whole tags as bytes. One table pairs such tags with the exact
 * frames, flags and notes expected, and another pairs broken tags with their error messages. The
 * last test reads files from the fixtures directory and compares the result with a stored report.
 * No state is changed between tests.
 */
#include "kelu/id3/legacy.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "kelu/id3/tag_encoder.hpp"
#include "kelu/json.hpp"
#include "kelu/test_support/id3_tags.hpp"

namespace kelu::id3 {
namespace {

using namespace std::string_literals;
using test_support::frame;
using test_support::syncsafe;
using test_support::unsynchronise;
using test_support::v22_frame;

// Casting to char keeps the low 8 bits of each shifted value, so big_endian(10, 4) gives 00 00 00
// 0A. A width above 8 would shift by 64 bits or more, which is undefined for this type.
std::string big_endian(std::uint64_t value, int width) {
    std::string out;
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(value >> shift));
    return out;
}

// Header, body and, for a version 4 tag with the footer flag, the footer.
std::string tag(int version, int flags, const std::string& body) {
    std::string out = test_support::legacy_tag(version, flags, body);
    // The footer repeats the seven header bytes after the ID3 mark: version, revision, flags and
    // four size bytes. The size therefore does not count the footer.
    if (version == 4 && (flags & 0x10)) out += "3DI" + out.substr(3, 7);
    return out;
}

// The size field leaves out its own four bytes: 2 for flags and 4 for the padding size make 6, and
// a CRC adds 4 more. v3_extended(4) is thus 00 00 00 06 00 00 00 00 00 04. The padding must equal
// the zero bytes the caller puts after the frames.
std::string v3_extended(std::uint32_t padding, std::optional<std::uint32_t> crc = std::nullopt) {
    return big_endian(crc ? 10 : 6, 4) + (crc ? "\x80\0"s : "\0\0"s) + big_endian(padding, 4) +
           (crc ? big_endian(*crc, 4) : "");
}

// Spreads 32 bits over five bytes of 7 bits each. The first byte receives just the top 4 bits, so
// it never exceeds 0F: FFFFFFFF becomes 0F 7F 7F 7F 7F.
std::string syncsafe_crc(std::uint32_t crc) {
    std::string out;
    for (int shift = 28; shift >= 0; shift -= 7)
        out.push_back(static_cast<char>(crc >> shift & 0x7F));
    return out;
}

// Unlike the version 3 size, this one is syncsafe and counts itself: 4 size bytes, a flag count of
// 1 and the flag byte make 6. Restrictions of 0A alone give 00 00 00 08 01 10 01 0A.
std::string v4_extended(std::optional<std::uint32_t> crc,
                        std::optional<std::uint8_t> restrictions) {
    std::string data;
    int flags = 0;
    if (crc) {
        flags |= 0x20;
        data += "\x05" + syncsafe_crc(*crc);
    }
    // Each flag's data starts with its own length byte and follows the order of the flag bits, so
    // the CRC has to be appended before the restrictions.
    if (restrictions) {
        flags |= 0x10;
        data += "\x01"s + static_cast<char>(*restrictions);
    }
    return syncsafe(6 + data.size()) + "\x01"s + static_cast<char>(flags) + data;
}

const std::string title_payload = "\x03Title";
const std::string utf16_title = "\x01\xFF\xFEH\0i\0"s;  // FF FE needs an escape
// Version 2 picture layout: encoding, three-letter format, picture type 3, an empty description
// with its zero, then the image. The s suffix is needed, or the string would end at its first
// zero.
const std::string jpeg_picture = "\x00JPG\x03\x00\xFF\xD8\xFF\xE0"s;

// The id, body and flags are those after normalisation; source_id is the id as stored in the tag.
// The notes belong to this one frame, and their order counts.
struct ExpectedFrame {
    std::string id;
    std::string body;
    std::uint16_t flags = 0;
    std::string source_id;
    std::vector<std::string> notes;
};

// The bytes hold the tag alone, because the test takes its expected size from them and appends the
// audio itself.
struct Case {
    std::string name;
    std::string bytes;
    std::uint8_t version;  // of the normalised tag
    std::vector<std::string> notes;
    std::vector<ExpectedFrame> frames;
};

const std::string converted_note =
    "ID3v2.2 frame identifiers/layout are converted to the target version";
const std::string whole_tag = "Whole-tag unsynchronization is decoded before frame parsing";
const std::string experimental_note =
    "Experimental tag indicator is cleared in the ordinary target";
const std::string extended_header_note = "Extended header is removed from the ordinary target";
const std::string footer_note = "Matching v2.4 footer is removed from the ordinary target";
const std::string crc_note = "Extended-header CRC validated; target omits the source CRC";

std::vector<Case> feature_cases() {
    std::vector<Case> cases;
    cases.push_back({"plain v2.3",
                     tag(3, 0, frame("TIT2", title_payload, 3) + "\0\0\0"s),
                     3,
                     {},
                     {{"TIT2", title_payload, 0, "TIT2", {}}}});
    // XYZ has no known counterpart and gets a leading Z. JPG and PNG become zero-ended MIME types,
    // and whatever follows the format is copied: in the PNG case X lands in the type position and
    // no description is demanded. The lower-case jpg is not recognised, so that body stays as it
    // was and the frame is marked with 0x8000. The link form --> is kept as text and just gains
    // the zero that ends it.
    cases.push_back({"v2.2 ids and pictures",
                     tag(2, 0,
                         v22_frame("TT2", title_payload) + v22_frame("XYZ", "x") +
                             v22_frame("PIC", jpeg_picture) + v22_frame("PIC", "\x00PNGX"s) +
                             v22_frame("PIC", "\x00jpg\x03\x00z"s) +
                             v22_frame("PIC", "\x01-->\x00u\0\0http://x"s) + "\0\0\0\0"s),
                     3,
                     {converted_note},
                     {{"TIT2", title_payload, 0, "TT2", {}},
                      {"ZXYZ", "x", 0, "XYZ", {}},
                      {"APIC", "\x00image/jpeg\x00\x03\x00\xFF\xD8\xFF\xE0"s, 0, "PIC", {}},
                      {"APIC", "\x00image/png\x00X"s, 0, "PIC", {}},
                      {"APIC", "\x00jpg\x03\x00z"s, 0x8000, "PIC", {}},
                      {"APIC", "\x01-->\x00\x00u\0\0http://x"s, 0, "PIC", {}}}});
    // The conversion note comes before the unsynchronisation note, whatever order the work is done
    // in.
    cases.push_back({"v2.2 unsynchronised",
                     tag(2, 0x80, unsynchronise(v22_frame("TT2", utf16_title))),
                     3,
                     {converted_note, whole_tag},
                     {{"TIT2", utf16_title, 0, "TT2", {}}}});
    // The last body ends in FF, so the decoder also meets an FF with no frame data after it.
    cases.push_back(
        {"v2.3 unsynchronised",
         tag(3, 0x80,
             unsynchronise(frame("TIT2", utf16_title, 3) + frame("PRIV", "\xFF\xE0\xFF"s, 3))),
         3,
         {whole_tag},
         {{"TIT2", utf16_title, 0, "TIT2", {}}, {"PRIV", "\xFF\xE0\xFF"s, 0, "PRIV", {}}}});
    cases.push_back({"v2.3 experimental",
                     tag(3, 0x20, frame("TIT2", title_payload, 3)),
                     3,
                     {experimental_note},
                     {{"TIT2", title_payload, 0, "TIT2", {}}}});
    {
        const std::string frames = frame("TIT2", title_payload, 3);
        // The padding size of 4 has to match the four zero bytes at the end; a difference is
        // refused.
        cases.push_back({"v2.3 extended header",
                         tag(3, 0x40, v3_extended(4) + frames + "\0\0\0\0"s),
                         3,
                         {extended_header_note},
                         {{"TIT2", title_payload, 0, "TIT2", {}}}});
        // The version 3 CRC covers the frames, not the padding.
        cases.push_back({"v2.3 extended header with CRC",
                         tag(3, 0x40, v3_extended(2, crc32_ieee(frames)) + frames + "\0\0"s),
                         3,
                         {extended_header_note, crc_note},
                         {{"TIT2", title_payload, 0, "TIT2", {}}}});
    }
    // Grouping (0x0020) is undone by dropping byte 07 and the flag, while 0x4000 survives. With
    // compression (0x0080) or encryption (0x0040) the body can't be interpreted, so it stays whole
    // with its flags: GEOB keeps its grouping byte 01 although 0x0020 is set there too. The three
    // status bits in 0xE000 pass through without a note.
    cases.push_back(
        {"v2.3 frame flags",
         tag(3, 0,
             frame("TXXX",
                   "\x07\x03"
                   "a\0b"s,
                   3, 0x4020) +
                 frame("PRIV", "\0\0\0\x09zzzz"s, 3, 0x0080) + frame("GEOB", "\x01zz"s, 3, 0x0060) +
                 frame("TALB", title_payload, 3, 0xE000)),
         3,
         {},
         {{"TXXX",
           "\x03"
           "a\0b"s,
           0x4000,
           "TXXX",
           {"Frame 0 grouping identity 7 is removed"}},
          {"PRIV",
           "\0\0\0\x09zzzz"s,
           0x0080,
           "PRIV",
           {"Frame 1 is compressed/encrypted; archive or discard is required"}},
          {"GEOB",
           "\x01zz"s,
           0x0060,
           "GEOB",
           {"Frame 2 is compressed/encrypted; archive or discard is required"}},
          {"TALB", title_payload, 0xE000, "TALB", {}}}});
    cases.push_back({"v2.4 footer",
                     tag(4, 0x10, frame("TIT2", title_payload, 4)),
                     4,
                     {footer_note},
                     {{"TIT2", title_payload, 0, "TIT2", {}}}});
    // The note prints the restriction byte as two hex digits, so 0A shows as 0x0a.
    cases.push_back(
        {"v2.4 extended header with restrictions",
         tag(4, 0x40, v4_extended(std::nullopt, 0x0A) + frame("TIT2", title_payload, 4)),
         4,
         {extended_header_note, "Target removes original tag restrictions 0x0a"},
         {{"TIT2", title_payload, 0, "TIT2", {}}}});
    {
        // The version 4 CRC covers the padding too.
        const std::string frames = frame("TIT2", title_payload, 4) + "\0\0\0"s;
        cases.push_back({"v2.4 extended header with CRC",
                         tag(4, 0x40, v4_extended(crc32_ieee(frames), std::nullopt) + frames),
                         4,
                         {extended_header_note, crc_note},
                         {{"TIT2", title_payload, 0, "TIT2", {}}}});
    }
    {
        // Grouping byte 05 comes first, then the data length 00 00 00 06, then the six payload
        // bytes it counts.
        const std::string grouped = "\x05" + syncsafe(title_payload.size()) + title_payload;
        // The low flag bits are 0x40 grouping, 0x08 compression, 0x04 encryption, 0x02
        // unsynchronisation and 0x01 data length. TALB goes from 0x4041 to 0x4000 as both prefixes
        // are removed. TPE1 is compressed, so just its unsynchronisation is undone: 0x104B becomes
        // 0x1049, and the grouping byte and length stay in the body.
        cases.push_back(
            {"v2.4 frame encodings",
             tag(4, 0,
                 frame("TIT2", unsynchronise(utf16_title), 4, 0x0002) +
                     frame("TALB", grouped, 4, 0x4041) +
                     frame("TPE1", unsynchronise("\x09" + syncsafe(2) + "\xFF\xE0"), 4, 0x104B) +
                     frame("PRIV", "xyz", 4, 0x0004)),
             4,
             {},
             {{"TIT2", utf16_title, 0, "TIT2", {"Frame 0 unsynchronization is decoded"}},
              {"TALB",
               title_payload,
               0x4000,
               "TALB",
               {"Frame 1 grouping identity 5 is removed",
                "Frame 1 validated data length indicator is removed"}},
              {"TPE1",
               "\x09" + syncsafe(2) + "\xFF\xE0",
               0x1049,
               "TPE1",
               {"Frame 2 unsynchronization is decoded",
                "Frame 2 is compressed/encrypted; archive or discard is required"}},
              {"PRIV",
               "xyz",
               0x0004,
               "PRIV",
               {"Frame 3 is compressed/encrypted; archive or discard is required"}}}});
    }
    // In version 4 the tag flag leads to decoding frame by frame, even though neither frame sets
    // 0x0002 itself. The note therefore appears on each frame, also on TALB, which has nothing to
    // remove, and not on the tag.
    cases.push_back(
        {"v2.4 whole-tag unsynchronisation decodes every frame",
         tag(4, 0x80,
             frame("TIT2", unsynchronise(utf16_title), 4) + frame("TALB", title_payload, 4)),
         4,
         {},
         {{"TIT2", utf16_title, 0, "TIT2", {"Frame 0 unsynchronization is decoded"}},
          {"TALB", title_payload, 0, "TALB", {"Frame 1 unsynchronization is decoded"}}}});
    {
        // Everything at once, in version 3: the CRC and the padding size
        // describe the decoded body.
        const std::string frames = frame("TIT2", utf16_title, 3) + frame("TPE1",
                                                                         "\x03"
                                                                         "A\xFF"s,
                                                                         3, 0x0020);
        // TPE1's grouping byte is the "\x03", its text "A" then FF.
        const std::string decoded = v3_extended(3, crc32_ieee(frames)) + frames + "\0\0\0"s;
        // 0xE0 joins unsynchronisation, extended header and the experimental bit. The extended
        // header is part of what gets encoded, so decoding has to come before its size, padding
        // and CRC can be read.
        cases.push_back(
            {"v2.3 combined",
             tag(3, 0xE0, unsynchronise(decoded)),
             3,
             {experimental_note, whole_tag, extended_header_note, crc_note},
             {{"TIT2", utf16_title, 0, "TIT2", {}},
              {"TPE1", "A\xFF"s, 0, "TPE1", {"Frame 1 grouping identity 3 is removed"}}}});
    }
    {
        // And in version 4: the CRC covers the stored (unsynchronised) frames.
        const std::string title = "\x07" + syncsafe(utf16_title.size()) + utf16_title;
        // 0x2043 is the status bit 0x2000 plus grouping, unsynchronisation and data length. The
        // encoding covers the prefixes as well, so it is undone first, then the grouping byte and
        // the length go. The length says 7, the decoded title, and would not match the stored
        // bytes with their added zero. There is no padding, because a tag with a footer may not
        // have any.
        const std::string frames = frame("TIT2", unsynchronise(title), 4, 0x2043) +
                                   frame("TALB", title_payload, 4, 0x0002);
        cases.push_back(
            {"v2.4 combined",
             tag(4, 0xF0, v4_extended(crc32_ieee(frames), 0x00) + frames),
             4,
             {experimental_note, footer_note, extended_header_note,
              "Target removes original tag restrictions 0x00", crc_note},
             {{"TIT2",
               utf16_title,
               0x2000,
               "TIT2",
               {"Frame 0 unsynchronization is decoded", "Frame 0 grouping identity 7 is removed",
                "Frame 0 validated data length indicator is removed"}},
              {"TALB", title_payload, 0, "TALB", {"Frame 1 unsynchronization is decoded"}}}});
    }
    return cases;
}

TEST(LegacyNormalize, EachFeatureAloneAndCombined) {
    for (const Case& c : feature_cases()) {
        SCOPED_TRACE(c.name);
        // Trailing audio shows that the tag ends where its header says: neither source_bytes nor
        // the size may include it.
        const std::string bytes = c.bytes + "audio after the tag";
        const auto result = normalize_legacy_tag(bytes);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->source_version, static_cast<std::uint8_t>(c.bytes[3]));
        // The cast matters where char is signed: flag byte 80 would otherwise read as -128 instead
        // of 128.
        EXPECT_EQ(result->source_flags, static_cast<std::uint8_t>(c.bytes[5]));
        EXPECT_EQ(result->source_bytes, c.bytes);
        EXPECT_EQ(result->tag.version, c.version);
        EXPECT_EQ(result->tag.size, c.bytes.size());
        EXPECT_EQ(result->notes, c.notes);
        // These three are ASSERTs because the loop below indexes all three lists by the expected
        // count. A failure ends the test, so later cases are not run.
        ASSERT_EQ(result->tag.frames.size(), c.frames.size());
        ASSERT_EQ(result->source_frame_ids.size(), c.frames.size());
        ASSERT_EQ(result->frame_notes.size(), c.frames.size());
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            const ExpectedFrame& want = c.frames[i];
            const Id3Frame& got = result->tag.frames[i];
            SCOPED_TRACE(want.id);
            // The expected frame is built for the normalised version, not the source version,
            // which differs for version 2 tags.
            EXPECT_EQ(got, make_id3_frame(want.id, want.body, want.flags, c.version));
            EXPECT_EQ(result->source_frame_ids[i], want.source_id);
            EXPECT_EQ(result->frame_notes[i], want.notes);
        }
    }
}

// The text is compared in full, so the table also fixes which check speaks first when a tag breaks
// several rules. A new check placed before an existing one can change a message here.
TEST(LegacyNormalize, RefusesWithItsOwnMessages) {
    const std::string title3 = frame("TIT2", title_payload, 3);
    const std::string title4 = frame("TIT2", title_payload, 4);
    const std::string footed = tag(4, 0x10, title4);
    struct ErrorCase {
        std::string bytes;
        std::string error;
    };
    // The header size 08 00 00 01 is syncsafe for 8 * 2^21 + 1, one byte over 16 MiB. In FF 00 41
    // the zero is ambiguous, since 41 would not have needed an escape. The extended sizes 05 and
    // 07 miss the 6 that stand for no flag data. A syncsafe CRC starting with 10 would need a 33rd
    // bit. In the last rows the padding size is off by one, the CRC has one bit flipped, or a zero
    // was added after a version 4 CRC was taken.
    const std::vector<ErrorCase> cases = {
        {"", "Legacy review requires a leading ID3 tag"},
        {"TAG plus more", "Legacy review requires a leading ID3 tag"},
        {"ID3\x03\0\0"s, "Truncated ID3 header"},
        {tag(5, 0, ""), "Unsupported ID3 version/revision"},
        {"ID3\x03\x01\0\0\0\0\0"s, "Unsupported ID3 version/revision"},
        {tag(2, 0x41, ""), "Reserved ID3 header flags"},
        {tag(2, 0x40, ""), "ID3v2.2 compression has no standardized scheme"},
        {tag(3, 0x10, ""), "Reserved ID3 header flags"},
        {tag(4, 0x08, ""), "Reserved ID3 header flags"},
        {"ID3\x04\0\0\0\0\x80\0"s, "Invalid ID3 syncsafe size"},
        {"ID3\x04\0\0\x08\0\0\x01"s, "ID3 tag exceeds 16 MiB"},
        {tag(3, 0, title3).substr(0, 15), "Truncated ID3 container"},
        {footed.substr(0, footed.size() - 1), "Truncated ID3 container"},
        {footed.substr(0, footed.size() - 1) + "\x01", "ID3 footer does not match the header"},
        {tag(4, 0x10, title4).replace(footed.size() - 10, 3, "ID3"),
         "ID3 footer does not match the header"},
        {tag(3, 0x80, "TIT2\0\0\0\x03\0\0\x03\xFF\0A"s), "Ambiguous unsynchronization escape"},
        {tag(2, 0x80, "TT2\0\0\x02\xFF\xE0"s), "Unescaped synchronization in flagged ID3 data"},
        {tag(3, 0x40, "\0\0\0\x06\0"s), "Truncated extended header"},
        {tag(4, 0x40, "\0\0\0"s), "Truncated extended header"},
        {tag(3, 0x40, "\0\0\0\x08\0\0\0\0\0\0\0\0"s), "Invalid v2.3 extended header size"},
        {tag(3, 0x40, "\0\0\0\x0A\x80\0\0\0\0\0\0\0\0"s), "Invalid v2.3 extended header size"},
        {tag(3, 0x40, "\0\0\0\x0A\0\0\0\0\0\0\0\0\0\0"s), "Invalid v2.3 extended flags/CRC"},
        {tag(3, 0x40, "\0\0\0\x06\x80\0\0\0\0\0"s), "Invalid v2.3 extended flags/CRC"},
        {tag(3, 0x40, "\0\0\0\x06\x40\0\0\0\0\0"s), "Invalid v2.3 extended flags/CRC"},
        {tag(3, 0x40, "\0\0\0\x06\0\x01\0\0\0\0"s), "Invalid v2.3 extended flags/CRC"},
        {tag(4, 0x40, "\0\0\0\x86\x01\0"s), "Invalid ID3 syncsafe size"},
        {tag(4, 0x40, "\0\0\0\x05\x01\0"s), "Invalid v2.4 extended header"},
        {tag(4, 0x40, "\0\0\0\x07\x01\0"s), "Invalid v2.4 extended header"},
        {tag(4, 0x40, "\0\0\0\x06\x02\0"s), "Invalid v2.4 extended header"},
        {tag(4, 0x40, "\0\0\0\x06\x01\x01"s), "Invalid v2.4 extended header"},
        {tag(4, 0x40, "\0\0\0\x06\x01\x80"s), "Invalid v2.4 extended header"},
        {tag(4, 0x40, "\0\0\0\x06\x01\x10"s), "Invalid extended flag data"},
        {tag(4, 0x40, "\0\0\0\x08\x01\x10\x02\x0A"s), "Invalid extended flag data"},
        {tag(4, 0x40, "\0\0\0\x07\x01\x10\x01\x0A"s), "Invalid extended flag data"},
        {tag(4, 0x40, "\0\0\0\x0C\x01\x20\x05\x10\0\0\0\0"s), "Invalid syncsafe CRC"},
        {tag(4, 0x40, "\0\0\0\x0C\x01\x20\x05\x0F\0\x80\0\0"s), "Invalid syncsafe CRC"},
        {tag(4, 0x40, "\0\0\0\x09\x01\x10\x01\x0A\0"s), "Unexpected extended-header data"},
        {tag(4, 0x40, "\0\0\0\x07\x01\x40\x00"s),
         "Update tags require complete multi-tag resolution before conversion"},
        {tag(3, 0, title3 + "\0\0x"s), "Nonzero ID3 padding"},
        {tag(3, 0, title3 + "TIT2\0\0"s), "Truncated frame header"},
        {tag(2, 0, "TT2\0\0"s), "Truncated frame header"},
        {tag(3, 0, frame("TiT2", title_payload, 3)), "Invalid frame identifier"},
        {tag(2, 0, v22_frame("T-2", "x")), "Invalid frame identifier"},
        {tag(3, 0, "TIT2\0\0\0\0\0\0"s), "Invalid/truncated legacy frame"},
        {tag(2, 0, "TT2\0\0\x02x"s), "Invalid/truncated legacy frame"},
        {tag(4, 0, "TIT2\0\0\0\x80\0\0x"s), "Invalid ID3 syncsafe size"},
        {tag(3, 0, frame("TIT2", title_payload, 3, 0x1000)), "Reserved frame flags"},
        {tag(3, 0, frame("TIT2", title_payload, 3, 0x0010)), "Reserved frame flags"},
        {tag(4, 0, frame("TIT2", title_payload, 4, 0x8000)), "Reserved frame flags"},
        {tag(4, 0, frame("TIT2", title_payload, 4, 0x0010)), "Reserved frame flags"},
        {tag(4, 0, frame("TIT2", "\xFF\xE0"s, 4, 0x0002)),
         "Unescaped synchronization in flagged ID3 data"},
        {tag(4, 0, frame("TIT2", "abc", 4, 0x0001)), "Missing data length indicator"},
        {tag(4, 0, frame("TIT2", "\0\0\0\x80x"s, 4, 0x0001)), "Invalid ID3 syncsafe size"},
        {tag(4, 0, frame("TIT2", "\0\0\0\x02x"s, 4, 0x0001)), "Data length indicator mismatch"},
        {tag(2, 0, v22_frame("PIC", "\0JPG"s)), "Truncated v2.2 picture header"},
        {tag(3, 0x40, v3_extended(3) + title3 + "\0\0"s), "Extended-header padding mismatch"},
        {tag(3, 0x40, v3_extended(0) + title3 + "\0"s), "Extended-header padding mismatch"},
        {tag(4, 0x10, title4 + "\0"s), "Footer tags cannot contain padding"},
        {tag(3, 0x40, v3_extended(0, crc32_ieee(title3) ^ 1) + title3),
         "Extended-header CRC mismatch"},
        {tag(4, 0x40, v4_extended(crc32_ieee(title4), std::nullopt) + title4 + "\0"s),
         "Extended-header CRC mismatch"},
    };
    for (const auto& c : cases) {
        const auto result = normalize_legacy_tag(c.bytes);
        // A tag that is wrongly accepted yields an empty string, which no case expects, so it
        // fails and the bytes are printed.
        EXPECT_EQ(result ? "" : result.error().message, c.error) << testing::PrintToString(c.bytes);
    }
}

// Tests both sides of the limit: exactly max_frames is accepted, one more refuses the whole tag
// and does not cut it short.
TEST(LegacyNormalize, FrameLimit) {
    std::string frames;
    for (std::size_t i = 0; i < max_frames; ++i) frames += v22_frame("TT2", "x");
    const auto full = normalize_legacy_tag(tag(2, 0, frames));
    ASSERT_TRUE(full) << full.error().message;
    EXPECT_EQ(full->tag.frames.size(), max_frames);
    const auto over = normalize_legacy_tag(tag(2, 0, frames + v22_frame("TT2", "x")));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, "Too many ID3 frames");
}

TEST(LegacyNormalize, CommentFieldFromTheEmptyDescriptor) {
    struct CommentCase {
        std::vector<std::string> bodies;
        std::optional<std::string> comment;
    };
    // Spaces in the text are kept, and among readable comments with an empty descriptor the last
    // one wins. In the final case three unreadable frames follow: UTF-16 without a byte order
    // mark, the unknown encoding 09, and a body too short for its language. They are passed over
    // and do not clear the value found before.
    const std::vector<CommentCase> cases = {
        {{"\x03"
          "eng\0  spaced  "s},
         "  spaced  "},
        {{"\x03"
          "eng \0text"s},
         std::nullopt},  // a one-space descriptor is not empty
        {{"\x03"
          "engx\0text"s},
         std::nullopt},
        {{"\x01"
          "eng\xFF\xFE\0\0t\0"s},
         "t"},  // the text borrows the descriptor's mark
        {{"\x03"
          "eng\0first"s,
          "\x03"
          "eng\0second"s},
         "second"},
        {{"\x03"
          "eng\0kept"s,
          "\x01"
          "eng\0\0t\0"s,
          "\x09"
          "eng\0z"s,
          "\x03"
          "en"s},
         "kept"},
    };
    for (const auto& c : cases) {
        std::string frames;
        for (const auto& body : c.bodies) frames += frame("COMM", body, 4);
        const auto result = normalize_legacy_tag(tag(4, 0, frames));
        ASSERT_TRUE(result) << result.error().message;
        // The whole fields object is compared, so no other field may appear, and a comment that
        // must not be read has to leave the object empty.
        const auto expected = c.comment ? JsonValue{{"comment", *c.comment}} : JsonValue::object();
        EXPECT_EQ(result->tag.fields, expected) << testing::PrintToString(c.bodies);
    }
    // A flagged comment is not read; ID3v2.2 comments are.
    const auto flagged = normalize_legacy_tag(tag(3, 0,
                                                  frame("COMM",
                                                        "\x03"
                                                        "eng\0t"s,
                                                        3, 0x2000)));
    ASSERT_TRUE(flagged);
    // The flag 0x2000 alone is enough to keep the text out of fields, although the body would be
    // readable.
    EXPECT_TRUE(flagged->tag.fields.empty());
    const auto v22 = normalize_legacy_tag(tag(2, 0,
                                              v22_frame("COM",
                                                        "\x00"
                                                        "eng\0old"s)));
    ASSERT_TRUE(v22);
    // COM is converted to COMM before fields are filled, so the old id needs no rule of its own
    // here.
    EXPECT_EQ(v22->tag.fields, (JsonValue{{"comment", "old"}}));
}

TEST(LegacyHeader, LengthOfTheWholeTag) {
    struct HeaderCase {
        std::string bytes;
        std::string expected;
    };
    // The inputs are bare headers, as the length comes from the header alone. 00 64 is 100, plus
    // 10 for the header and 10 for a version 4 footer: 120. The same flag 0x10 is reserved in
    // version 3. 01 00 is 128, giving 138. A size of exactly 16 MiB is still allowed and gives
    // 16777226. Bytes without the ID3 mark give 0 and not an error, unlike in normalisation.
    const std::vector<HeaderCase> cases = {
        {"", "0"},
        {"ID", "0"},
        {"TAG", "0"},
        {"ID3\x04\0\x10\0\0"s, "error: Truncated ID3 header"},
        {"ID3\x04\0\x10\0\0\0\x64"s, "120"},
        {"ID3\x03\0\x80\0\0\0\x64"s, "110"},
        {"ID3\x02\0\x80\0\0\x01\0"s, "138"},
        {"ID3\x04\0\xE0\x08\0\0\0"s, "16777226"},
        {"ID3\x03\0\x10\0\0\0\0"s, "error: Reserved ID3 header flags"},
        {"ID3\x01\0\0\0\0\0\0"s, "error: Unsupported ID3 version/revision"},
        {"ID3\x04\0\0\x08\0\0\x01"s, "error: ID3 tag exceeds 16 MiB"},
        {"ID3\x04\0\0\0\0\0\xFF"s, "error: Invalid ID3 syncsafe size"},
    };
    for (const auto& c : cases) {
        const auto length = parse_legacy_header(c.bytes);
        EXPECT_EQ(length ? std::to_string(*length) : "error: " + length.error().message, c.expected)
            << testing::PrintToString(c.bytes);
    }
}

TEST(LegacyUnsynchronization, RemovesOnlyTheInsertedZeros) {
    struct UnsyncCase {
        std::string bytes;
        std::string expected;  // the decoded bytes, or the error
    };
    // A zero after FF is dropped when the next byte is 00 or at least E0, or when the data ends
    // there. FF 00 41 is refused because 41 needed no escape, and FF E0 because it should have had
    // one. A byte removed in this way does not hide the next FF: in FF 00 FF FF the second FF is
    // checked against the third. An FF at the very end may stand without a zero.
    const std::vector<UnsyncCase> cases = {
        {"\xFF\0\xE0"s, "\xFF\xE0"s},
        {"\xFF\0\0"s, "\xFF\0"s},
        {"a\xFF\0"s, "a\xFF"s},
        {"\xFF\0\xFF\0\xFF"s, "\xFF\xFF\xFF"s},
        {"\xFF\x41\xFF"s, "\xFF\x41\xFF"s},
        {"\0\0\xFE"s, "\0\0\xFE"s},
        {"\xFF\0\x41"s, "error: Ambiguous unsynchronization escape"},
        {"\xFF\xE0"s, "error: Unescaped synchronization in flagged ID3 data"},
        {"\xFF\0\xFF\xFF"s, "error: Unescaped synchronization in flagged ID3 data"},
    };
    for (const auto& c : cases) {
        const auto decoded = remove_unsynchronization(c.bytes);
        EXPECT_EQ(decoded ? *decoded : "error: " + decoded.error().message, c.expected)
            << testing::PrintToString(c.bytes);
    }
    // 512 bytes in which FF is followed by each value from 01 to FF, and which end in FF. The
    // round trip thus covers both sides of the E0 boundary.
    const std::string every_byte = [] {
        std::string out;
        for (int b = 0; b < 256; ++b) out += {static_cast<char>(b), '\xFF'};
        return out;
    }();
    EXPECT_EQ(remove_unsynchronization(unsynchronise(every_byte)), every_byte);
}

TEST(LegacyHelpers, CrcAndFrameIds) {
    // CBF43926 is the published check value of the common CRC-32, so it pins polynomial, bit order
    // and final inversion together.
    EXPECT_EQ(crc32_ieee("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32_ieee(""), 0u);
    EXPECT_EQ(v22_frame_id_to_v23("TT2"), "TIT2");
    EXPECT_EQ(v22_frame_id_to_v23("PIC"), "APIC");
    EXPECT_EQ(v22_frame_id_to_v23("WXX"), "WXXX");
    // Unknown ids give no value here; the leading Z seen in the converted frames is added outside
    // this lookup. Ids that are not three letters long give none either.
    EXPECT_EQ(v22_frame_id_to_v23("XYZ"), std::nullopt);
    EXPECT_EQ(v22_frame_id_to_v23("TT"), std::nullopt);
    EXPECT_EQ(v22_frame_id_to_v23("TIT2"), std::nullopt);
}

std::string read_fixture(const std::string& name) {
    // Binary mode keeps line end bytes unchanged. A file that can't be opened yields an empty
    // string and no error here; the tag or JSON check of the caller has to catch that.
    std::ifstream in(std::string(KELU_SOURCE_DIR) + "/taglib/id3/tests/fixtures/legacy/" + name,
                     std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string hex(std::string_view bytes) {
    constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned so that bytes from 80 up do not become negative indexes.
    for (unsigned char b : bytes) out += {digits[b >> 4], digits[b & 0x0F]};
    return out;
}

// The fixtures come from mutagen, id3v2, eyeD3 and hand-built bytes, and
// expected.json holds what mutagen reports for them (legacy_interop.py makes
// both and checks the report).
TEST(LegacyInterop, NormalisesToTheFramesAnIndependentReaderReports) {
    const auto expected = read_json(read_fixture("expected.json"));
    ASSERT_TRUE(expected) << expected.error().message;
    const JsonValue& fixtures = (*expected)["fixtures"];
    // Without this minimum, an empty list would let the loop below pass without checking a single
    // file.
    ASSERT_GE(fixtures.size(), 10u);
    for (const JsonValue& fixture : fixtures) {
        const std::string file = fixture["file"].get<std::string>();
        SCOPED_TRACE(file + ", " + fixture["maker"].get<std::string>());
        const std::string bytes = read_fixture(file);
        const auto result = normalize_legacy_tag(bytes);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->source_version, fixture["version"].get<int>());
        // The fixtures hold a tag and nothing after it, so the size has to equal the file length.
        EXPECT_EQ(result->tag.size, bytes.size());
        JsonValue frames = JsonValue::array();
        for (const Id3Frame& frame : result->tag.frames) {
            // Bodies are compared as hex because they can hold bytes that are not valid text in
            // JSON.
            frames.push_back({{"id", frame.id}, {"body", hex(frame.body())}});
        }
        EXPECT_EQ(write_compact_json(frames), write_compact_json(fixture["frames"]));
        // contains has to be asked first: result is const, so looking up a missing key can't
        // insert it. A tag without a comment gives a null value, which the report must also hold.
        const JsonValue comment =
            result->tag.fields.contains("comment") ? result->tag.fields["comment"] : JsonValue();
        EXPECT_EQ(comment, fixture["comment"]);
    }
}

}  // namespace
}  // namespace kelu::id3

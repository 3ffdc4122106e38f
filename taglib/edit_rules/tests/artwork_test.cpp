/*
 * Checks the picture rules with small byte strings built by hand: which headers are accepted, what
 * colour depth they give, which error a faulty edit record gets and when a reported picture is
 * read-only. The first three tests run tables of cases through one function; the last compares
 * whole report entries. Most cases differ from a passing input in one respect, so that a failure
 * points at one rule.
 */
#include "kelu/edit_rules/artwork.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelu/base64.hpp"
#include "kelu/json.hpp"
#include "kelu/test_support/byte_strings.hpp"
#include "kelu/test_support/images.hpp"

namespace kelu::edit_rules {
namespace {

using namespace std::string_literals;
using namespace kelu::test_support;

JsonValue json(std::string_view text) {
    return read_json(text).value();
}

// A PNG padded with zero bytes to `size` bytes.
std::string png_of_size(std::uint32_t width, std::uint32_t height, std::size_t size) {
    // Only the tail grows, so the header still states width and height and the size limit alone
    // can refuse the picture.
    std::string data = png(width, height);
    data.resize(size, '\0');
    return data;
}

TEST(PictureCheck, ReadsPngAndJpegHeadersOnly) {
    // A frame header of length 0x11 = 17: precision 8, height 480, width 640, then 0x01 bytes, the
    // first of which is the component count. The s suffix is needed because a plain literal would
    // end at its NUL byte.
    const std::string sof = "\xFF\xC0\0\x11\x08"s + be16(480) + be16(640) + std::string(12, '\x01');
    struct Case {
        std::string name;
        std::string mime;
        std::string data;
        bool accepted;
    };
    // Cases that put `sof` after another segment show whether the walk gets that far. The DHT
    // segment would read as 5000 x 5000, too large, if C4 counted as a frame header, so acceptance
    // proves it was skipped. The short frame header has length 4, below the 8 needed, and the walk
    // passes on to `sof`. Start of scan and end of image stop the walk, so the `sof` after them
    // must not be found.
    const std::vector<Case> cases = {
        {"png 4000x4000 is exactly 16 megapixels", "image/png", png(4000, 4000), true},
        {"png 1x1", "image/png", png(1, 1), true},
        {"png 4096x3906", "image/png", png(4096, 3906), true},
        {"png 4096x4096", "image/png", png(4096, 4096), false},
        {"png 0x10", "image/png", png(0, 10), false},
        {"png 10x0", "image/png", png(10, 0), false},
        {"png 4097x1", "image/png", png(4097, 1), false},
        // 65536 x 65536 wraps to 0 in 32 bits: the sides are checked first.
        {"png sides whose 32-bit product wraps", "image/png", png(65536, 65536), false},
        {"png 2^32-1 sides", "image/png", png(0xFFFFFFFF, 0xFFFFFFFF), false},
        {"png cut before the height", "image/png", png(10, 10).substr(0, 23), false},
        {"png bad signature", "image/png", "\x89PNX" + png(10, 10).substr(4), false},
        {"png without IHDR first", "image/png",
         png(10, 10).substr(0, 12) + "IDAT" + png(10, 10).substr(16), false},
        {"png with a jpeg mime", "image/jpeg", png(10, 10), false},
        {"png in capitals", "IMAGE/PNG", png(10, 10), false},
        {"jpeg 640x480", "image/jpeg", jpeg(640, 480), true},
        {"jpeg with image/jpg", "image/jpg", jpeg(640, 480), false},
        {"jpeg 4096x4096", "image/jpeg", jpeg(4096, 4096), false},
        {"jpeg height 0", "image/jpeg", jpeg(640, 0), false},
        {"jpeg start of scan first", "image/jpeg", "\xFF\xD8\xFF\xDA\0\x08"s + sof, false},
        {"jpeg end of image first", "image/jpeg", "\xFF\xD8\xFF\xD9"s + sof, false},
        {"jpeg fill bytes skipped", "image/jpeg", "\xFF\xD8\xFF\xFF"s + sof, true},
        {"jpeg only fill bytes", "image/jpeg", "\xFF\xD8\xFF\xFF\xFF\xFF"s, false},
        {"jpeg restart marker", "image/jpeg", "\xFF\xD8\xFF\xD0"s + sof, true},
        {"jpeg restart marker at the end", "image/jpeg", "\xFF\xD8\xFF\x01\xFF\xFF"s, false},
        {"jpeg no marker after segment", "image/jpeg", "\xFF\xD8\xFF\xE0\0\x02\x00"s + sof, false},
        {"jpeg DHT is not a frame header", "image/jpeg",
         "\xFF\xD8\xFF\xC4\0\x11\x08"s + be16(5000) + be16(5000) + std::string(10, '\x01') + sof,
         true},
        {"jpeg short frame header skipped", "image/jpeg", "\xFF\xD8\xFF\xC0\0\x04\x08\x01"s + sof,
         true},
        {"jpeg segment length 1", "image/jpeg", "\xFF\xD8\xFF\xE0\0\x01"s + sof, false},
        {"jpeg segment past the end", "image/jpeg", "\xFF\xD8\xFF\xC0\0\x11\x08\x01\xE0\x02"s,
         false},
        {"jpeg length cut off", "image/jpeg", "\xFF\xD8\xFF\xFF\xFF\xE0\0"s, false},
        {"jpeg segment ends at the data's end", "image/jpeg", "\xFF\xD8\xFF\xE0\0\x04\0\0"s, false},
        {"jpeg under 6 bytes", "image/jpeg", "\xFF\xD8\xFF\xC0\0"s, false},
        {"jpeg without start of image", "image/jpeg", "\xFF\xD9" + jpeg(640, 480).substr(2), false},
        {"gif", "image/gif", "GIF89a\x01\0\x01\0\0\0\0"s, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_picture_dimensions(c.data, c.mime), c.accepted) << c.name;
    }
}

TEST(PictureHeader, GivesTheBitsPerPixelAndAPalettesColours) {
    // A PNG of the given bit depth and colour type, with the chunks given
    // between IHDR and the image data.
    const auto png_of = [](char bit_depth, char colour_type, const std::string& chunks) {
        // The bit depth and the colour type are bytes 24 and 25, right after the width and height.
        // Each be32(0) after a chunk's data fills the four CRC bytes, which the palette search
        // steps over without reading.
        std::string data = png(2, 3);
        data[24] = bit_depth;
        data[25] = colour_type;
        return data + be32(0) + chunks + be32(1) + "IDAT" + "x" + be32(0);
    };
    // A chunk of another type with 9 bytes of data; placed before the palette, it makes the search
    // step over 9 + 12 = 21 bytes to reach PLTE.
    const std::string physical = be32(9) + "pHYs" + std::string(9, '\0') + be32(0);
    // 9 bytes of palette data make 3 entries.
    const std::string palette = be32(9) + "PLTE" + std::string(9, '\x7F') + be32(0);
    std::string grey_jpeg = jpeg(4, 5);
    // The component count is 8 bytes after the marker code, and so 9 after the FF that find
    // locates. Setting it to 1 turns 8 * 3 = 24 bits into 8.
    grey_jpeg[grey_jpeg.find("\xFF\xC0"s) + 9] = '\x01';
    struct Case {
        std::string name;
        std::string mime;
        std::string data;
        std::uint32_t depth;
        std::uint32_t colors;
    };
    // The palette placed after the image data must give 0 colours, since the search ends at IDAT.
    // The PNG cut to 24 bytes still states its size, so a header is expected with depth 0.
    const std::vector<Case> cases = {
        {"png 8-bit truecolour", "image/png", png_of(8, 2, physical), 24, 0},
        {"png 16-bit truecolour with alpha", "image/png", png_of(16, 6, ""), 64, 0},
        {"png 8-bit greyscale with alpha", "image/png", png_of(8, 4, ""), 16, 0},
        {"png 4-bit palette of 3 entries", "image/png", png_of(4, 3, physical + palette), 4, 3},
        {"png palette after the image data", "image/png", png_of(8, 3, "") + palette, 8, 0},
        {"png colour type 5", "image/png", png_of(8, 5, ""), 0, 0},
        {"png cut after the height", "image/png", png(2, 3).substr(0, 24), 0, 0},
        {"jpeg of three 8-bit components", "image/jpeg", jpeg(4, 5), 24, 0},
        {"jpeg of one 8-bit component", "image/jpeg", grey_jpeg, 8, 0},
    };
    for (const Case& c : cases) {
        const auto header = read_picture_header(c.data, c.mime);
        // ASSERT rather than EXPECT, because the lines below read through the optional.
        ASSERT_TRUE(header) << c.name;
        // The PNG cases are 2 x 3 and the JPEG cases 4 x 5, so a swap of width and height would
        // show here.
        EXPECT_EQ(header->size.height, c.name.starts_with("jpeg") ? 5u : 3u) << c.name;
        EXPECT_EQ(std::pair(header->depth, header->colors), std::pair(c.depth, c.colors)) << c.name;
    }
    EXPECT_FALSE(read_picture_header(png(2, 3), "image/gif"));
}

TEST(ArtworkEdit, ChecksTheRecordInOrder) {
    const std::string png_text = base64_encode(png(10, 20));
    // The arguments are raw JSON, quotes included, so a case can put null, 1 or 3.0 where a text
    // or an integer belongs.
    const auto record = [&](std::string_view mime, std::string_view type,
                            std::string_view description, std::string_view data) {
        return "{\"mime\":" + std::string(mime) + ",\"type\":" + std::string(type) +
               ",\"description\":" + std::string(description) + ",\"data\":" + std::string(data) +
               "}";
    };
    const std::string data = "\"" + png_text + "\"";
    const std::string picture_rule =
        "Use a PNG or JPEG up to 8 MiB, 4096 pixels per side and 16 megapixels";
    // 9 MiB is 9,437,184 bytes, a multiple of 3, so its Base64 has exactly 12,582,912 characters
    // and no padding. It passes the text limit and must fail on the decoded size instead.
    const std::string nine_mib = "\"" + base64_encode(png_of_size(10, 20, 9 * 1024 * 1024)) + "\"";
    ASSERT_EQ(nine_mib.size() - 2, max_picture_data_text);  // inside the text limit
    // One character over the limit gives the bounds error, which shows that the text's length is
    // tested before the picture rule.
    const std::string too_long_text = "\"" + std::string(max_picture_data_text + 1, 'A') + "\"";
    struct Case {
        std::string record;
        std::string expected;
    };
    // An empty expected text means that the record is accepted. Records with more than one fault
    // fix the order: the one without a type also has unusable data, yet must report the type.
    // "QR==" is refused because the bits left over after its single byte are not zero; "QQ=="
    // would be the regular form of that byte.
    const std::vector<Case> cases = {
        {record("\"image/png\"", "3", "\"Cover\"", data), ""},
        {record("\"image/png\"", "20", "\"\"", data), ""},
        {"[]", "Picture MIME required"},
        {"{}", "Picture MIME required"},
        {record("1", "3", "\"\"", data), "Picture MIME required"},
        {record("\"image/png\"", "21", "\"\"", data), "Invalid picture type"},
        {record("\"image/png\"", "-1", "\"\"", data), "Invalid picture type"},
        {record("\"image/png\"", "3.0", "\"\"", data), "Invalid picture type"},
        {record("\"image/png\"", "\"3\"", "\"\"", data), "Invalid picture type"},
        {R"({"mime":"image/png","description":"","data":"x"})", "Invalid picture type"},
        {record("\"image/png\"", "3", "null", data), "Picture description required"},
        {record("\"image/png\"", "3", "\"" + std::string(4097, 'd') + "\"", data),
         "Invalid picture description"},
        {record("\"image/png\"", "3", "\"" + std::string(4096, 'd') + "\"", data), ""},
        {record("\"image/png\"", "3", "\"a\\u0000b\"", data), "Invalid picture description"},
        {R"({"mime":"image/png","type":3,"description":""})", "Picture exceeds bounds"},
        {record("\"image/png\"", "3", "\"\"", "7"), "Picture exceeds bounds"},
        {record("\"image/png\"", "3", "\"\"", too_long_text), "Picture exceeds bounds"},
        {record("\"image/png\"", "3", "\"\"", "\"not base64\""), "Invalid picture encoding"},
        {record("\"image/png\"", "3", "\"\"", "\"QR==\""), "Invalid picture encoding"},
        {record("\"image/png\"", "3", "\"\"", nine_mib), picture_rule},
        {record("\"image/gif\"", "3", "\"\"", data), picture_rule},
        {record("\"image/png\"", "3", "\"\"", "\"" + base64_encode(png(4096, 4096)) + "\""),
         picture_rule},
    };
    for (const Case& c : cases) {
        const auto edit = parse_artwork_edit(json(c.record));
        // Some records hold over 12 million characters, so only the first 120 go into a failure
        // message.
        EXPECT_EQ(edit ? "" : edit.error().message, c.expected) << c.record.substr(0, 120);
    }
    // The sourceIndex of -4 would not be a valid index; acceptance shows that members outside the
    // four are not read.
    const auto edit = parse_artwork_edit(
        json(R"({"mime":"image/png","type":3,"description":"Cover","sourceIndex":-4,"data":")" +
             png_text + "\"}"));
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->mime, "image/png");
    EXPECT_EQ(edit->description, "Cover");
    EXPECT_EQ(edit->type, 3);
    EXPECT_EQ(edit->data, png(10, 20));
}

TEST(ArtworkEntry, IsWritableOnlyForPicturesAnEditCouldWrite) {
    const std::string picture = jpeg(640, 480);
    // Comparing the written text, not the parsed value, also fixes the order of the members.
    EXPECT_EQ(write_compact_json(artwork_entry("image/jpeg", 3, "Front", picture, 7)),
              R"({"mime":"image/jpeg","type":3,"description":"Front","data":")" +
                  base64_encode(picture) + R"(","sourceIndex":7,"readOnly":false})");
    EXPECT_TRUE(artwork_entry("image/gif", 0, "", "GIF89a", 0)["readOnly"].get<bool>());
    // The bytes are a JPEG that passes under image/jpeg, so the MIME text alone makes this entry
    // read-only.
    EXPECT_TRUE(artwork_entry("image/jpg", 0, "", picture, 0)["readOnly"].get<bool>());
    // This picture and the one below share the same header and differ by one byte in size, which
    // sets the limit at exactly 8 MiB, inclusive.
    const std::string large = png_of_size(10, 20, max_picture_bytes + 1);
    EXPECT_TRUE(artwork_entry("image/png", 0, "", large, 0)["readOnly"].get<bool>());
    const std::string largest = png_of_size(10, 20, max_picture_bytes);
    EXPECT_FALSE(artwork_entry("image/png", 0, "", largest, 0)["readOnly"].get<bool>());
    // Numbers are of the unsigned kind, as a report read back from JSON has them.
    EXPECT_TRUE(
        json_equal(artwork_entry("image/jpeg", 3, "Front", picture, 7),
                   json(write_compact_json(artwork_entry("image/jpeg", 3, "Front", picture, 7)))));
}

}  // namespace
}  // namespace kelu::edit_rules

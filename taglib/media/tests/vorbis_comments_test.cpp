// The native Vorbis comment list: the strict block reader, the custom entries
// in file order with their stored spelling, and the rule for custom names.
#include "vorbis_comments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelu/base64.hpp"
#include "kelu/json.hpp"
#include "kelu/test_support/byte_strings.hpp"

namespace kelu::media {
namespace {

using namespace std::string_literals;

using test_support::be32;
using test_support::le32;

// Assembles Vorbis comment blocks from plain "KEY=value" strings and checks what the parser, the
// summary, the custom entry report and the name rule make of them. The blocks end right after the
// last entry, so a test that wants a framing byte appends it. Pictures travel as Base64 text
// inside comments, built from the big-endian FLAC structure, while the block's own lengths are
// little-endian. The parser's result serves as the reference for the summary, which has to agree
// with it even on damaged pictures.
std::string block(const std::vector<std::string>& entries, std::string_view vendor = "kelu test") {
    std::string out = le32(static_cast<std::uint32_t>(vendor.size())) + std::string(vendor) +
                      le32(static_cast<std::uint32_t>(entries.size()));
    for (const std::string& entry : entries)
        out += le32(static_cast<std::uint32_t>(entry.size())) + entry;
    return out;
}

// The numbers are, in order, type 3, the MIME type and description with their lengths, width 2,
// height 3, depth 24, 0 colours and the data length. Tests rely on the 2 by 3 size and on the 46
// bytes that precede the data.
std::string flac_picture(std::string_view data) {
    return be32(3) + be32(9) + "image/png" + be32(5) + "front" + be32(2) + be32(3) + be32(24) +
           be32(0) + be32(static_cast<std::uint32_t>(data.size())) + std::string(data);
}

TEST(VorbisComments, CustomEntriesKeepFileOrderSpellingAndDuplicates) {
    auto list = parse_vorbis_comment_block(block(
        {"TITLE=A", "KARAOKE_PROVIDER=SC", "karaoke_provider=SF", "TITLE=B", "Foo=1", "FOO=2"}));
    ASSERT_TRUE(list) << list.error().message;
    EXPECT_EQ(list->vendor, "kelu test");
    ASSERT_EQ(list->comments.size(), 6u);
    // TITLE is absent because it has a field of its own. Names that differ only in case form one
    // entry under the first spelling, with the values in file order and "value" repeating the
    // first of them.
    EXPECT_EQ(write_compact_json(vorbis_custom_entries(list->comments)),
              R"([{"key":"KARAOKE_PROVIDER","value":"SC","values":["SC","SF"],"readOnly":false},)"
              R"({"key":"Foo","value":"1","values":["1","2"],"readOnly":false}])");
    const ItemTag tag = vorbis_item_tag(*list);
    EXPECT_EQ(item_texts(tag, "TrackTitle"), (std::vector<std::string>{"A", "B"}));
}

TEST(VorbisComments, EntriesThatAnEditCouldNotWriteBackAreReadOnly) {
    // 65 values are one more than an entry reports. An edit based on the 64 reported would lose
    // the last, so the entry is read-only.
    std::vector<std::string> many(65, "X=v");
    many.push_back("Rating:Kelu=5");
    many.push_back("Empty=");
    auto list = parse_vorbis_comment_block(block(many));
    ASSERT_TRUE(list);
    const JsonValue entries = vorbis_custom_entries(list->comments);
    // The three entries are X, the rating and the empty value, each read-only for a different
    // reason.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]["values"].size(), 64u);
    for (const JsonValue& entry : entries)
        EXPECT_TRUE(entry["readOnly"].get<bool>()) << entry.dump();
}

// The summary counts the pictures the list holds and keeps the comments it
// keeps, whichever way a picture comment falls short of being a picture.
TEST(VorbisComments, TheSummaryCountsThePicturesTheListHolds) {
    // The claimed data length is independent of the data, so a row can state too much or too
    // little. The 16 zero bytes stand where width, height, depth and colours go.
    const auto picture = [](std::string_view mime, std::string_view description,
                            std::uint32_t claimed, std::string_view data) {
        return "METADATA_BLOCK_PICTURE=" +
               base64_encode(
                   be32(3) + be32(static_cast<std::uint32_t>(mime.size())) + std::string(mime) +
                   be32(static_cast<std::uint32_t>(description.size())) + std::string(description) +
                   std::string(16, '\0') + be32(claimed) + std::string(data));
    };
    // With this MIME type the data length field starts beyond byte 6000, so it cannot be found by
    // decoding just the start of the text.
    const std::string long_mime(6000, 'm');
    // One character far into the text that is not Base64.
    const auto spoiled = [](std::string text) {
        // The row's picture has 46 + 40,000 bytes, which is 53,396 Base64 characters. Index 30001
        // lies inside the image data, so the picture's leading fields still decode and only a
        // check of the whole text finds the fault.
        text[30001] = '.';
        return text;
    };
    const std::vector<std::vector<std::string>> blocks = {
        {picture("image/png", "front", 7, "PNGDATA"), "TITLE=T"},
        {picture("image/png", "", 7, "PNGDATA and more"), picture("", "", 0, "")},
        {picture("image/png", "", 8, "PNGDATA"), "ARTIST=A"},  // data cut short
        {picture("image/\xFF", "", 1, "x")},                   // MIME not UTF-8
        {picture("image/png", "\xC3", 1, "x")},                // description not UTF-8
        {picture(long_mime, "d", 3, "abc")},                   // fields past the decoded part
        {picture(long_mime, "d", 4, "abc")},
        {"METADATA_BLOCK_PICTURE=" + base64_encode(std::string(40000, 'x'))},
        {"METADATA_BLOCK_PICTURE=" + spoiled(base64_encode(flac_picture(std::string(40000, 'p'))))},
        {"metadata_block_picture=" + base64_encode("x") + "=",
         "METADATA_BLOCK_PICTURE=not base64!"},
        {"COVERART=" + base64_encode(flac_picture("PNGDATA"))},
    };
    // No expected counts are written down: each block goes through both readers and the results
    // are compared. A new row therefore needs only its entries.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto list = parse_vorbis_comment_block(block(blocks[i]));
        const auto summary = summarize_vorbis_comment_block(block(blocks[i]));
        ASSERT_TRUE(list && summary) << i;
        std::uint64_t bytes = 0;
        // Counts the decoded image bytes, not the Base64 text or the structure around them.
        for (const VorbisPicture& p : list->pictures) bytes += p.picture.data.size();
        EXPECT_EQ(summary->comments, list->comments) << i;
        EXPECT_EQ(summary->pictures, list->pictures.size()) << i;
        EXPECT_EQ(summary->picture_bytes, bytes) << i;
    }
    // One byte is too short for the 4-byte vendor length, and both readers have to refuse it with
    // the same text.
    EXPECT_EQ(summarize_vorbis_comment_block("\x05").error().message,
              parse_vorbis_comment_block("\x05").error().message);
}

TEST(VorbisComments, TheCustomEntriesStopAt512) {
    std::vector<std::string> entries;
    // The names are distinct, so the 600 comments cannot merge and the limit applies to entries,
    // not values.
    for (int i = 0; i < 600; ++i) entries.push_back("K" + std::to_string(i) + "=v");
    auto list = parse_vorbis_comment_block(block(entries));
    ASSERT_TRUE(list);
    EXPECT_EQ(vorbis_custom_entries(list->comments).size(), 512u);
}

TEST(VorbisComments, PictureCommentsBecomePicturesUnlessTheyDoNotDecode) {
    const std::string good = "METADATA_BLOCK_PICTURE=" + base64_encode(flac_picture("PNGDATA"));
    auto list =
        parse_vorbis_comment_block(block({good, "metadata_block_picture=not base64!", "TITLE=T"}));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->pictures.size(), 1u);
    EXPECT_EQ(list->pictures[0].picture.data, "PNGDATA");
    EXPECT_EQ(list->pictures[0].picture.description, "front");
    EXPECT_EQ(list->pictures[0].info.height, 3u);
    // The comment that did not decode stays in the list with its stored spelling, next to TITLE,
    // so it is not lost. The decoded one is removed from the comments.
    ASSERT_EQ(list->comments.size(), 2u);
    EXPECT_EQ(list->comments[0].key, "metadata_block_picture");
}

TEST(VorbisComments, TheBlockReaderIsStrict) {
    struct Row {
        std::string name;
        std::string bytes;
        std::string error;
    };
    // The cut rows state more than follows: 10 bytes of vendor over 3, 1000 comments over none, 20
    // bytes of comment over 7. The tilde is just past the last character a Vorbis key may have,
    // the closing brace.
    const std::vector<Row> rows = {
        {"cut vendor", le32(10) + "abc", "Truncated Vorbis comment block"},
        {"count beyond the bytes", le32(0) + le32(1000), "Truncated Vorbis comment block"},
        {"cut comment", le32(0) + le32(1) + le32(20) + "TITLE=x", "Truncated Vorbis comment block"},
        {"no equals sign", block({"TITLE"}), "Invalid Vorbis comment"},
        {"empty key", block({"=x"}), "Invalid Vorbis comment"},
        {"key outside the alphabet", block({"TI~TLE=x"}), "Invalid Vorbis comment"},
        {"value not UTF-8", block({"TITLE=\xFF"}), "Invalid Vorbis comment"},
    };
    for (const Row& row : rows) {
        auto list = parse_vorbis_comment_block(row.bytes);
        // Asserted, not expected, because error() on the next line needs a failed result.
        ASSERT_FALSE(list) << row.name;
        EXPECT_EQ(list.error().message, row.error) << row.name;
    }
    auto framed = parse_vorbis_comment_block(block({"A=b"}) + "\x01");
    EXPECT_TRUE(framed) << "the framing bit and padding after the list are ignored";
    // 30 bytes end right after the width: 4 of type, 4 + 9 of MIME type, 4 + 5 of description and
    // 4 of width.
    EXPECT_FALSE(parse_flac_picture(flac_picture("data").substr(0, 30)));
}

TEST(VorbisComments, TheCustomNameRule) {
    const std::string reserved = "Invalid/reserved Vorbis custom name; use its dedicated field";
    const std::string spaced =
        "Custom names must contain 1–128 characters without surrounding spaces or control "
        "characters";
    // An empty text means the name is accepted. Field names and picture keys are refused in any
    // letter case, and a rating by its prefix with the colon, which is why RATINGS passes. Length
    // and spaces have their own text.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"KARAOKE_PROVIDER", ""},
        {"My Key", ""},
        {" lead", spaced},
        {"", spaced},
        {"a~b", reserved},
        {"caf\xC3\xA9", reserved},
        {"a=b", reserved},
        {"title", reserved},
        {"Album Artist", reserved},
        {"coverartmime", reserved},
        {"Metadata_Block_Picture", reserved},
        {"RATING:x", reserved},
        {"rating:", reserved},
        {"RATINGS", ""},
    };
    for (const auto& [name, error] : rows) {
        const Status status = check_vorbis_custom_name(name);
        EXPECT_EQ(status ? std::string() : status.error().message, error) << name;
    }
}

}  // namespace
}  // namespace kelu::media

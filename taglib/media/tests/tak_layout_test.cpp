// The TAK layout: one row per way a stream is refused, then the layouts of
// the streams it takes, over an in-memory host.
#include "tak_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelu/json.hpp"
#include "kelu/test_support/ape_tags.hpp"
#include "kelu/test_support/memory_stream.hpp"

namespace kelu::media {
namespace {

using test::MemoryStream;
using namespace kelu::test_support;
using namespace std::string_literals;

// Builds streams byte by byte in strings and runs the TAK layout reader over them from memory.
// layout_error turns a read into "ok" or the refusal's text, so a table compares one string per
// row; layout_of hands back the layout itself and checks that reading wrote nothing. Many streams
// are head plus audio with tag items and a footer appended, so a row's fault lies in what differs
// from that valid base. Further tests cover the checksum, the span limit and the JSON report.
const std::string head = tak_head();
const std::string audio(40, 'a');

std::string layout_error(const std::string& bytes) {
    MemoryStream host{.data = bytes};
    const auto layout = read_tak_layout(host.stream(false));
    // "ok" stands for success so that a table can also hold a stream that is accepted, such as the
    // binary value that is no UTF-8.
    return layout ? "ok" : layout.error().message;
}

TakLayout layout_of(const std::string& bytes) {
    MemoryStream host{.data = bytes};
    auto layout = read_tak_layout(host.stream(false));
    // The message is evaluated only when the expectation fails, so error() is not called on a
    // layout that was read.
    EXPECT_TRUE(layout) << layout.error().message;
    EXPECT_EQ(host.count(media_io::CallerStreamOp::Write) +
                  host.count(media_io::CallerStreamOp::SetLength),
              0u);
    // A failed read yields a default layout instead of dereferencing an absent one; the failure is
    // already recorded above.
    return layout ? *layout : TakLayout{};
}

// The argument is the length the block states, its 3 CRC bytes included: 13 gives 10 filler bytes
// and the CRC. It must be at least 3, or the unsigned subtraction wraps.
std::string stream_info_of(std::size_t bytes) {
    return tak_block(1, std::string(bytes - 3, 'i'), true);
}

// An item whose head and key stand inside a type 5 block and whose value runs
// over the end block and the audio, closed by a footer without header: a tag
// that reaches back into the metadata.
std::string tag_reaching_into_metadata() {
    // The value's 44 bytes are the 4-byte end block and the 40 bytes of audio. The head itself has
    // 14 bytes: 4 of length, 4 of flags, "Reach" and its NUL.
    const std::string item_head = le32(4 + 40) + le32(2) + "Reach"s + '\0';
    const std::string blocks =
        "tBaK" + stream_info_of(13) + tak_block(5, item_head, false) + tak_block(0, "", false);
    // The footer states 14 + 44 + 32 = 90 bytes, its own 32 included, so counting back from the
    // end lands on the first data byte of the type 5 block. A change to the length of the audio
    // has to be carried into both 44s.
    return blocks + audio +
           ape_footer(2000, static_cast<std::uint32_t>(item_head.size() + 44 + 32), 1, 0);
}

// The count includes the stream information but not the end block, hence the loop from 1: a count
// of 3 gives the information and two empty type 5 blocks.
std::string blocks_before_end(std::size_t count) {
    std::string stream = "tBaK" + stream_info_of(13);
    for (std::size_t i = 1; i < count; ++i) stream += tak_block(5, "", false);
    return stream + tak_block(0, "", false) + audio;
}

TEST(TakLayout, EveryRefusalHasItsText) {
    const std::string info = stream_info_of(13);
    const std::string end = tak_block(0, "", false);
    const std::uint32_t crc = crc24_bitwise("ab");
    // A block header is a type byte and a 3-byte little-endian length, here type 4 and length 5
    // for two data bytes and the CRC. The checksum is right in value, so the row fails on byte
    // order alone.
    const std::string crc_big_endian = "\x04\x05\x00\x00"s + "ab" + static_cast<char>(crc >> 16) +
                                       static_cast<char>(crc >> 8) + static_cast<char>(crc);
    // Eight data bytes: a 5-byte offset of 0 and a 3-byte size of 40, which fits the audio. The
    // row that holds the block twice is therefore refused for the repetition.
    const std::string last_frame = tak_block(7, le32(0) + '\0' + le24(40), true);
    const std::string item = ape_item({"Title", "x"});
    struct Row {
        std::string name;
        std::string stream;
        std::string error;
    };
    // A last frame's offset counts from the end of the metadata: tak_head(1, 40) ends at 41, past
    // 40 bytes of audio. In APEv2 flags, bit 31 announces a header and bit 29 marks the header
    // itself, so 0xA0000000 suits a header. The stated tag size covers items and footer but no
    // header: three 12-byte items give 36 + 32 = 68, and a count of 2 leaves 12 bytes over.
    const std::vector<Row> rows = {
        {"eleven bytes", "tBaK" + std::string(7, '\0'), "Invalid TAK stream"},
        {"under 16 bytes", "tBaK" + end + "abcd", "Missing TAK stream metadata/audio"},
        {"the signature in another letter case", "TBAK" + info + end + audio, "Invalid TAK stream"},
        {"no end block", "tBaK" + info, "Truncated TAK metadata block"},
        {"a cut block header", "tBaK" + info + "\x05\x00", "Truncated TAK metadata block"},
        {"an end block with data", "tBaK" + info + "\x00\x01\x00\x00x"s + audio,
         "Nonempty TAK end block"},
        {"a block past the end", "tBaK" + info + "\x05\xFF\x00\x00"s + audio,
         "TAK metadata bounds exceeded"},
        {"a wrong CRC", "tBaK" + info + tak_block(4, "ab", false) + "xyz" + end + audio,
         "TAK metadata CRC mismatch"},
        {"a CRC stored big-endian", "tBaK" + info + crc_big_endian + end + audio,
         "TAK metadata CRC mismatch"},
        {"a CRC block under 3 bytes", "tBaK" + info + "\x02\x02\x00\x00xy"s + end + audio,
         "TAK metadata CRC mismatch"},
        {"stream information of 12 bytes", "tBaK" + stream_info_of(12) + end + audio,
         "Ambiguous TAK stream information"},
        {"two stream informations", "tBaK" + info + info + end + audio,
         "Ambiguous TAK stream information"},
        {"no stream information", "tBaK" + end + audio, "Missing TAK stream metadata/audio"},
        {"no audio", "tBaK" + info + end, "Missing TAK stream metadata/audio"},
        {"a last-frame block of 10 bytes",
         "tBaK" + info + tak_block(7, "1234567", true) + end + audio,
         "Invalid TAK last-frame location"},
        {"two last-frame blocks", "tBaK" + info + last_frame + last_frame + end + audio,
         "Invalid TAK last-frame location"},
        {"an empty last frame", tak_head(0, 0) + audio, "Empty TAK last frame"},
        {"a last frame past the end", tak_head(1, 40) + audio, "TAK last frame exceeds stream"},
        {"a last frame 100 bytes before the end", tak_head(0, 40) + audio + std::string(100, 'z'),
         "TAK audio/tag boundary mismatch"},
        {"a tag reaching into the metadata", tag_reaching_into_metadata(),
         "TAK audio/tag boundary mismatch"},
        {"65,537 blocks before the end block", blocks_before_end(65537),
         "Missing TAK stream metadata/audio"},
        {"APEv2 version 1000", head + audio + item + ape_footer(1000, 32 + item.size(), 1, 0),
         "Unsupported APEv2 footer"},
        {"footer flag bit 29",
         head + audio + item + ape_footer(2000, 32 + item.size(), 1, 0x20000000),
         "Unsupported APEv2 footer"},
        {"footer reserved bytes",
         head + audio + item + ape_footer(2000, 32 + item.size(), 1, 0).substr(0, 31) + "x",
         "Unsupported APEv2 footer"},
        {"a size over the stream", head + audio + item + ape_footer(2000, 4096, 1, 0),
         "Unsupported APEv2 footer"},
        {"no room for the header",
         head + "a" + item + ape_footer(2000, 32 + item.size(), 1, 0x80000000),
         "Missing APEv2 header"},
        {"a header of another count",
         head + audio + ape_footer(2000, 32 + item.size(), 2, 0xA0000000) + item +
             ape_footer(2000, 32 + item.size(), 1, 0x80000000),
         "APEv2 header/footer mismatch"},
        {"an item count of 2 over three items",
         head + audio + ape_item({"Aa", "1"}) + ape_item({"Bb", "2"}) + ape_item({"Cc", "3"}) +
             ape_footer(2000, 32 + 3 * 12, 2, 0),
         "Unexpected bytes inside APEv2 span"},
        {"Artist and ARTIST", head + audio + ape_tag({{"Artist", "a"}, {"ARTIST", "b"}}),
         "Ambiguous/truncated APEv2 item"},
        {"an item keyed TAG", head + audio + ape_tag({{"TAG", "a"}}), "key 'TAG' is illegal"},
    };
    for (const Row& row : rows) EXPECT_EQ(layout_error(row.stream), row.error) << row.name;
}

TEST(TakLayout, TheItemParserRefusesEveryMalformedItem) {
    // Size and flags of the footer fit the items, with no header announced, so a refusal comes
    // from the items themselves.
    const auto tag_of = [](const std::string& items, std::uint32_t count) {
        return head + audio + items +
               ape_footer(2000, static_cast<std::uint32_t>(items.size() + 32), count, 0);
    };
    struct Row {
        std::string name;
        std::string items;
        std::uint32_t count;
        std::string error;
    };
    // An item starts with 4 bytes of value length and 4 of flags. Flag bit 0 is read-only and the
    // next two are the kind, so 2 is binary, 4 a locator and 6 the unsupported kind 3. "K\xFF" has
    // two bytes to get past the length check and fail on its encoding.
    const std::vector<Row> rows = {
        {"fewer than 8 bytes", "1234567", 1, "Truncated APEv2 item"},
        {"flags above 7", le32(0) + le32(8) + "Key\0"s, 1, "Unsupported APEv2 item flags"},
        {"kind 3", le32(0) + le32(6) + "Key\0"s, 1, "Unsupported APEv2 item flags"},
        {"nothing after the head", le32(0) + le32(0), 1, "Missing APEv2 key terminator"},
        {"no NUL", le32(0) + le32(0) + "Key", 1, "Missing APEv2 key terminator"},
        {"a one-byte key", ape_item({"K", ""}), 1, "Invalid APEv2 key length"},
        {"a 256-byte key", ape_item({std::string(256, 'k'), ""}), 1, "Invalid APEv2 key length"},
        {"a key that is no UTF-8", ape_item({"K\xFF", ""}), 1, "Invalid APEv2 key"},
        {"a value past the region", le32(5) + le32(0) + "Key\0abc"s, 1,
         "Ambiguous/truncated APEv2 item"},
        {"keys that differ in case", ape_item({"Mood", "a"}) + ape_item({"MOOD", "b"}), 2,
         "Ambiguous/truncated APEv2 item"},
        {"a text that is no UTF-8", ape_item({"Title", "\xC3"}), 1, "Invalid APEv2 UTF-8"},
        {"a locator that is no UTF-8", ape_item({"Site", "\xFF", 4}), 1, "Invalid APEv2 locator"},
        {"a key with a non-ASCII letter", ape_item({"K\xC3\xA9y", ""}), 1,
         "item key contains invalid characters"},
        {"a key with a control character", ape_item({"K\ty", ""}), 1,
         "item key contains invalid characters"},
        {"OggS in another case", ape_item({"oggs", ""}), 1, "key 'oggs' is illegal"},
        {"a binary value that is no UTF-8 is fine", ape_item({"Blob", "\xFF\x00"s, 2}), 1, "ok"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(layout_error(tag_of(row.items, row.count)), row.error) << row.name;
}

TEST(TakLayout, ReportsWhereTheAudioEndsAndTheTagLies) {
    const std::string plain = head + audio;
    TakLayout layout = layout_of(plain);
    // Without a tag the offset is still set, to the end of the audio; the size of 0 tells that no
    // tag is there.
    EXPECT_EQ(layout.ape_offset, plain.size());
    EXPECT_EQ(layout.ape_size, 0u);
    EXPECT_FALSE(layout.last_frame_known);
    EXPECT_FALSE(layout.secondary_id3v1_present);
    EXPECT_TRUE(layout.tag.items.empty());
    EXPECT_FALSE(layout.tag.read_only);

    layout = layout_of(plain + id3v1_tail("Tail"));
    EXPECT_EQ(layout.ape_offset, plain.size());
    EXPECT_TRUE(layout.secondary_id3v1_present);

    // The last frame ends at the end of the stream: "TAG" 128 bytes before
    // the end is audio.
    const std::string framed = tak_head(0, 200) + std::string(72, 'a') + id3v1_tail("audio");
    layout = layout_of(framed);
    EXPECT_TRUE(layout.last_frame_known);
    // The 72 filler bytes and the 128 of the tail make up the 200 bytes of the frame.
    EXPECT_EQ(layout.native_audio_end, framed.size());
    EXPECT_EQ(layout.ape_offset, framed.size());
    EXPECT_FALSE(layout.secondary_id3v1_present);

    // The system's own form: header and footer, flags 0xE0000000 and 0xC0000000.
    const std::string tag =
        ape_tag({{"Title", "A\0B"s}, {"Cover Art (Front)", "d\0png"s, 3}}, 0xC0000001);
    const std::string tagged = tak_head(0, 40) + audio + tag + id3v1_tail("Tail");
    layout = layout_of(tagged);
    // The last-frame block adds the 15 bytes: 4 of header, 8 of location and 3 of CRC.
    EXPECT_EQ(layout.native_audio_end, head.size() + 15 + audio.size());
    EXPECT_EQ(layout.ape_offset, layout.native_audio_end);
    // Unlike the size stored in the footer, ape_size includes the tag's header.
    EXPECT_EQ(layout.ape_size, tag.size());
    EXPECT_TRUE(layout.secondary_id3v1_present);
    // Bit 0 of 0xC0000001 locks the tag as a whole. The items carry their own bit, so Title below
    // stays writable.
    EXPECT_TRUE(layout.tag.read_only);
    EXPECT_EQ(layout.tag.items, (std::vector<ApeTagItem>{
                                    {"Title", ApeItemKind::Text, "A\0B"s, false},
                                    {"Cover Art (Front)", ApeItemKind::Binary, "d\0png"s, true}}));

    // A footer without header: the tag begins with its first item.
    const std::string bare = ape_tag({{"Mood", "calm"}}, 0);
    layout = layout_of(plain + bare);
    EXPECT_EQ(layout.ape_offset, plain.size());
    EXPECT_EQ(layout.ape_size, bare.size());

    // Blocks of unknown types pass unchecked; the type byte's top bit is ignored.
    const std::string odd = "tBaK\x81"s + stream_info_of(13).substr(1) +
                            tak_block(5, "\x01\x02 anything", false) +
                            tak_block(4, "checked", true) + tak_block(0x80, "", false) + audio;
    // 0x81 is read as type 1 and 0x80 as the end block.
    EXPECT_EQ(layout_error(odd), "ok");
    // 65,536 blocks before the end block are the most that pass; the refusal table holds the
    // stream with one more.
    EXPECT_EQ(layout_error(blocks_before_end(65536)), "ok");
}

TEST(TakLayout, TheCrcIsThatOfOpenPgp) {
    const std::string check = "123456789";
    EXPECT_EQ(tak_crc24({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}),
              0x21CF02u);
    // Empty input returns the starting value, as nothing is applied to the result at the end.
    EXPECT_EQ(tak_crc24({}), 0xB704CEu);
    std::string bytes;
    // Steps of 7 modulo 256 meet every byte value within the first 256 bytes, because 7 is odd.
    for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i * 7));
    EXPECT_EQ(tak_crc24({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}),
              crc24_bitwise(bytes));
}

TEST(TakLayout, SpansOver16MiBAreRefusedBeforeAnyCall) {
    MemoryStream host{.data = head + audio};
    // 16777217 is 16 * 1024 * 1024 + 1, the first length over the limit.
    EXPECT_EQ(read_tak_span(host.stream(false), 0, 16777217).error().message,
              "TAK metadata exceeds 16 MiB");
    // This has to stand before the next read, which does call the host.
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(read_tak_span(host.stream(false), 0, 4).value(), "tBaK");
}

TEST(TakLayout, TheReportGetsItsMembers) {
    JsonValue report = JsonValue::object();
    report["ok"] = true;
    report["format"] = "Ape";
    report["artworkWritable"] = true;
    TakLayout layout;
    layout.ape_offset = 100;
    layout.ape_size = 64;
    layout.secondary_id3v1_present = true;
    // "format" changes from Ape to Tak in its old place, and the layout's members follow the
    // existing ones. The audio end is null as long as last_frame_known is false.
    EXPECT_EQ(write_compact_json(tak_layout_json(report, layout)),
              R"({"ok":true,"format":"Tak","artworkWritable":true,"apeOffset":100,"apeSize":64,)"
              R"("nativeAudioEnd":null,"secondaryId3v1Present":true})");
    layout.last_frame_known = true;
    layout.native_audio_end = 100;
    EXPECT_EQ(tak_layout_json(report, layout)["nativeAudioEnd"], 100u);
}

}  // namespace
}  // namespace kelu::media

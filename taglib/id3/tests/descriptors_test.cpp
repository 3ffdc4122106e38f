// Frames whose payload splits at a terminator into a descriptor and a rest
// (COMM, TXXX, USLT, SYLT, APIC): an empty descriptor is the empty text in
// every encoding, while a UTF-16 descriptor with text still needs its own mark.
#include <array>
#include <string>
#include <string_view>

#include "edit_check.hpp"
#include "kelu/id3/frame_payloads.hpp"
#include "kelu/id3/lyrics.hpp"
#include "kelu/id3/rich_edits.hpp"
#include "kelu/id3/text.hpp"
#include "tag_builder.hpp"

namespace kelu::id3 {
namespace {

using namespace test;

constexpr std::array<std::string_view, 5> described_ids = {"COMM", "TXXX", "USLT", "SYLT", "APIC"};

std::string terminator(int encoding) {
    return encoding == 1 || encoding == 2 ? "\0\0"s : "\0"s;
}

// An ASCII text in the encoding, with a mark for encoding 1.
std::string encoded(std::string_view ascii, int encoding) {
    if (encoding != 1 && encoding != 2) return std::string(ascii);
    std::string out = encoding == 1 ? "\xFF\xFE" : "";
    for (char c : ascii) {
        out += encoding == 1 ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return out;
}

// The frame's payload: what comes before the descriptor, the descriptor and
// its terminator, then the text "x" (a SYLT cue at 5 ms; raw picture data).
std::string described_body(std::string_view id, int encoding, std::string_view descriptor) {
    std::string body(1, static_cast<char>(encoding));
    if (id == "COMM" || id == "USLT") body += "eng";
    if (id == "SYLT") body += "eng\x02\x01";
    if (id == "APIC") body += "image/png\0\x03"s;
    body += std::string(descriptor) + terminator(encoding);
    if (id == "APIC") return body + "x";
    body += encoded("x", encoding);
    if (id == "SYLT") body += terminator(encoding) + be32(5);
    return body;
}

std::string error_text(std::string_view message) {
    return "error: " + std::string(message);
}

// What the frame's reader takes from a tag holding only the frame:
// "descriptor|text", or "error: " and its message. The parser keeps only the
// text of a comment without a descriptor, and of no other.
std::string read_described(std::string_view id, const std::string& body) {
    const auto tag = parse_id3v2_tag(tag_bytes(4, {frame(id, body)}));
    if (!tag) return error_text(tag.error().message);
    const Id3Frame& only = tag->frames.front();
    if (id == "COMM") {
        const auto comment = tag->fields.find("comment");
        return comment == tag->fields.end() ? "described" : "|" + comment->get<std::string>();
    }
    if (id == "TXXX") {
        const auto text = decode_user_text_frame(only);
        return text ? text->description + "|" + text->value : error_text(text.error().message);
    }
    if (id == "APIC") {
        const auto picture = read_picture_frame(only);
        return picture ? picture->description + "|" + std::string(picture->data)
                       : error_text(picture.error().message);
    }
    const JsonValue report = lyrics_records_report(*tag);
    const JsonValue& record = report["records"][0];
    if (record.contains("reason")) return error_text(record["reason"].get<std::string>());
    const JsonValue& text = id == "USLT" ? record["text"] : record["cues"][0]["text"];
    return record["description"].get<std::string>() + "|" + text.get<std::string>();
}

TEST(DescribedFrames, ReadAnEmptyDescriptorInEveryEncoding) {
    for (const std::string_view id : described_ids) {
        for (int encoding = 0; encoding <= 3; ++encoding) {
            EXPECT_EQ(read_described(id, described_body(id, encoding, "")), "|x")
                << id << " encoding " << encoding;
            EXPECT_EQ(read_described(id, described_body(id, encoding, encoded("d", encoding))),
                      id == "COMM" ? "described" : "d|x")
                << id << " encoding " << encoding;
        }
        // A descriptor with text but no mark of its own borrows none.
        EXPECT_EQ(read_described(id, described_body(id, 1, "d\0"s)),
                  "error: UTF-16 ID3 text requires a BOM")
            << id;
    }
}

TEST(DescribedFrames, ReadAndEditTheTagLameWrites) {
    const auto tag = parse_id3v2_tag(
        lame_tag({"Africa", "Toto", "x", {{"KARAOKE_PROVIDER", "DK"}}}) + mpeg_frames());
    ASSERT_TRUE(tag) << tag.error().message;
    EXPECT_EQ(tag->fields.dump(), R"({"title":"Africa","artist":"Toto","comment":"x"})");
    const RichTagView view = rich_tag_report(*tag);
    EXPECT_EQ(write_compact_json(view["custom"]),
              R"([{"key":"KARAOKE_PROVIDER","value":"DK","values":["DK"],"readOnly":false}])");
    EXPECT_EQ(write_compact_json(view["warnings"]), "[]");
    // The comment without a descriptor is the field's: an edit replaces it.
    const Edited edited = expect_edit(
        *tag, json(R"({"comment":"y","__custom":{"KARAOKE_PROVIDER":["SF"]}})"), {3, 4});
    EXPECT_EQ(frame_ids(edited.tag), "TSSE TIT2 TPE1 TLEN COMM TXXX");
}

}  // namespace
}  // namespace kelu::id3

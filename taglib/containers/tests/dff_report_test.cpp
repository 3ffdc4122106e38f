// The DSDIFF report: the member order of a rich and of a legacy view, the
// native summary and texts, the warnings and raw entries it adds, and the
// edit switches of a read-only file.
#include "dff_report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapter_runs.hpp"
#include "dff_adapter.hpp"
#include "dsd_files.hpp"
#include "kelu/test_support/id3_tags.hpp"
#include "kelu/test_support/images.hpp"
#include "report_members.hpp"

namespace kelu::containers {
namespace {

using namespace std::literals;
using test::dff_chunk;
using test::dff_diin;
using test::dsd_dff;
using test_support::frame;

// A refused run is recorded as a non-fatal failure and yields a default JsonValue, so the calling
// test goes on and its later checks fail as well instead of reading an empty answer.
JsonValue inspect(const std::string& bytes) {
    test::AdapterRun run = test::run_adapter(run_dff_adapter, bytes);
    EXPECT_TRUE(run.answer) << run.outcome();
    return run.answer ? *run.answer : JsonValue();
}

// Keeps the report's order and any repeated keys, so one comparison pins both which raw entries
// exist and where they stand.
JsonValue raw_keys(const JsonValue& report) {
    JsonValue keys = JsonValue::array();
    for (const JsonValue& entry : report["raw"]) keys.push_back(entry["key"]);
    return keys;
}

// The leading zero is the text encoding byte of an ID3v2.3 text frame. It needs the s suffix,
// because a plain literal would end at that byte and the frame would lose its encoding.
std::string v23_tag(std::string_view title, std::string_view artist) {
    return test_support::tag_bytes(3, {frame("TIT2", "\x00"s + std::string(title), 3),
                                       frame("TPE1", "\x00"s + std::string(artist), 3)});
}

// The titles agree and only the artists differ, so exactly one warning is due. The ID3 value wins
// in fields, while nativeDff keeps the stored DIIN texts next to it.
TEST(DffReport, AnId3ChunkWhoseArtistDiffersFromTheNativeOne) {
    const JsonValue report = inspect(
        dsd_dff(4096, {}, {dff_diin("Song", "Other"), dff_chunk("ID3 ", v23_tag("Song", "Band"))})
            .bytes());
    EXPECT_EQ(test::member_names(report),
              test::view_members_then({"nativeDff", "fields", "artwork", "multiple", "raw",
                                       "custom", "warnings", "writableFields", "format", "tagType",
                                       "requiresConversion", "sourceReadOnly", "artworkWritable"}));
    EXPECT_EQ(report["format"], "Dff");
    EXPECT_EQ(report["tagType"], "Id3v2");
    EXPECT_EQ(report["requiresConversion"], false);
    EXPECT_EQ(report["sourceReadOnly"], false);
    EXPECT_EQ(report["artworkWritable"], true);
    EXPECT_EQ(report["fields"]["artist"], "Band");
    EXPECT_EQ(report["nativeDff"],
              JsonValue::parse(
                  R"({"fields":{"title":"Song","artist":"Other"},"present":true,"hasId3":true,
                                   "id3Location":"root","policies":["sync","preserve","remove"]})"));
    EXPECT_EQ(report["warnings"],
              JsonValue::array(
                  {"Native DFF artist differs from primary ID3; retained for explicit review"}));
    // ID3 frames come first although the DIIN chunk precedes the tag in the bytes. The native
    // texts follow, then the top-level chunks in stored order, without an entry for the ID3 chunk
    // itself. The indexes below rest on this order: 2 is DIIN/title and 6 is the sound chunk.
    EXPECT_EQ(raw_keys(report), JsonValue::array({"TIT2", "TPE1", "DIIN/title", "DIIN/artist",
                                                  "FVER", "PROP", "DSD ", "DIIN"}));
    EXPECT_EQ(report["raw"][2],
              JsonValue::parse(R"({"key":"DIIN/title","values":["Song"],"readOnly":false})"));
    // The count is the chunk's payload alone, 4096 here, without its 12 header bytes.
    EXPECT_EQ(report["raw"][6], JsonValue::parse(R"({"key":"DSD ","bytes":4096,"readOnly":true})"));
}

// Covers two ways of having no native artist: a DIAR chunk that holds an empty text, and no DIIN
// chunk at all.
TEST(DffReport, WithoutAnId3ChunkTheNativeTextsAreThePrimaryValues) {
    const JsonValue report = inspect(dsd_dff(4096, {}, {dff_diin("Song", "")}).bytes());
    EXPECT_EQ(report["tagType"], "DffNative");
    EXPECT_EQ(report["fields"]["title"], "Song");
    EXPECT_EQ(report["multiple"]["title"], JsonValue::array({"Song"}));
    // An artist stored as an empty text shows as "" in fields but adds no element to the list in
    // multiple, so the two members differ for the same value.
    EXPECT_EQ(report["fields"]["artist"], "");
    EXPECT_EQ(report["multiple"]["artist"], JsonValue::array());
    EXPECT_EQ(report["warnings"], JsonValue::array());
    EXPECT_EQ(report["nativeDff"]["fields"], JsonValue::parse(R"({"title":"Song","artist":""})"));

    // With no DIIN, nativeDff.fields has no members at all rather than empty strings, and
    // id3Location still reads root although hasId3 is false.
    const JsonValue bare = inspect(dsd_dff().bytes());
    EXPECT_EQ(bare["tagType"], "DffNative");
    EXPECT_EQ(bare["nativeDff"],
              JsonValue::parse(R"({"fields":{},"present":false,"hasId3":false,"id3Location":"root",
                                   "policies":["sync","preserve","remove"]})"));
}

TEST(DffReport, ALegacyTagIsReviewedReadOnly) {
    // The ID3v2.2 picture body is an encoding byte, a three-letter format, the picture type and an
    // empty description closed by a zero byte, followed by the image itself.
    const std::string picture =
        test_support::v22_frame("PIC", "\0PNG\x03\0"s + test_support::png(2, 2));
    const std::string tag =
        test_support::legacy_tag(2, 0, test_support::v22_frame("TT2", "\0Old"s) + picture);
    const JsonValue report = inspect(dsd_dff(4096, {}, {dff_chunk("ID3 ", tag)}).bytes());
    EXPECT_EQ(test::member_names(report),
              test::view_members_then({"nativeDff", "fields", "artwork", "multiple", "raw",
                                       "custom", "warnings", "writableFields", "sourceVersion",
                                       "sourceFlags", "normalizationNotes", "requiresConversion",
                                       "artworkWritable", "sourceFrameIds", "frameNormalization",
                                       "format", "tagType", "sourceReadOnly"}));
    EXPECT_EQ(report["sourceReadOnly"], true);
    // Being read only is reported apart from conversion: this member stays false even though every
    // edit switch checked here is off.
    EXPECT_EQ(report["requiresConversion"], false);
    EXPECT_EQ(report["artworkWritable"], false);
    EXPECT_EQ(report["writableFields"], JsonValue::array());
    EXPECT_EQ(report["multiWritableFields"], JsonValue::array());
    // This has to be an ASSERT, since the next line indexes the first picture.
    ASSERT_EQ(report["artwork"].size(), 1u);
    EXPECT_EQ(report["artwork"][0]["readOnly"], true);
    EXPECT_EQ(
        report["warnings"].back(),
        "Older/special DFF ID3 retained read only; container conversion review remains pending");
}

// Combines three conditions in one layout: the tag sits inside PROP, two COMT chunks are present,
// and the second one, with a one-byte payload, is followed by a pad byte of 1 instead of 0.
TEST(DffReport, ANestedTagCommentsAndAReadOnlyLayout) {
    const std::string tag = test_support::tag_bytes(4, {frame("TXXX", "\x03NOTE\x00one"s)});
    std::vector<std::string> after = {dff_chunk("COMT", "a"), dff_diin("Song", {}),
                                      dff_chunk("COMT", "b", '\x01')};
    const JsonValue report = inspect(dsd_dff(4096, dff_chunk("id3 ", tag), after).bytes());
    EXPECT_EQ(report["nativeDff"]["id3Location"], "PROP");
    // The order of the warnings is part of the check. Two COMT chunks give one comment warning,
    // and the title warning appears because the tag has no title at all while DIIN says Song.
    EXPECT_EQ(report["warnings"],
              JsonValue::array(
                  {"Nonzero DFF alignment padding retained read only",
                   "Native dated/scoped DFF comments remain preserved; comment editing targets ID3",
                   "Native DFF title differs from primary ID3; retained for explicit review"}));
    EXPECT_EQ(report["sourceReadOnly"], true);
    // The single TXXX frame takes index 0, so the native title is at 1. Its readOnly is true here,
    // unlike in the first test, because the whole source is read only.
    EXPECT_EQ(report["raw"][1],
              JsonValue::parse(R"({"key":"DIIN/title","values":["Song"],"readOnly":true})"));
    EXPECT_EQ(report["writableFields"], JsonValue::array());
    for (const char* name :
         {"customWritable", "lyricsWritable", "chaptersWritable", "artworkWritable"}) {
        EXPECT_EQ(report[name], false) << name;
    }
    // The custom entries keep their own state.
    EXPECT_EQ(report["custom"][0]["readOnly"], false);
}

// Checks the cap from both sides. With 511 frames one place is left, which DIIN/title takes at
// index 511, and the artist and chunk entries are dropped. With 512 frames no native entry fits.
TEST(DffReport, RawEntriesStopAt512) {
    std::vector<std::string> frames;
    for (int i = 0; i < 511; ++i) frames.push_back(frame("PRIV", "k\0"s + std::to_string(i)));
    const std::string tag = test_support::tag_bytes(4, frames);
    JsonValue report =
        inspect(dsd_dff(4096, {}, {dff_chunk("ID3 ", tag), dff_diin("Song", "Band")}).bytes());
    ASSERT_EQ(report["raw"].size(), 512u);
    EXPECT_EQ(report["raw"][511]["key"], "DIIN/title");

    // One more frame fills the last place, so index 511 changes from the native title to a PRIV
    // frame while the size stays at 512.
    frames.push_back(frame("PRIV", "k\0last"s));
    report = inspect(
        dsd_dff(4096, {},
                {dff_chunk("ID3 ", test_support::tag_bytes(4, frames)), dff_diin("Song", "Band")})
            .bytes());
    ASSERT_EQ(report["raw"].size(), 512u);
    EXPECT_EQ(report["raw"][511]["key"], "PRIV");
}

}  // namespace
}  // namespace kelu::containers

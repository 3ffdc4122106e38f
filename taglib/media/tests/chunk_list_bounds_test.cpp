// The chunk list of a WAV or AIFF form and the metadata blocks of a FLAC
// stream are counted before TagLib reads them: a stream of millions of empty
// entries is refused after a bounded number of stream calls and bytes, and a
// list just within the bound is still read. The streams are computed by the
// pattern host, never held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelu/json.hpp"
#include "kelu/media/adapter.hpp"
#include "kelu/test_support/byte_strings.hpp"
#include "kelu/test_support/pattern_stream.hpp"

namespace kelu::media {
namespace {

using namespace std::string_literals;
using test::aiff_of_empty_chunks;
using test::flac_of_empty_padding;
using test::PatternStream;
using test::wav_of_empty_chunks;

constexpr std::uint64_t bound = 65536;

void keep_answer(const char* text, std::uint64_t length, std::uint64_t, std::uint64_t, void* user) {
    *static_cast<std::string*>(user) = std::string(text, length);
}

JsonValue inspect(PatternStream& host) {
    std::string text;
    run_media_adapter(test::pattern_stream_callback, &host, nullptr, 0, keep_answer, &text);
    return read_json(text).value_or(JsonValue());
}

JsonValue inspect_custom_items(PatternStream& host) {
    std::string text;
    run_media_adapter_for_custom_items(test::pattern_stream_callback, &host, keep_answer, &text);
    return read_json(text).value_or(JsonValue());
}

JsonValue failure(std::string_view error) {
    JsonValue report = JsonValue::object();
    report["ok"] = false;
    report["error"] = error;
    return report;
}

TEST(ChunkListBounds, MillionsOfEmptyEntriesAreRefusedAfterFewCallsAndBytes) {
    struct Row {
        std::string name;
        PatternStream host;
        std::string error;
    };
    const std::string form_limit = "RIFF/AIFF form exceeds 65536 chunks";
    std::vector<Row> rows = {
        {"a 48 MB WAV of 6,000,000 empty chunks", wav_of_empty_chunks(6000000), form_limit},
        {"an AIFF of 1,000,000 empty chunks", aiff_of_empty_chunks(1000000), form_limit},
        // TagLib's walk stops at the first id that is not printable; the
        // text chunks' walk reads on through the form and is bounded too.
        {"an AIFF whose ids TagLib does not take",
         test::form_of_units(true, "\x01\x01\x01\x01"s + test_support::be32(0), 200000),
         form_limit},
        {"a FLAC stream of 1,000,000 empty padding blocks", flac_of_empty_padding(1000000),
         "FLAC metadata exceeds 65536 blocks"},
    };
    for (Row& row : rows) {
        EXPECT_EQ(inspect(row.host), failure(row.error)) << row.name;
        // The walk reads headers 4 KiB at a time: about 128 windows for the
        // bound's entries, each a seek and a read.
        EXPECT_LT(row.host.calls, 1000u) << row.name;
        EXPECT_LT(row.host.bytes_read, 2u * 1024 * 1024) << row.name;
    }
}

TEST(ChunkListBounds, TheCustomItemsInspectionOfAFlacStreamHoldsTheSameBound) {
    // Blocks that are not empty keep the stream in the plain layout the
    // custom-items inspection answers from its own walk.
    PatternStream beyond = test::flac_of_padding(1000000, 1);
    EXPECT_EQ(inspect_custom_items(beyond), failure("FLAC metadata exceeds 65536 blocks"));
    EXPECT_LT(beyond.calls, 2000u);
    EXPECT_LT(beyond.bytes_read, 4u * 1024 * 1024);
    PatternStream within = test::flac_of_padding(bound - 2, 1);
    EXPECT_EQ(json_member(inspect_custom_items(within), "ok"), true);
}

TEST(ChunkListBounds, ListsWithinTheBoundAreRead) {
    // The format and sound chunks count, and so do STREAMINFO and the last block.
    struct Row {
        std::string name;
        PatternStream within;
        PatternStream beyond;
        std::string format;
    };
    std::vector<Row> rows = {
        {"WAV", wav_of_empty_chunks(bound - 2), wav_of_empty_chunks(bound - 1), "Wav"},
        {"AIFF", aiff_of_empty_chunks(bound - 2), aiff_of_empty_chunks(bound - 1), "Aiff"},
        {"FLAC", flac_of_empty_padding(bound - 2), flac_of_empty_padding(bound - 1), "Flac"},
    };
    for (Row& row : rows) {
        const JsonValue within = inspect(row.within);
        EXPECT_EQ(json_member(within, "ok"), true) << row.name << ": " << within.dump();
        EXPECT_EQ(json_member(within, "format"), row.format) << row.name;
        EXPECT_EQ(json_member(inspect(row.beyond), "ok"), false) << row.name;
    }
}

}  // namespace
}  // namespace kelu::media

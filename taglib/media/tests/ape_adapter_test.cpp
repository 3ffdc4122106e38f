// The APE adapter over an in-memory host: loading by file type, the report,
// the write-back over the tag's own span and its read-back, and a failing
// host at every call of an edit.
#include <gtest/gtest.h>

#include <string>

#include "format_adapters.hpp"
#include "kelu/json.hpp"
#include "kelu/test_support/ape_tags.hpp"
#include "kelu/test_support/memory_stream.hpp"
#include "tak_layout.hpp"

namespace kelu::media {
namespace {

using test::MemoryStream;
using namespace kelu::test_support;
using namespace std::string_literals;

const std::string audio(60, 'a');
// Tests put their tags directly behind these bytes, so tak.size() doubles as the offset expected
// for the APE tag.
const std::string tak = tak_head() + audio;

JsonValue json(std::string_view text) {
    return read_json(text).value();
}

// The adapter's answer (and, for TAK, the layout members) as compact JSON,
// or the error text.
std::string answer(MemoryStream& host, MediaFileType type,
                   std::optional<std::string_view> edits = std::nullopt) {
    const media_io::CallerStream stream = host.stream(edits.has_value());
    // The edits text has to parse, because json() takes the value without looking at an error.
    // Without edits the adapter gets an empty optional and just reports.
    const media_io::MediaEdits decoded = edits ? media_io::MediaEdits(json(*edits)) : std::nullopt;
    const auto report = type == MediaFileType::Tak ? run_tak_adapter(stream, decoded)
                                                   : run_ape_adapter(stream, type, decoded);
    // A failure comes back as bare text rather than JSON, so a test may wrap the answer in json()
    // only where it expects success.
    if (!report) return report.error().message;
    return write_compact_json(*report);
}

// Counts the calls that change the host's bytes or length; zero proves that an edit left the host
// alone, which comparing the data would not show if the same bytes were written again.
std::size_t writes(const MemoryStream& host) {
    return host.count(media_io::CallerStreamOp::Write) +
           host.count(media_io::CallerStreamOp::SetLength);
}

TEST(ApeAdapter, OnlyApeTaggedContainersAreLoaded) {
    MemoryStream host{.data = tak};
    EXPECT_EQ(answer(host, MediaFileType::Flac), "Not an APE-tagged container");
    // Calls are numbered from 1, so here the very first one fails.
    MemoryStream failing{.data = tak, .fail_call = 1};
    EXPECT_EQ(answer(failing, MediaFileType::Tak),
              "Caller stream operation failed or was cancelled");
    MemoryStream broken{.data = "tBaK" + std::string(40, '\0')};
    EXPECT_EQ(answer(broken, MediaFileType::Tak), "Missing TAK stream metadata/audio");
}

TEST(ApeAdapter, ATakReportEndsWithTheLayout) {
    MemoryStream host{.data = tak + ape_tag({{"Title", "T"}}) + id3v1_tail("v1")};
    const JsonValue report = json(answer(host, MediaFileType::Tak));
    EXPECT_EQ(report["format"], "Tak");
    EXPECT_EQ(report["fields"]["title"], "T");
    std::vector<std::string> tail;
    for (const auto& [name, value] : report.items()) tail.push_back(name);
    // Keeps the last five member names in report order. The report must have at least five
    // members, or the iterator arithmetic leaves the vector.
    tail.erase(tail.begin(), tail.end() - 5);
    EXPECT_EQ(tail, (std::vector<std::string>{"artworkWritable", "apeOffset", "apeSize",
                                              "nativeAudioEnd", "secondaryId3v1Present"}));
    EXPECT_EQ(report["apeOffset"], tak.size());
    // Header and footer take 64 bytes, the item's size and flags 8, the key "Title" with its NUL 6
    // and the value 1: 79 in all, with the ID3v1 tag left out.
    EXPECT_EQ(report["apeSize"], 64u + 8 + 6 + 1);
    EXPECT_EQ(report["nativeAudioEnd"], nullptr);
    EXPECT_EQ(report["secondaryId3v1Present"], true);
}

TEST(ApeAdapter, ANewTagGoesBeforeTheId3v1TagAndAnEmptyListRemovesIt) {
    const std::string tail = id3v1_tail("v1");
    MemoryStream host{.data = tak + tail};
    const JsonValue report =
        json(answer(host, MediaFileType::Tak, R"({"title":"New","__custom":{"Mine":["a","b"]}})"));
    // The value list becomes one item whose texts are joined by a NUL. 0xC0000000 is the footer
    // flags value the writer gives a tag that is not read-only.
    const std::string tag = ape_tag({{"Title", "New"}, {"Mine", "a\0b"s}}, 0xC0000000);
    EXPECT_EQ(host.data, tak + tag + tail);
    EXPECT_EQ(report["apeOffset"], tak.size());
    EXPECT_EQ(report["apeSize"], tag.size());
    EXPECT_EQ(report["custom"][0]["values"], json(R"(["a","b"])"));

    // Runs on the host the first edit has already changed. With both items gone no empty tag stays
    // behind: the ID3v1 tag moves back against the audio and the file has its old length again.
    const std::string removed =
        answer(host, MediaFileType::Tak, R"({"title":"","__custom":{"Mine":[]}})");
    EXPECT_EQ(host.data, tak + tail);
    EXPECT_EQ(json(removed)["apeSize"], 0u);
}

TEST(ApeAdapter, TheTagOfOtherContainersIsRewrittenInPlace) {
    // What lies before the tag is the container's business, never read here.
    const std::string body = "wvpk" + std::string(100, 'w');
    const std::string tag =
        ape_tag({{"Artist", "A"}, {"Cover Art (Front)", "\0\x89PNG"s, 2}, {"Site", "http://s", 4}});
    MemoryStream host{.data = body + tag};
    const JsonValue report = json(answer(host, MediaFileType::WavPack, R"({"artist":"B"})"));
    // The untouched items keep their order and type flags (2 binary, 4 locator), while the changed
    // artist leaves its first place and goes to the end.
    EXPECT_EQ(host.data, body + ape_tag({{"Cover Art (Front)", "\0\x89PNG"s, 2},
                                         {"Site", "http://s", 4},
                                         {"Artist", "B"}},
                                        0xC0000000));
    EXPECT_EQ(report["format"], "WavPack");
    EXPECT_EQ(report["fields"]["artist"], "B");
    // The layout members belong to the TAK report alone.
    EXPECT_FALSE(report.contains("apeOffset"));
}

TEST(ApeAdapter, NothingIsWrittenWhenNothingChanges) {
    // Bit 0 of the flags makes the whole tag read-only. The first edit still passes: "A" equals
    // the first of the two stored values and "Absent" has nothing to remove, so permission to
    // write is not needed.
    MemoryStream host{.data = tak + ape_tag({{"Title", "A\0B"s}}, 0x80000001)};
    const std::string before = host.data;
    const std::string report =
        answer(host, MediaFileType::Tak, R"({"title":"A","__custom":{"Absent":[]}})");
    EXPECT_EQ(json(report)["ok"], true);
    EXPECT_EQ(writes(host), 0u);
    EXPECT_EQ(host.data, before);
    EXPECT_EQ(answer(host, MediaFileType::Tak, R"({"title":"B"})"), "title is read-only");
    EXPECT_EQ(writes(host), 0u);
}

TEST(ApeAdapter, ATagThatWouldReadAsAnId3v1TagIsRefused) {
    // With nothing after the tag, its bytes 128 from the end hold "TAG".
    MemoryStream host{.data = tak};
    // The footer's 32 bytes, the 93 x and "TAG" itself add up to 128, which puts "TAG" where an
    // ID3v1 tag would start.
    const std::string value = "xxxxTAG" + std::string(93, 'x');
    const std::string answered = answer(host, MediaFileType::Tak, R"({"title":")" + value + "\"}");
    EXPECT_EQ(answered, "APE tag readback mismatch; staged stream must not be published");
    // The refusal comes after the write, so the host already holds the new bytes; the caller has
    // to discard them.
    EXPECT_EQ(host.data.substr(host.data.size() - 128, 3), "TAG");

    MemoryStream shorter{.data = tak};
    // One x fewer puts "TAG" 127 bytes from the end, and the same edit passes.
    EXPECT_EQ(json(answer(shorter, MediaFileType::Tak,
                          R"({"title":")" + value.substr(0, 99) + "\"}"))["ok"],
              true);
}

TEST(ApeAdapter, AFailingHostAtAnyCallOfAnEditIsTheAnswer) {
    const std::string source = tak + ape_tag({{"Title", "Old"}, {"Own", "o"}}) + id3v1_tail("v1");
    // The edit changes the tag's length, so the ID3v1 tag behind it has to move too: the items go
    // from 17 + 13 bytes to a single one of 8 + 6 + 31 = 45.
    const std::string edits =
        R"({"title":"A much longer title than before","__custom":{"Own":[]}})";
    MemoryStream clean{.data = source};
    ASSERT_EQ(json(answer(clean, MediaFileType::Tak, edits))["ok"], true);
    // The clean run supplies the number of calls, so each of them gets its turn to fail.
    for (std::uint64_t k = 1; k <= clean.calls.size(); ++k) {
        MemoryStream host{.data = source, .fail_call = k};
        EXPECT_EQ(answer(host, MediaFileType::Tak, edits),
                  "Caller stream operation failed or was cancelled")
            << k;
        // The failed call is the last one recorded: after a failure the adapter makes no further
        // call, not even to clean up.
        EXPECT_EQ(host.calls.size(), k) << k;
    }
    MemoryStream short_reads{.data = source, .short_reads = 5};
    MemoryStream again{.data = source};
    // Short reads must change neither the report nor the bytes written, so both are compared with
    // those of a plain host.
    EXPECT_EQ(answer(short_reads, MediaFileType::Tak, edits),
              answer(again, MediaFileType::Tak, edits));
    EXPECT_EQ(short_reads.data, again.data);
}

}  // namespace
}  // namespace kelu::media

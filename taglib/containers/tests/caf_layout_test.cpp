// The CAF chunk walk: every check with its text, the bounds of lengths and
// chunk sizes, and what the layout keeps of the information chunk.
#include "caf_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "caf_test_files.hpp"

namespace kelu::containers {
namespace {

using namespace test;
using namespace std::string_literals;

// Builds CAF files as byte strings, runs parse_caf over them on an in-memory host, and compares
// the error text or the returned CafLayout with what is expected. Table rows go through
// parse_outcome, which reduces a parse to "ok" or its message; tests that look inside a layout go
// through parsed. Both accept a fake stream length, so the 4 GiB bound is reached with strings of
// under a hundred bytes. Error texts are compared exactly, so rewording one in the parser means
// changing it here too.
constexpr std::uint64_t four_gib = 4294967296;
constexpr std::uint64_t all_bits = std::numeric_limits<std::uint64_t>::max();
constexpr std::string_view picture_note = caf_picture_note;

// Comparing the message, not just success, makes a row fail also when a different check answers
// first. fake_length replaces the length the stream reports, not the bytes behind it.
std::string parse_outcome(std::string bytes, std::optional<std::int64_t> fake_length = {}) {
    kelu::test::MemoryStream host = host_of(std::move(bytes));
    host.fake_length = fake_length;
    const auto layout = parse_caf(host.stream(false));
    return layout ? "ok" : layout.error().message;
}

// A refused file is recorded as a failure and gives an empty CafLayout, so the calling test runs
// on and its later comparisons may fail as well. error() is evaluated only when the expectation
// fails, since a successful result holds no error.
CafLayout parsed(std::string bytes, std::optional<std::int64_t> fake_length = {}) {
    kelu::test::MemoryStream host = host_of(std::move(bytes));
    host.fake_length = fake_length;
    auto layout = parse_caf(host.stream(false));
    EXPECT_TRUE(layout) << layout.error().message;
    return layout ? std::move(*layout) : CafLayout{};
}

struct ParseRow {
    std::string name;
    std::string bytes;
    std::string expected;
    // Last and defaulted, so a row may stop after its expected text. Rows can write
    // std::int64_t{four_gib} because four_gib is a constant that fits the signed type.
    std::optional<std::int64_t> fake_length = std::nullopt;
};

std::string with_rate(double rate) {
    return caf_file(desc({.sample_rate = rate}) + data());
}
// bytes_per_packet stays at 2 whatever the channel count, so the row with 64 channels passes only
// while parse_caf does not check one against the other.
std::string with_channels(std::uint32_t channels) {
    return caf_file(desc({.channels = channels}) + data());
}

TEST(CafLayout, EveryCheckGivesItsText) {
    const std::string base = desc() + data();
    // A zero packet size makes a pakt chunk necessary. That chunk may stand behind the audio data,
    // so its absence can be judged only after the whole walk.
    const std::string variable = desc({.bytes_per_packet = 0});
    // Sizes are signed: all_bits is -1 and refused on info, 1ULL << 63 is negative and refused
    // even on data, while all_bits >> 1 is positive and so fails as truncated. A chunk header
    // takes 12 bytes, so 11 stray ones are still too few. NaN compares false with both bounds, so
    // a test for too low or too high alone would accept it. The information chunk of 16 MiB and
    // one byte needs the fake length, or it would count as truncated.
    const std::vector<ParseRow> rows = {
        {"the smallest file", minimal_caf(), "ok"},
        {"one byte less", minimal_caf().substr(0, 67), "CAF file length exceeds bounds"},
        {"another file type", "cafe" + minimal_caf().substr(4), "Unsupported CAF header/version"},
        {"version 2", "caff" + be16(2) + minimal_caf().substr(6), "Unsupported CAF header/version"},
        {"one stray byte", caf_file(base + "x"), "CAF chunk count/extent exceeds bounds"},
        {"eleven stray bytes", caf_file(base + std::string(11, 'x')),
         "CAF chunk count/extent exceeds bounds"},
        {"an info chunk sized -1", caf_file(base + chunk_sized("info", all_bits, "")),
         "Unsupported negative CAF chunk extent"},
        {"a top bit on another size", caf_file(desc() + chunk_sized("data", 1ULL << 63, be32(0))),
         "Unsupported negative CAF chunk extent"},
        {"the largest positive size",
         caf_file(desc() + chunk_sized("data", all_bits >> 1, be32(0))), "Truncated CAF chunk"},
        {"one byte past the end", caf_file(desc() + chunk_sized("data", 9, be32(0) + "abcd")),
         "Truncated CAF chunk"},
        {"audio data first", caf_file(data() + desc()),
         "CAF description must be first and 32 bytes"},
        {"a short description first", caf_file(chunk("desc", std::string(31, '\0')) + data()),
         "CAF description must be first and 32 bytes"},
        {"a second description", caf_file(desc() + data() + desc()), "Ambiguous CAF description"},
        {"a rate of 768,000", with_rate(768000), "ok"},
        {"a rate of 768,001", with_rate(768001), "CAF rate/channels exceed supported bounds"},
        {"a rate of 0", with_rate(0), "CAF rate/channels exceed supported bounds"},
        {"a negative rate", with_rate(-8000), "CAF rate/channels exceed supported bounds"},
        {"an infinite rate", with_rate(INFINITY), "CAF rate/channels exceed supported bounds"},
        {"a rate that is NaN", with_rate(NAN), "CAF rate/channels exceed supported bounds"},
        {"64 channels", with_channels(64), "ok"},
        {"65 channels", with_channels(65), "CAF rate/channels exceed supported bounds"},
        {"no channel", with_channels(0), "CAF rate/channels exceed supported bounds"},
        {"variable packets without a table", caf_file(variable + data()),
         "Variable CAF packets require a Packet Table"},
        {"variable frames without a table", caf_file(desc({.frames_per_packet = 0}) + data()),
         "Variable CAF packets require a Packet Table"},
        {"variable packets with a table after the data", caf_file(variable + data() + pakt()),
         "ok"},
        {"a short packet table", caf_file(base + chunk("pakt", std::string(23, '\0'))),
         "Invalid/duplicate CAF Packet Table"},
        {"two packet tables", caf_file(base + pakt() + pakt()),
         "Invalid/duplicate CAF Packet Table"},
        {"a negative packet count", caf_file(base + pakt(-1)), "Invalid CAF Packet Table counts"},
        {"negative remainder frames", caf_file(base + pakt(1, 1, 0, -1)),
         "Invalid CAF Packet Table counts"},
        {"two audio data chunks", caf_file(base + data()),
         "CAF requires exactly one Audio Data chunk"},
        {"audio data without its edit count", caf_file(desc() + chunk("data", "abc") + data()),
         "CAF requires exactly one Audio Data chunk"},
        {"no audio data", caf_file(desc() + chunk("free", std::string(16, '\0'))),
         "Missing CAF Audio Data"},
        {"an information count cut short", caf_file(base + chunk("info", "\0\0\0"s)),
         "Truncated CAF Information count"},
        {"65,537 entries announced", caf_file(base + chunk("info", info_payload({}, "", 65537))),
         "CAF Information exceeds bounds"},
        {"a key without its NUL", caf_file(base + chunk("info", be32(1) + "title")),
         "Missing CAF string terminator"},
        {"a value without its NUL", caf_file(base + chunk("info", be32(1) + "title\0Song"s)),
         "Missing CAF string terminator"},
        {"an empty key", caf_file(base + info({{"", "x"}})), "Empty CAF Information key"},
        {"a faulty second information chunk",
         caf_file(desc() + info({{"title", "a"}}) + data() + chunk("info", be32(1) + "x")),
         "Missing CAF string terminator"},
        {"information over 16 MiB together", caf_file(base + chunk_sized("info", 16777217, "")),
         "CAF Information exceeds 16 MiB", std::int64_t{four_gib}},
    };
    for (const ParseRow& row : rows) {
        EXPECT_EQ(parse_outcome(row.bytes, row.fake_length), row.expected) << row.name;
    }
}

TEST(CafLayout, LengthsAndSizesAtTheirBounds) {
    // On a data chunk a size of -1 is accepted and means that the payload runs to the end of the
    // stream.
    const std::string open_data = caf_file(desc() + chunk_sized("data", all_bits, be32(0)));
    const std::uint64_t data_offset = 8 + 44;
    // The chunk header starts at 52 and the payload at 64, so a size of 4,294,967,232 ends exactly
    // at 4 GiB. The payload itself is left out, which works because the walk judges audio data by
    // its size alone.
    const std::string exact_data =
        caf_file(desc() + chunk_sized("data", four_gib - data_offset - 12, ""));
    const std::string one_more =
        caf_file(desc() + chunk_sized("data", four_gib - data_offset - 11, ""));
    // 4 GiB is still accepted and one byte more is not. A length of -1 is a failed stream call and
    // must come back as a stream error, not as a length out of bounds.
    const std::vector<ParseRow> rows = {
        {"a stream of 4 GiB", open_data, "ok", std::int64_t{four_gib}},
        {"a stream of 4 GiB and a byte", open_data, "CAF file length exceeds bounds",
         std::int64_t{four_gib + 1}},
        {"a stream of 67 bytes", open_data, "CAF file length exceeds bounds", 67},
        {"audio data up to the 4 GiB end", exact_data, "ok", std::int64_t{four_gib}},
        {"audio data one byte past the 4 GiB end", one_more, "Truncated CAF chunk",
         std::int64_t{four_gib}},
        {"a failing length", minimal_caf(), "Caller stream operation failed or was cancelled", -1},
    };
    for (const ParseRow& row : rows) {
        EXPECT_EQ(parse_outcome(row.bytes, row.fake_length), row.expected) << row.name;
    }
    // The layout must hold the resolved size, 4,294,967,296 - 52 - 12, and not the -1 from the
    // file.
    const CafLayout layout = parsed(open_data, std::int64_t{four_gib});
    ASSERT_EQ(layout.chunks.size(), 2u);
    EXPECT_EQ(layout.chunks[1].offset, data_offset);
    EXPECT_EQ(layout.chunks[1].size, four_gib - data_offset - 12);
}

TEST(CafLayout, ChunkCountStopsAt65536) {
    std::string chunks = desc() + data();
    // desc and data are the first two chunks, so starting at 2 adds 65,534 empty ones and reaches
    // 65,536 exactly.
    for (int i = 2; i < 65536; ++i) chunks += chunk("free", "");
    EXPECT_EQ(parse_outcome(caf_file(chunks)), "ok");
    EXPECT_EQ(parse_outcome(caf_file(chunks + chunk("free", ""))),
              "CAF chunk count/extent exceeds bounds");
}

TEST(CafLayout, KeepsEveryChunkTheFirstInformationAndItsTrailingBytes) {
    // The explicit length is needed because the text starts with a NUL, where the constructor
    // would otherwise stop and give an empty string.
    const std::string trailing("\0\0junk", 6);
    // Chunks follow each other without padding, even after an odd size: 8 + 12 + 32 = 52, 52 + 12
    // + 2 = 66, 66 + 12 + 31 = 109, 109 + 12 + 7 = 128. The 31 bytes of info are 4 for the count,
    // 11 and 10 for the two entries with their NULs, and 6 trailing.
    const CafLayout layout = parsed(caf_file(desc() + chunk("free", "ab") +
                                             info({{"title", "Song"}, {"MOOD", "calm"}}, trailing) +
                                             data(3) + chunk("midi", "MThd")));
    std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> chunks;
    for (const CafChunk& c : layout.chunks) chunks.emplace_back(c.offset, c.size, c.type);
    const decltype(chunks) expected = {
        {8, 32, "desc"}, {52, 2, "free"}, {66, 31, "info"}, {109, 7, "data"}, {128, 4, "midi"}};
    EXPECT_EQ(chunks, expected);
    EXPECT_EQ(layout.info_chunk_index, 2u);
    const std::vector<CafInfoEntry> entries = {{"title", "Song"}, {"MOOD", "calm"}};
    EXPECT_EQ(layout.info_entries, entries);
    EXPECT_EQ(layout.info_trailing, trailing);
    EXPECT_FALSE(layout.read_only);
    EXPECT_TRUE(layout.has_midi);
    const std::vector<std::string> warnings = {std::string(caf_midi_note),
                                               std::string(picture_note)};
    EXPECT_EQ(layout.warnings, warnings);
}

struct ReasonRow {
    std::string name;
    std::string bytes;
    std::vector<std::string> warnings;
    bool read_only;
};

TEST(CafLayout, ReadOnlyReasonsInTheOrderTheyArise) {
    const std::string dup = "Duplicate/invalid UTF-8 CAF entries retained read only";
    const std::string flags = "Unknown CAF file flags; metadata read only";
    const std::string multiple = "Multiple CAF Information chunks retained read only";
    const std::string note(picture_note);
    const std::string twice = info({{"title", "a"}, {"title", "b"}});
    // Reasons do not simply add up: once file flags have locked the layout, a repeated key brings
    // no warning of its own. Each information chunk after the first does add one, so three chunks
    // give two, while a repeated key inside the second goes unmentioned.
    const std::vector<ReasonRow> rows = {
        {"no information", minimal_caf(), {note}, false},
        {"a repeated key", caf_file(desc() + twice + data()), {dup, note}, true},
        {"a key that is not UTF-8",
         caf_file(desc() + info({{"\xff", "a"}}) + data()),
         {dup, note},
         true},
        {"a value that is not UTF-8",
         caf_file(desc() + info({{"MOOD", "\xc3("}}) + data()),
         {dup, note},
         true},
        {"file flags and a repeated key",
         caf_file(desc() + twice + data(), 1),
         {flags, note},
         true},
        {"two information chunks",
         caf_file(desc() + info({{"title", "a"}}) + data() + info({})),
         {multiple, note},
         true},
        {"three information chunks",
         caf_file(desc() + info({}) + data() + info({}) + info({{"x", "y"}})),
         {multiple, multiple, note},
         true},
        {"a repeated key in a second chunk only",
         caf_file(desc() + info({{"title", "a"}}) + data() + twice),
         {multiple, note},
         true},
    };
    for (const ReasonRow& row : rows) {
        const CafLayout layout = parsed(row.bytes);
        EXPECT_EQ(layout.warnings, row.warnings) << row.name;
        EXPECT_EQ(layout.read_only, row.read_only) << row.name;
    }
}

TEST(CafLayout, ReadsNoSampleData) {
    kelu::test::MemoryStream host =
        host_of(caf_file(desc() + data(100000) + info({{"title", "a"}})));
    ASSERT_TRUE(parse_caf(host.stream(false)));
    std::int64_t bytes_read = 0;
    for (const auto& call : host.calls) {
        if (call.op == 0) bytes_read += call.answer;
    }
    // File header, desc header and payload, data header, info header, entry count, then "title"
    // and "a" with their NULs: 88 bytes. Reading the edit count or any part twice would already
    // raise the sum.
    EXPECT_EQ(bytes_read, 8 + 12 + 32 + 12 + 12 + 4 + 8);
}

TEST(CafLayout, StringsAndText) {
    const std::string payload("ab\0\0c"s);
    std::size_t cursor = 0;
    // Each successful read leaves the cursor behind the NUL: 0 to 3, then 3 to 4 for the empty
    // string. The last byte, c, has no NUL after it, so the third read fails.
    EXPECT_EQ(read_caf_string(payload, cursor).value(), "ab");
    EXPECT_EQ(read_caf_string(payload, cursor).value(), "");
    EXPECT_EQ(cursor, 4u);
    EXPECT_EQ(read_caf_string(payload, cursor).error().message, "Missing CAF string terminator");
    // The payload has five bytes, so 6 is past its end and must be caught before any search for a
    // NUL.
    cursor = 6;
    EXPECT_EQ(read_caf_string(payload, cursor).error().message, "Truncated CAF string");
    EXPECT_EQ(decode_caf_utf8("Zoë").value(), "Zoë");
    EXPECT_EQ(decode_caf_utf8("\xe2\x82").error().message, "Invalid CAF UTF-8 retained read only");
}

}  // namespace
}  // namespace kelu::containers

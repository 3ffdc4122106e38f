// The MP4 save over files laid out by hand: where the new ilst goes, what
// moves, that every chunk and fragment offset still points at its bytes
// (found by this test's own box reader), and the read-back that refuses a
// stream whose atoms or offsets are not what was written.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "format_adapters.hpp"
#include "kelu/json.hpp"
#include "kelu/json_read.hpp"
#include "kelu/test_support/memory_stream.hpp"
#include "mp4_test_boxes.hpp"

namespace kelu::media {
namespace {

using namespace std::string_literals;
using namespace test_boxes;

// The bytes are the host's contents after the attempt, whether or not it succeeded.
struct Saved {
    std::string error;  // empty on success
    std::string bytes;
    std::size_t set_lengths = 0;
};

// Runs one edit and, if it succeeds, reads the result again through a separate stream without
// write access and with no request. The two reports must match, so an edit can't report something
// the stored file doesn't hold. The request must be valid JSON, because the parse result is
// dereferenced directly.
Saved save(const std::string& file, std::string_view request) {
    kelu::test::MemoryStream host{.data = file};
    auto report = run_mp4_ilst_adapter(host.stream(true), *read_json(request));
    Saved saved{report ? "" : report.error().message, host.data,
                host.count(media_io::CallerStreamOp::SetLength)};
    if (report) {
        kelu::test::MemoryStream again{.data = host.data};
        EXPECT_EQ(*report, *run_mp4_ilst_adapter(again.stream(false), std::nullopt)) << request;
    }
    return saved;
}

// The size counts the 8-byte header, so it must be at least 8: 1,024 means 1,016 zero bytes of
// payload.
std::string render_free(std::size_t size) {
    return box("free", std::string(size - 8, '\0'));
}

// Only the length matters. The new ilst takes 32 bytes of headers and data fields plus the title,
// so 3,000 characters make 3,032 bytes.
std::string title(std::size_t length) {
    return R"({"title":")" + std::string(length, 't') + R"("})";
}

// A 20-byte data box inside a 28-byte item, giving a 36-byte ilst: the room that the size sums in
// these tests start from.
const std::string small_ilst_items = box("\xA9nam", text("Tone"));

// Where the ilst is, and what follows it inside its meta.
std::string after_ilst(const std::string& bytes) {
    // Uses the first of each box and throws if either is absent, which fails the test at that
    // point.
    const FoundBox ilst = find_boxes(bytes, "ilst").at(0);
    const FoundBox meta = find_boxes(bytes, "meta").at(0);
    return bytes.substr(ilst.start + ilst.size, meta.start + meta.size - ilst.start - ilst.size);
}

// Replacing 36 bytes with 3,032 and adding 1,024 of padding grows the file by 4,020. With the moov
// first, the media moves by that much and each chunk offset must follow; with the moov last, the
// media stays and the offsets must not change. Both offset widths and both moov header sizes are
// covered.
TEST(Mp4Save, GrowingBeyondThePaddingMovesTheRestAndEveryOffset) {
    for (const bool faststart : {true, false}) {
        for (const bool wide : {false, true}) {
            for (const bool large_moov : {false, true}) {
                const std::string file =
                    movie({faststart, wide, large_moov, udta(small_ilst_items)});
                const Saved saved = save(file, title(3000));
                ASSERT_EQ(saved.error, "") << faststart << wide << large_moov;
                EXPECT_TRUE(chunks_in_place(saved.bytes)) << faststart << wide << large_moov;
                // The new ilst, then 1,024 bytes of padding.
                EXPECT_EQ(after_ilst(saved.bytes), render_free(1024));
                EXPECT_EQ(saved.bytes.size(), file.size() - find_boxes(file, "ilst").at(0).size +
                                                  find_boxes(saved.bytes, "ilst").at(0).size +
                                                  1024);
                const FoundBox moov = find_boxes(saved.bytes, "moov").at(0);
                // A moov with a 64-bit size keeps its 16-byte header; shrinking it to 8 would
                // shift everything after it.
                EXPECT_EQ(moov.header, large_moov ? 16u : 8u);
            }
        }
    }
}

TEST(Mp4Save, WhatFitsBesideTheIlstMovesNothing) {
    // Padding after the ilst, before it, or the old ilst's own room.
    const std::vector<std::string> files = {
        movie({.udta = udta(small_ilst_items, box("free", std::string(600, '\0')))}),
        movie(
            {.udta = box("udta", box("meta", be(0, 4) + hdlr + box("skip", std::string(600, 'x')) +
                                                 box("ilst", small_ilst_items)))}),
        movie({.faststart = false, .udta = udta(box("\xA9nam", text(std::string(700, 'x'))))}),
    };
    for (const std::string& file : files) {
        const Saved saved = save(file, title(500));
        ASSERT_EQ(saved.error, "");
        EXPECT_EQ(saved.bytes.size(), file.size());
        // The final size alone could hide a file that was grown and then cut back, so the length
        // calls are counted as well.
        EXPECT_EQ(saved.set_lengths, 0u);
        EXPECT_TRUE(chunks_in_place(saved.bytes));
        const std::string rest = after_ilst(saved.bytes);
        // Whatever is left must be one zeroed free box, with nothing remaining of the old ilst or
        // the skip payload.
        EXPECT_EQ(rest, render_free(rest.size()));
        // The hdlr box is 33 bytes long, so the ilst starts directly after it, even in the file
        // where the padding used to come first.
        EXPECT_EQ(find_boxes(saved.bytes, "ilst").at(0).start,
                  find_boxes(file, "hdlr").back().start + 33);
    }
    // A leftover too small for a box header gets the usual padding.
    const std::string file = movie({.udta = udta(small_ilst_items)});
    // Eight characters make a 40-byte ilst, four more than the 36 it replaces, and there is no
    // padding to absorb them. The file therefore grows and the chunk offsets move with the media.
    const Saved saved = save(file, R"({"title":"Tone1234"})");
    ASSERT_EQ(saved.error, "");
    EXPECT_EQ(after_ilst(saved.bytes), render_free(1024));
    EXPECT_TRUE(chunks_in_place(saved.bytes));
}

TEST(Mp4Save, MissingMetadataBoxesAreCreated) {
    const std::string ilst_and_free_prefix = box("ilst", box("\xA9nam", text("New")));
    // What the save has to build from nothing: version and flags, the handler box, the ilst, then
    // the usual padding.
    const std::string meta_box =
        box("meta", be(0, 4) + hdlr + ilst_and_free_prefix + render_free(1024));
    struct Row {
        std::string name;
        std::string udta;
        std::string expected_udta;
    };
    // Existing children of udta stay in front of the new meta, and the four zero bytes that may
    // end a udta stay behind it.
    const std::vector<Row> rows = {
        {"no udta", "", box("udta", meta_box)},
        {"udta without meta", box("udta", box("\xA9xyz", "+00")),
         box("udta", box("\xA9xyz", "+00") + meta_box)},
        {"meta without ilst", box("udta", box("meta", be(0, 4) + hdlr)), box("udta", meta_box)},
        {"a terminator after the meta",
         box("udta", box("meta", be(0, 4) + hdlr) + std::string(4, '\0')),
         box("udta", meta_box + std::string(4, '\0'))},
    };
    for (const bool faststart : {true, false}) {
        for (const Row& row : rows) {
            const Saved saved =
                save(movie({.faststart = faststart, .udta = row.udta}), R"({"title":"New"})");
            ASSERT_EQ(saved.error, "") << row.name;
            EXPECT_TRUE(chunks_in_place(saved.bytes)) << row.name;
            // Compares the whole file with one built by hand at the final layout, so the sizes of
            // every enclosing box and all chunk offsets are checked together.
            EXPECT_EQ(saved.bytes, movie({.faststart = faststart, .udta = row.expected_udta}))
                << row.name;
        }
    }
    // Without a moov there is nothing to attach metadata to, so the save refuses instead of
    // creating one.
    EXPECT_EQ(save(box("ftyp", "M4A ") + box("mdat", "x"), R"({"title":"New"})").error,
              "MP4 has no movie box to hold metadata");
}

TEST(Mp4Save, AMediaBoxThatRunsToTheEndKeepsDoingSo) {
    std::string file = movie({.udta = udta(small_ilst_items)});
    const std::size_t mdat = find_boxes(file, "mdat").at(0).start;
    // A size of zero means the box runs to the end of the file, which is valid here because the
    // mdat comes last.
    file.replace(mdat, 4, be(0, 4));
    const Saved saved = save(file, title(3000));
    ASSERT_EQ(saved.error, "");
    EXPECT_TRUE(chunks_in_place(saved.bytes));
    // The box has moved, so it is looked up again; its size field must still be zero and not a
    // computed length.
    EXPECT_EQ(read_be(saved.bytes, find_boxes(saved.bytes, "mdat").at(0).start, 4), 0u);
}

// ftyp, a moov without samples, then two fragments (moof with a track
// fragment whose base offset is the moof's own position, then an mdat), then
// the random-access index: one tfra of 64-bit offsets, one of 32-bit ones.
std::string fragmented(std::string_view metadata) {
    const std::string ftyp = box("ftyp", "iso5" + be(0, 4));
    // Eight zero bytes are version, flags and an entry count of zero: this table has no chunk
    // offsets, so only the fragment offsets need moving.
    const std::string stbl = box("stbl", box("stco", be(0, 8)));
    const std::string moov =
        box("moov", box("mvhd", be(0, 100)) + box("mvex", box("trex", be(0, 24))) +
                        box("trak", box("mdia", box("minf", stbl))) + std::string(metadata));
    std::string fragments;
    std::vector<std::uint64_t> moofs;
    for (const std::string& chunk : test_chunks) {
        // Where this moof will start: everything already laid out before it. The metadata is part
        // of the moov, so its size shifts every fragment.
        const std::uint64_t at = ftyp.size() + moov.size() + fragments.size();
        moofs.push_back(at);
        // Flag 1 says that a base data offset is present. It follows the track number, which puts
        // it 8 bytes into the payload.
        const std::string tfhd = box("tfhd", be(1, 4) + be(1, 4) + be(at, 8));
        fragments += box("moof", box("mfhd", be(0, 8)) + box("traf", tfhd)) + box("mdat", chunk);
    }
    // Version 1 stores times and offsets in 64 bits, and the zero size field gives one byte to
    // each of the three trailing numbers: 8 + 8 + 3 = 19 bytes an entry.
    std::string wide = be(1, 1) + be(0, 3) + be(1, 4) + be(0, 4) + be(moofs.size(), 4);
    // Version 0 stores them in 32 bits. The field 0x15 is 01 01 01 in binary, two bytes for each
    // trailing number: 4 + 4 + 6 = 14 bytes an entry.
    std::string narrow = be(0, 4) + be(1, 4) + be(0x15, 4) + be(moofs.size(), 4);
    for (const std::uint64_t moof : moofs) {
        wide += be(0, 8) + be(moof, 8) + "\1\1\1"s;
        // The s suffix matters: as a plain literal, the string would end at its first zero byte.
        narrow += be(0, 4) + be(moof, 4) + "\1\0\1\0\0\1"s;
    }
    const std::string mfra =
        box("mfra", box("tfra", wide) + box("tfra", narrow) + box("mfro", be(0, 8)));
    return ftyp + moov + fragments + mfra;
}

// Whether every fragment offset names a moof.
bool fragments_in_place(const std::string& bytes) {
    std::vector<std::uint64_t> offsets;
    for (const FoundBox& tfhd : find_boxes(bytes, "tfhd"))
        offsets.push_back(read_be(bytes, tfhd.payload() + 8, 8));
    const std::vector<FoundBox> tfra = find_boxes(bytes, "tfra");
    // Entries begin 16 bytes into the payload. The offset follows the time, so it sits 8 bytes
    // into a 19-byte entry and 4 into a 14-byte one.
    for (std::uint64_t i = 0; i < 3; ++i) {
        offsets.push_back(read_be(bytes, tfra.at(0).payload() + 16 + i * 19 + 8, 8));
        offsets.push_back(read_be(bytes, tfra.at(1).payload() + 16 + i * 14 + 4, 4));
    }
    std::vector<std::uint64_t> moofs;
    for (const FoundBox& moof : find_boxes(bytes, "moof")) moofs.push_back(moof.start);
    std::ranges::sort(offsets);
    std::vector<std::uint64_t> expected;
    // Each moof is named three times, by its own tfhd and by one entry in each index, so the
    // sorted offsets must be every start repeated three times.
    for (const std::uint64_t moof : moofs) expected.insert(expected.end(), {moof, moof, moof});
    return moofs.size() == 3 && offsets == expected;
}

TEST(Mp4Save, FragmentOffsetsMoveWithTheFragments) {
    // The empty metadata makes the save create the udta, so the fragments must move correctly in
    // that case too.
    for (const std::string& metadata : {udta(small_ilst_items), std::string()}) {
        const std::string file = fragmented(metadata);
        // Checks the hand-built layout first, so a mistake in the builder isn't taken for one in
        // the save.
        ASSERT_TRUE(fragments_in_place(file));
        const Saved saved = save(file, title(3000));
        ASSERT_EQ(saved.error, "");
        EXPECT_GT(saved.bytes.size(), file.size() + 3000);
        EXPECT_TRUE(fragments_in_place(saved.bytes));
    }
}

TEST(Mp4Save, OffsetsThatCannotBeFollowedAreRefusedBeforeAnyWrite) {
    const std::string file = movie({.udta = udta(small_ilst_items)});
    const std::size_t table = find_boxes(file, "stco").at(0).payload();
    struct Row {
        std::string name;
        std::string bytes;
        std::string error;
    };
    // The first row points a chunk at byte 4, inside the 16-byte ftyp. The second claims four
    // entries where the box has room for three.
    const std::vector<Row> rows = {
        {"a chunk outside the media", std::string(file).replace(table + 8, 4, be(4, 4)),
         "MP4 chunk offsets point outside the media data; original retained"},
        {"more chunks than the table holds", std::string(file).replace(table + 4, 4, be(4, 4)),
         "Malformed MP4 offset table"},
    };
    for (const Row& row : rows) {
        kelu::test::MemoryStream host{.data = row.bytes};
        // Ten characters need 42 bytes against the 36 available, so the edit has to move the media
        // and can't avoid the bad table.
        auto report = run_mp4_ilst_adapter(host.stream(true), *read_json(title(10)));
        EXPECT_EQ(report ? "" : report.error().message, row.error) << row.name;
        EXPECT_EQ(host.count(media_io::CallerStreamOp::Write), 0u) << row.name;
    }
}

// A stream that fails at any one of an edit's calls fails the edit with the
// stream's text, whether the call reads, moves the media, sets a size or
// offset, flushes or reads back.
TEST(Mp4Save, AFailureAtAnyCallOfAnEditIsTheAnswer) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"grown past its padding", movie({.udta = udta(small_ilst_items)})},
        {"moov last, co64",
         movie({.faststart = false, .wide = true, .udta = udta(small_ilst_items)})},
        {"created udta", movie({})},
        {"fragments", fragmented(udta(small_ilst_items))},
    };
    // Parsed once and shared, so every run makes the same edit and call k means the same step
    // throughout a row.
    const auto request = read_json(title(3000));
    for (const auto& [name, file] : rows) {
        kelu::test::MemoryStream clean{.data = file};
        ASSERT_TRUE(run_mp4_ilst_adapter(clean.stream(true), *request)) << name;
        // The clean run's count includes the read-back, so a failure there must be reported too,
        // even though the new bytes are already written.
        for (std::uint64_t k = 1; k <= clean.calls.size(); ++k) {
            kelu::test::MemoryStream host{.data = file, .fail_call = k};
            auto report = run_mp4_ilst_adapter(host.stream(true), *request);
            EXPECT_EQ(report ? "ok" : report.error().message,
                      "Caller stream operation failed or was cancelled")
                << name << " call " << k << " of " << clean.calls.size();
        }
    }
}

// A host that changes the stored bytes once the save has flushed, before the
// read-back looks at them.
Saved save_then_tamper(const std::string& file, std::string_view request,
                       std::function<void(std::string&)> tamper) {
    kelu::test::MemoryStream host{.data = file};
    bool flushed = false;
    // Waits for a flush and then for the next length query, which marks the start of the
    // read-back. Changing the bytes any earlier would let the save's own writes cover the change.
    host.intercept = [&](std::uint64_t,
                         const kelu::test::StreamCall& call) -> std::optional<std::int64_t> {
        if (call.op == static_cast<std::int32_t>(media_io::CallerStreamOp::Flush)) flushed = true;
        if (flushed && tamper &&
            call.op == static_cast<std::int32_t>(media_io::CallerStreamOp::Length)) {
            tamper(host.data);
            // Clearing the function makes the change happen once, however many length queries
            // follow.
            tamper = nullptr;
        }
        return std::nullopt;
    };
    auto report = run_mp4_ilst_adapter(host.stream(true), *read_json(request));
    return {report ? "" : report.error().message, host.data, 0};
}

TEST(Mp4Save, TheReadBackRefusesAtomsOrOffsetsOtherThanWritten) {
    const std::string file = movie({.udta = udta(small_ilst_items)});
    // "Tune" is as long as the old title, so nothing moves. Changing one letter keeps every box
    // size valid, leaving the atom's content as the only difference to find.
    const Saved atoms = save_then_tamper(
        file, R"({"title":"Tune"})", [](std::string& bytes) { bytes[bytes.find("Tune")] = 'D'; });
    EXPECT_EQ(atoms.error,
              "MP4 native atom readback mismatch; staged stream must not be published");
    const Saved offsets = save_then_tamper(file, title(3000), [](std::string& bytes) {
        const std::size_t table = find_boxes(bytes, "stco").at(0).payload();
        // Entries start 8 bytes into the table, so byte 11 is the lowest byte of the first 32-bit
        // offset, which then points one byte too far. The atoms are untouched, so only the offset
        // check can object.
        bytes[table + 11] = static_cast<char>(bytes[table + 11] + 1);
    });
    EXPECT_EQ(offsets.error,
              "MP4 chunk offset readback mismatch; staged stream must not be published");
}

}  // namespace
}  // namespace kelu::media

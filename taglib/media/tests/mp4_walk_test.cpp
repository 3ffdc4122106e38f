// The walk over an MP4 file's boxes: what fails, what marks the layout
// nonstandard, and the ends of lists that some writers leave.
#include "mp4_boxes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelu/test_support/memory_stream.hpp"
#include "mp4_test_boxes.hpp"

namespace kelu::media {
namespace {

using namespace std::string_literals;
using namespace test_boxes;

// The outcome of one walk. An empty error means it succeeded; the other two fields are filled
// whether it did or not.
struct Walked {
    std::string error;
    bool nonstandard = false;
    std::size_t atoms = 0;
};

// Walks the whole string as a file, from offset 0 to its size, with a fresh state, so no mark or
// atom carries over from an earlier call.
Walked walk(const std::string& bytes) {
    kelu::test::MemoryStream host{.data = bytes};
    Mp4WalkState state;
    const Status status = walk_mp4_boxes(host.stream(false), 0, bytes.size(), 0, state);
    // The state is read after a failure too, so a row that fails also pins down that the layout
    // was not marked before the walk stopped.
    return {status ? "" : status.error().message, state.nonstandard_layout, state.atoms.size()};
}

TEST(Mp4Walk, WhatFailsAndWhatMarksTheLayout) {
    // The hex escape ends at the n, which is no hex digit, so the type is the four bytes A9, n, a,
    // m.
    const std::string title = box("\xA9nam", text("T"));
    struct Row {
        std::string name;
        std::string bytes;
        std::string error;
        bool nonstandard;
    };
    // A size counts the box's own header. Size 4 is less than the 8 bytes of size and type; size
    // 100 has only 8 bytes left to it; size 1 says that a 64-bit size follows the type, here 20 =
    // 4 + 4 + 8 and 4 of payload. Literals with zero bytes need the s suffix, or they would end at
    // the first zero.
    const std::vector<Row> rows = {
        {"plain", m4a(title), "", false},
        {"no ilst", box("ftyp", "M4A ") + box("moov", box("mvhd", "x")), "", false},
        {"a box of size 4", box("ftyp", "M4A ") + be(4, 4) + "free",
         "MP4 box extends outside its parent", false},
        {"a box beyond its parent", box("ftyp", "M4A ") + be(100, 4) + "free",
         "MP4 box extends outside its parent", false},
        {"size 0 runs to the end", box("ftyp", "M4A ") + be(0, 4) + "mdat" + "rest", "", false},
        {"64-bit size", box("ftyp", "M4A ") + be(1, 4) + "mdat" + be(20, 8) + "abcd", "", false},
        {"a second ilst", m4a(title) + box("ilst", ""), "MP4 requires one ilst of at most 16 MiB",
         false},
        {"cut data header", m4a(box("\xA9nam", box("data", "1234567"))),
         "Truncated MP4 data header", false},
        {"cut freeform header", m4a(box("----", box("mean", "abc"))),
         "Truncated MP4 freeform header", false},
        {"cut meta", box("moov", box("udta", box("meta", "abc"))),
         "Truncated MP4 metadata container", false},
        {"a locale", m4a(box("\xA9nam", data(1, "T", 0, 1))), "", true},
        {"a data version", m4a(box("\xA9nam", data(1, "T", 1))), "", true},
        {"flagged freeform names", m4a(freeform("com.apple.iTunes", "X", text("v"), 1)), "", true},
        {"another item child", m4a(box("\xA9nam", text("T") + box("itif", "x"))), "", true},
        {"a name in an item that is not freeform",
         m4a(box("\xA9nam", box("name", be(0, 4) + "n") + text("T"))), "", true},
        {"a second name", m4a(itunes("X", box("name", be(0, 4) + "Y") + text("v"))), "", true},
        {"meta flags", m4a(title, "\0\0\0\1"s), "", true},
        {"free and skip in the ilst", m4a(box("free", "xx") + title + box("skip", "")), "", false},
        {"trailing bytes that are no terminator", m4a(title) + "\0\0x"s,
         "MP4 box bounds exceeded or truncated header", false},
        // A 32-bit terminator ends a list; so do fewer zero bytes.
        {"a terminator after the ilst", m4a(title, "\0\0\0\0"s, "\0\0\0\0"s), "", false},
        {"a terminator in the ilst", m4a(title + "\0\0\0\0"s), "", false},
        {"zero bytes at the end of the file", m4a(title) + "\0\0\0"s, "", false},
    };
    for (const Row& row : rows) {
        const Walked walked = walk(row.bytes);
        EXPECT_EQ(walked.error, row.error) << row.name;
        EXPECT_EQ(walked.nonstandard, row.nonstandard) << row.name;
    }
}

TEST(Mp4Walk, AQuickTimeMetaIsWalkedFromItsPayloadAndMarked) {
    // No version and flags: the payload begins with the hdlr box.
    const std::string meta = box("meta", hdlr + box("ilst", box("\xA9nam", text("T"))));
    // A walk that skipped four bytes for version and flags would swallow the hdlr box's size and
    // lose its place.
    const Walked walked = walk(box("ftyp", "qt  ") + box("moov", box("udta", meta)));
    EXPECT_EQ(walked.error, "");
    EXPECT_TRUE(walked.nonstandard);
    EXPECT_EQ(walked.atoms, 1u);
}

// The ilst of a box that is not entered adds no atoms, so the count tells how far the walk went.
TEST(Mp4Walk, OnlyMoovUdtaAndMetaAreEnteredDownToDepthThree) {
    const std::string ilst = box("ilst", box("\xA9nam", text("T")));
    EXPECT_EQ(walk(box("moov", box("trak", ilst))).atoms, 0u);
    // With the top level as depth 0, this ilst lies at depth 4 and is not found; one udta fewer
    // puts it at depth 3, where it is.
    EXPECT_EQ(walk(box("moov", box("udta", box("udta", box("udta", ilst))))).atoms, 0u);
    EXPECT_EQ(walk(box("moov", box("udta", box("udta", ilst)))).atoms, 1u);
    // An ilst needs no parent: it is read at the top level as well.
    EXPECT_EQ(walk(ilst).atoms, 1u);
}

TEST(Mp4Walk, TheIlstAndTheHeaderCountAreBounded) {
    // 8 bytes of ilst header, 8 of item header, 16 of data header and flags:
    // one byte over 16 MiB.
    const std::string too_big = box("ilst", box("\xA9nam", text(std::string(16777216 - 31, 'a'))));
    EXPECT_EQ(walk(too_big).error, "MP4 requires one ilst of at most 16 MiB");

    // The ilst's own header and 65,535 children make 65,536 headers.
    std::string frees;
    // An empty free box is 8 bytes, so the whole list takes 512 KiB and only the header count can
    // reach its limit.
    for (int i = 0; i < 65535; ++i) frees += box("free", "");
    EXPECT_EQ(walk(box("ilst", frees)).error, "");
    // One more child makes 65,537 headers. The message is shared with truncated headers, so it
    // does not tell the two apart.
    EXPECT_EQ(walk(box("ilst", frees + box("free", ""))).error,
              "MP4 box bounds exceeded or truncated header");
}

}  // namespace
}  // namespace kelu::media

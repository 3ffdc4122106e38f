// The staged span writer against an in-memory host: the stream it leaves, the
// order of its calls, its bounds and every failure text.
#include "kelu/media_io/span_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelu/test_support/memory_stream.hpp"

namespace kelu::media_io {
namespace {

using test::MemoryStream;
using test::StreamCall;

// The size of the pieces in which the tail is moved; the rows below are built around multiples of
// it.
constexpr std::uint64_t mib = 1048576;
constexpr std::uint64_t four_gib = 4294967296;

std::string outcome(const Status& status) {
    return status ? "ok" : status.error().message;
}

// Bytes that differ from their neighbours, so that a misplaced chunk shows.
std::string pattern(std::size_t size, unsigned seed = 0) {
    // The multiplier alone would repeat every 256 bytes, and data moved by a whole MiB would then
    // look correctly placed. The slowly growing i / 251 term breaks that repetition. The seed
    // shifts all values, so that new bytes differ from the data they replace.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251 + seed) & 0xFF);
    return bytes;
}

// The span as a whole-string edit: what the stream must hold afterwards.
std::string replaced(const std::string& data, std::size_t offset, std::size_t old_length,
                     const std::string& new_bytes) {
    // The offset may equal the size, which leaves an empty tail, but a span that ends beyond the
    // data makes substr throw, so rows must keep offset plus old length within the size.
    return data.substr(0, offset) + new_bytes + data.substr(offset + old_length);
}

// The ops in order as letters: l length, L set length, s seek, r read, w write, f flush.
std::string op_letters(const std::vector<StreamCall>& calls) {
    std::string letters;
    // The op number indexes the letters directly, so their order must follow the numbering 0 to 5:
    // ops 3, 4, 2, 1 give "lLsw".
    for (const StreamCall& call : calls) letters += "rwslLf"[call.op];
    return letters;
}

struct EditRow {
    std::string name;
    std::size_t size;
    std::size_t offset;
    std::size_t old_length;
    std::size_t new_length;
    std::string ops;
};

TEST(SpanWriter, EveryShapeOfReplacementLeavesExactlyTheEditedStream) {
    // Each "srsw" moves one piece of the tail: seek and read at the old place, seek and write at
    // the new one. Growing sets the length first, to make room; shrinking sets it after the moves,
    // since cutting earlier would lose tail bytes not yet moved. The closing "swfsr" writes the
    // new bytes, flushes, and reads them back. With no new bytes only "sfs" remains. In the large
    // growing row the tail is 3 MiB + 10 bytes, hence four moves; in the large shrinking row it is
    // 2 MiB + 9, hence three.
    const std::vector<EditRow> rows = {
        {"grow at the start", 100, 0, 10, 15, "lLsrswswfsr"},
        {"grow in the middle", 100, 40, 10, 30, "lLsrswswfsr"},
        {"grow at the end moves nothing", 100, 90, 10, 11, "lLswfsr"},
        {"insert at the end", 100, 100, 0, 5, "lLswfsr"},
        {"insert at the start", 100, 0, 0, 1, "lLsrswswfsr"},
        {"shrink at the start", 100, 0, 10, 2, "lsrswLswfsr"},
        {"shrink in the middle", 100, 40, 30, 0, "lsrswLsfs"},
        {"shrink at the end moves nothing", 100, 50, 50, 0, "lLsfs"},
        {"equal size", 100, 30, 10, 10, "lswfsr"},
        {"equal empty span", 100, 30, 0, 0, "lsfs"},
        {"empty stream", 0, 0, 0, 4, "lLswfsr"},
        {"grow over the chunk size", 3 * mib + 17, 5, 2, mib + 3,
         "lL"
         "srsw"
         "srsw"
         "srsw"
         "srsw"
         "swfsr"},
        {"shrink over the chunk size", 3 * mib + 17, 5, mib + 3, 2,
         "l"
         "srsw"
         "srsw"
         "srsw"
         "L"
         "swfsr"},
    };
    for (const EditRow& row : rows) {
        const std::string data = pattern(row.size);
        const std::string new_bytes = pattern(row.new_length, 77);
        MemoryStream host{.data = data};
        EXPECT_EQ(
            outcome(replace_stream_span(host.stream(true), row.offset, row.old_length, new_bytes)),
            "ok")
            << row.name;
        // Compared as a condition, so that a mismatch prints the row's name and not megabytes of
        // data.
        EXPECT_TRUE(host.data == replaced(data, row.offset, row.old_length, new_bytes)) << row.name;
        // The readback comes last and leaves the position just after the new bytes; when there are
        // none, the final seek leaves it at the offset, which is the same sum.
        EXPECT_EQ(host.position, row.offset + row.new_length) << row.name;
        EXPECT_EQ(op_letters(host.calls), row.ops) << row.name;
        for (const StreamCall& call : host.calls) {
            if (call.op == 2) {
                EXPECT_EQ(call.length_or_whence, 0) << row.name << ": every seek is from the start";
            }
        }
    }
}

TEST(SpanWriter, GrowingMovesTheTailBackwardsInWholeChunksFromTheEnd) {
    // A 3.5 MiB tail grown by 10 bytes: chunks of 1, 1, 1 and 0.5 MiB, the last MiB first.
    const std::uint64_t offset = 100;
    // The order matters because the old and new places overlap: when bytes move towards the end,
    // copying the front piece first would overwrite the start of the piece behind it before that
    // was read.
    const std::uint64_t tail = 3 * mib + mib / 2;
    const std::string data = pattern(offset + tail);
    MemoryStream host{.data = data};
    ASSERT_EQ(outcome(replace_stream_span(host.stream(true), offset, 0, pattern(10, 5))), "ok");
    std::vector<std::pair<std::int64_t, std::int64_t>> reads;  // (source, count)
    // Picks out the seeks directly followed by a read. Seeks before a write go to the destination
    // and are left out. Stopping one short keeps the look at the next call inside the list.
    for (std::size_t i = 0; i + 1 < host.calls.size(); ++i) {
        if (host.calls[i].op == 2 && host.calls[i + 1].op == 0) {
            reads.emplace_back(host.calls[i].offset, host.calls[i + 1].length_or_whence);
        }
    }
    const auto end = static_cast<std::int64_t>(offset + tail);
    const auto m = static_cast<std::int64_t>(mib);
    // The stream ends at 3670116, so the first piece is read from 2621540, one MiB before the end.
    // The last tail piece is the remaining half MiB at 100. The final pair, 10 bytes at 100, is
    // the readback of the new bytes.
    EXPECT_EQ(reads,
              (std::vector<std::pair<std::int64_t, std::int64_t>>{
                  {end - m, m}, {end - 2 * m, m}, {end - 3 * m, m}, {100, m / 2}, {100, 10}}));
    // The second call, before the first move, already sets the full new length.
    EXPECT_EQ(host.calls[1], (StreamCall{4, end + 10, 0, 0}));
}

TEST(SpanWriter, BoundsAreCheckedAgainstTheHostsLength) {
    struct Row {
        std::string name;
        // Independent of the 10 bytes the host really holds, which allows limits in the GiB range
        // to be tried without storing such a stream.
        std::int64_t length;  // what op 3 answers
        std::uint64_t offset;
        std::uint64_t old_length;
        std::size_t new_length;
        std::string expected;
    };
    const std::int64_t four = static_cast<std::int64_t>(four_gib);
    // The last two rows guard against adding in 64 bits: the largest offset plus 2 wraps to 1, and
    // 5 plus the largest length wraps to 4. Both sums would pass as lying within 10 bytes, so the
    // check must not rely on the plain sum.
    const std::vector<Row> rows = {
        {"offset just past the end", 10, 11, 0, 0, "Replacement span exceeds staging bounds"},
        {"span past the end", 10, 4, 7, 0, "Replacement span exceeds staging bounds"},
        {"span ending at the end", 10, 4, 6, 6, "ok"},
        {"new bytes above 16 MiB", 10, 0, 0, 16 * mib + 1,
         "Replacement span exceeds staging bounds"},
        {"stream above 4 GiB", four + 1, 0, 0, 0, "Replacement span exceeds staging bounds"},
        {"result above 4 GiB", four, four_gib, 0, 1, "Edited stream exceeds 4 GiB"},
        {"offset beyond 2^64 wrap", 10, ~std::uint64_t{0}, 2, 0,
         "Replacement span exceeds staging bounds"},
        {"old length that would wrap", 10, 5, ~std::uint64_t{0}, 0,
         "Replacement span exceeds staging bounds"},
    };
    for (const Row& row : rows) {
        MemoryStream host{.data = pattern(10), .fake_length = row.length};
        const std::string new_bytes(row.new_length, 'n');
        EXPECT_EQ(
            outcome(replace_stream_span(host.stream(true), row.offset, row.old_length, new_bytes)),
            row.expected)
            << row.name;
        if (row.expected != "ok") {
            // A refusal comes after asking for the length and before anything else, so the stream
            // is neither moved nor changed.
            EXPECT_EQ(op_letters(host.calls), "l") << row.name;
        }
    }
}

TEST(SpanWriter, TheLimitsThemselvesAreAccepted) {
    // A stream of exactly 4 GiB (as the host reports it) passes the bounds: an
    // empty replacement at its end is a seek, a flush and a seek.
    MemoryStream exact{.data = "", .fake_length = static_cast<std::int64_t>(four_gib)};
    // The host holds no bytes, but with nothing to write or read back it only has to accept the
    // seek.
    EXPECT_EQ(outcome(replace_stream_span(exact.stream(true), four_gib, 0, "")), "ok");
    EXPECT_EQ(op_letters(exact.calls), "lsfs");

    // Growing to exactly 4 GiB passes too; this host stores nothing, so the
    // readback is what fails.
    MemoryStream to_four{
        .data = "", .fake_length = static_cast<std::int64_t>(four_gib - 1), .lying_writes = true};
    to_four.intercept = [](std::uint64_t, const StreamCall& call) -> std::optional<std::int64_t> {
        if (call.op == 4) return 0;  // a sparse file: nothing to allocate here
        return std::nullopt;
    };
    EXPECT_EQ(outcome(replace_stream_span(to_four.stream(true), four_gib - 1, 0, "x")),
              "failed to fill whole buffer");

    // New bytes of exactly 16 MiB.
    const std::string data = pattern(1000);
    const std::string new_bytes = pattern(16 * mib, 3);
    MemoryStream big{.data = data};
    // Behind the span lie 970 bytes, so this also moves a tail by far more than its own length.
    EXPECT_EQ(outcome(replace_stream_span(big.stream(true), 10, 20, new_bytes)), "ok");
    EXPECT_TRUE(big.data == replaced(data, 10, 20, new_bytes));
}

TEST(SpanWriter, AReadOnlyStreamIsRefusedWhereTheWriterFirstNeedsToWrite) {
    struct Row {
        std::string name;
        std::uint64_t offset, old_length;
        std::string new_bytes;
        std::string expected, ops;
    };
    // The ops show how far each shape gets. Growing and cutting off the end need to set the length
    // first and stop after asking for it; a shrink with a tail still reads a piece and seeks to
    // its destination; an equal size gets as far as its seek. Replacing nothing by nothing writes
    // nothing, and flushing is allowed on a read-only stream, so it succeeds.
    const std::vector<Row> rows = {
        {"growing", 10, 2, "abcd", "Read-only stream", "l"},
        {"shrinking with a tail", 10, 4, "ab", "Read-only stream", "lsrs"},
        {"shrinking without a tail", 96, 4, "ab", "Read-only stream", "l"},
        {"equal size", 10, 2, "ab", "Read-only stream", "ls"},
        {"empty by empty", 10, 0, "", "ok", "lsfs"},
    };
    for (const Row& row : rows) {
        const std::string data = pattern(100);
        MemoryStream host{.data = data};
        EXPECT_EQ(outcome(replace_stream_span(host.stream(false), row.offset, row.old_length,
                                              row.new_bytes)),
                  row.expected)
            << row.name;
        EXPECT_EQ(op_letters(host.calls), row.ops) << row.name;
        EXPECT_TRUE(host.data == data) << row.name;
    }
}

TEST(SpanWriter, AHostThatStoresOtherBytesFailsTheReadback) {
    // The host reports its writes as successful, so only comparing the bytes read back can reveal
    // the difference.
    MemoryStream host{.data = pattern(100), .lying_writes = true};
    EXPECT_EQ(outcome(replace_stream_span(host.stream(true), 10, 4, "abcd")),
              "Exact staged span readback failed");
}

TEST(SpanWriter, AHostThatClampsASeekNeverGetsBytesWrittenElsewhere) {
    // This host claims more bytes than it holds and clamps seeks to what it
    // holds, so the seek to the span lands short of it.
    const std::string data = pattern(100);
    // Offset 150 passes the bounds because 200 bytes are claimed, but the seek is clamped to 100.
    // The answer differs from the offset asked for, and the replacement ends there, before a write
    // could land at 100.
    MemoryStream host{.data = data, .fake_length = 200, .clamp_seeks = true};
    EXPECT_EQ(outcome(replace_stream_span(host.stream(true), 150, 4, "abcd")),
              "Caller stream operation failed or was cancelled");
    EXPECT_EQ(op_letters(host.calls), "ls");
    EXPECT_TRUE(host.data == data);
}

TEST(SpanWriter, EveryFailingCallEndsTheReplacementWithItsText) {
    // Against an old length of 4, these sizes make the span shrink, keep its size and grow, so the
    // three orders of calls are all covered.
    for (const std::size_t new_length : {2u, 4u, 9u}) {
        const std::string data = pattern(50);
        // A run without failures tells how many calls this shape makes, which sets the range for k
        // below.
        MemoryStream clean{.data = data};
        ASSERT_EQ(outcome(replace_stream_span(clean.stream(true), 20, 4, pattern(new_length, 1))),
                  "ok");
        for (std::uint64_t k = 1; k <= clean.calls.size(); ++k) {
            MemoryStream host{.data = data, .fail_call = k};
            EXPECT_EQ(
                outcome(replace_stream_span(host.stream(true), 20, 4, pattern(new_length, 1))),
                "Caller stream operation failed or was cancelled")
                << new_length << " bytes, call " << k;
            // If call k fails it must also be the last one: there is no retry and no attempt to
            // undo earlier calls.
            EXPECT_EQ(host.calls.size(), k) << "nothing is called after the failure";
        }
    }
}

TEST(SpanWriter, ResizeAloneMovesTheTailAndLeavesTheSpanToTheCaller) {
    const std::string data = pattern(30);
    MemoryStream host{.data = data};
    // Three bytes become six, so 30 bytes become 33 and the tail moves from 8 to 11. What bytes 5
    // to 10 hold is not checked, since the caller is to fill them.
    ASSERT_EQ(outcome(resize_stream_span(host.stream(true), 5, 3, 6)), "ok");
    EXPECT_EQ(host.data.size(), 33u);
    EXPECT_EQ(host.data.substr(0, 5), data.substr(0, 5));
    EXPECT_EQ(host.data.substr(11), data.substr(8));
}

}  // namespace
}  // namespace kelu::media_io

// Every operation of the caller stream against an in-memory host: the exact
// calls it makes and the exact answer or failure text it gives, one row per fact.
#include "kelu/media_io/caller_stream.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kelu/test_support/memory_stream.hpp"

namespace kelu::media_io {
namespace {

using test::MemoryStream;
using test::StreamCall;

// Turns a result into one string, so that a row needs a single expected text for success and
// failure alike. A failure gives its bare message; a success starts with "ok", followed by the
// value if there is one, so a seek that lands on 6 reads "ok 6" and a flush reads "ok".
template <typename T>
std::string outcome(const Result<T>& result) {
    if (!result) return result.error().message;
    // The branch has to be chosen at compile time: a void result has no value to print, and
    // std::to_string takes no string, so a plain if would not compile for those types.
    if constexpr (std::is_void_v<T>) {
        return "ok";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "ok " + *result;
    } else {
        return "ok " + std::to_string(*result);
    }
}

// A call as the host saw it: (op, offset, length or whence) -> answer.
StreamCall call(std::int32_t op, std::int64_t offset, std::int64_t length_or_whence,
                std::int64_t answer) {
    return StreamCall{op, offset, length_or_whence, answer};
}

// The buffer overload for reads. The span only borrows the string's storage, so the string must
// stay alive and keep its size until the operation returns.
std::span<std::uint8_t> bytes(std::string& text) {
    return {reinterpret_cast<std::uint8_t*>(text.data()), text.size()};
}

// The overload for writes. Text captured by copy in a non-mutable lambda is const there, so it
// cannot bind to the overload above and arrives here as a view.
std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One fact about one operation: the state of the host, the access the stream is given, what is
// run, and what must come of it.
struct Row {
    std::string name;
    // Runs on a fresh host before the stream is made from it, to place the position or to arrange
    // a failure.
    std::function<void(MemoryStream&)> setup;
    bool writable;
    // Returns its result already flattened to text, which lets operations with different result
    // types share one table.
    std::function<std::string(const CallerStream&)> operation;
    std::string expected;
    // The complete list of calls in order, not a subset. An empty list therefore states that the
    // operation was settled without reaching the host.
    std::vector<StreamCall> calls;
};

// A host over "0123456789", positioned at 0 unless a row says otherwise.
std::vector<Row> rows() {
    const auto none = [](MemoryStream&) {};
    const auto at = [](std::uint64_t position) {
        // Captured by copy because the inner function runs long after the outer one has returned;
        // a reference to the parameter would dangle by then. The helpers below do the same.
        return [=](MemoryStream& h) { h.position = position; };
    };
    const auto read_exact = [](std::size_t count) {
        return [=](const CallerStream& s) {
            // A new buffer for each run, whose size is the number of bytes asked for; the
            // operation learns the count from the span alone.
            std::string buffer(count, '\0');
            return outcome(caller_stream_read_exact(s, bytes(buffer)));
        };
    };
    const auto write_all = [](std::string text) {
        return
            [=](const CallerStream& s) { return outcome(caller_stream_write_all(s, bytes(text))); };
    };
    const auto answer_for_op = [](std::int32_t op, std::int64_t answer) {
        return [=](MemoryStream& h) {
            // Matches on the op only and ignores the call's number, so repeated calls of that op
            // all get the same answer. An empty optional leaves the call to the host's normal
            // behaviour.
            h.intercept = [=](std::uint64_t, const StreamCall& c) -> std::optional<std::int64_t> {
                if (c.op == op) return answer;
                return std::nullopt;
            };
        };
    };
    const auto fail_call = [](std::uint64_t k) {
        // Calls are counted from 1, so fail_call(1) makes the very first call answer -1.
        return [=](MemoryStream& h) { h.fail_call = k; };
    };
    const auto short_reads = [](std::uint64_t n) {
        // Caps what a single read hands over. With a cap of 3, a request for 7 bytes is served as
        // 3, 3 and 1, and each new request asks only for what is still missing: 7, then 4, then 1.
        return [=](MemoryStream& h) { h.short_reads = n; };
    };
    const auto seek = [](SeekTarget target) {
        return [=](const CallerStream& s) { return outcome(caller_stream_seek(s, target)); };
    };
    // One more than the largest signed 64-bit offset. Offsets are unsigned in the interface but
    // reach the host as signed numbers, so this value must be refused before a call is made, while
    // one less must pass.
    const std::uint64_t two_63 = std::uint64_t{1} << 63;

    // In the expected calls, op 0 is read, 1 write, 2 seek, 3 length, 4 set length and 5 flush.
    // The third number is a byte count for reads and writes and the whence for seeks: 0 from the
    // start, 1 from the end, 2 from the current position. Reads and writes carry offset 0, since
    // they work at the host's own position.
    return {
        {"read exact of 0 makes no call", none, false, read_exact(0), "ok", {}},
        {"read exact in one call", none, false, read_exact(4), "ok", {call(0, 0, 4, 4)}},
        {"read exact loops over short reads",
         short_reads(3),
         false,
         read_exact(7),
         "ok",
         {call(0, 0, 7, 3), call(0, 0, 4, 3), call(0, 0, 1, 1)}},
        {"read exact past the end",
         at(4),
         false,
         read_exact(16),
         "failed to fill whole buffer",
         {call(0, 0, 16, 6), call(0, 0, 10, 0)}},
        {"read answering more than asked",
         answer_for_op(0, 5),
         false,
         read_exact(4),
         "Invalid read count",
         {call(0, 0, 4, 5)}},
        {"read failing after a short read",
         [](MemoryStream& h) {
             // The first call delivers 3 of the 7 bytes and the second, asking for the remaining
             // 4, fails. The whole operation must then fail with the host's failure text, not with
             // the one for a stream that ended early.
             h.short_reads = 3;
             h.fail_call = 2;
         },
         false,
         read_exact(7),
         "Caller stream operation failed or was cancelled",
         {call(0, 0, 7, 3), call(0, 0, 4, -1)}},
        {"any negative answer is a failure",
         answer_for_op(0, -7),
         false,
         read_exact(1),
         "Caller stream operation failed or was cancelled",
         {call(0, 0, 1, -7)}},
        {"write all of 0 on a read-only stream makes no call",
         none,
         false,
         write_all(""),
         "ok",
         {}},
        {"write all on a read-only stream", none, false, write_all("ab"), "Read-only stream", {}},
        {"write all in one call", none, true, write_all("ab"), "ok", {call(1, 0, 2, 2)}},
        {"write answering more than offered",
         answer_for_op(1, 5),
         true,
         write_all("abcd"),
         "Invalid write count",
         {call(1, 0, 4, 5)}},
        {"write taking nothing",
         answer_for_op(1, 0),
         true,
         write_all("abcd"),
         "failed to write whole buffer",
         {call(1, 0, 4, 0)}},
        {"write failing",
         fail_call(1),
         true,
         write_all("abcd"),
         "Caller stream operation failed or was cancelled",
         {call(1, 0, 4, -1)}},
        {"seek from the start", none, false, seek(SeekFromStart{6}), "ok 6", {call(2, 6, 0, 6)}},
        {"seek from the end uses whence 1",
         none,
         false,
         seek(SeekFromEnd{-3}),
         "ok 7",
         {call(2, -3, 1, 7)}},
        {"seek from the current position uses whence 2",
         at(4),
         false,
         seek(SeekFromCurrent{-1}),
         "ok 3",
         {call(2, -1, 2, 3)}},
        {"seek from the start to 2^63",
         none,
         false,
         seek(SeekFromStart{two_63}),
         "number too large to fit in target type",
         {}},
        {"seek from the start to 2^63 - 1",
         none,
         false,
         seek(SeekFromStart{two_63 - 1}),
         "ok " + std::to_string(two_63 - 1),
         {call(2, std::int64_t(two_63 - 1), 0, std::int64_t(two_63 - 1))}},
        {"a seek that lands elsewhere is a failure",
         [](MemoryStream& h) { h.clamp_seeks = true; },
         false,
         seek(SeekFromStart{12}),
         "Caller stream operation failed or was cancelled",
         {call(2, 12, 0, 10)}},
        {"seek failing",
         fail_call(1),
         false,
         seek(SeekFromEnd{0}),
         "Caller stream operation failed or was cancelled",
         {call(2, 0, 1, -1)}},
        {"rewind",
         at(5),
         false,
         [](const CallerStream& s) { return outcome(caller_stream_rewind(s)); },
         "ok",
         {call(2, 0, 0, 0)}},
        {"rewind answered elsewhere",
         answer_for_op(2, 3),
         false,
         [](const CallerStream& s) { return outcome(caller_stream_rewind(s)); },
         "Caller stream operation failed or was cancelled",
         {call(2, 0, 0, 3)}},
        {"position",
         at(5),
         false,
         [](const CallerStream& s) { return outcome(caller_stream_position(s)); },
         "ok 5",
         {call(2, 0, 2, 5)}},
        {"reported length is op 3",
         [](MemoryStream& h) { h.fake_length = 1000; },
         false,
         [](const CallerStream& s) { return outcome(caller_stream_reported_length(s)); },
         "ok 1000",
         {call(3, 0, 0, 1000)}},
        {"reported length failing",
         fail_call(1),
         false,
         [](const CallerStream& s) { return outcome(caller_stream_reported_length(s)); },
         "Caller stream operation failed or was cancelled",
         {call(3, 0, 0, -1)}},
        {"length by seeking seeks three times",
         at(4),
         false,
         [](const CallerStream& s) { return outcome(caller_stream_length_by_seeking(s)); },
         "ok 10",
         {call(2, 0, 2, 4), call(2, 0, 1, 10), call(2, 4, 0, 4)}},
        {"length by seeking fails when only the seek back fails",
         [](MemoryStream& h) {
             // Starting away from 0 makes the seek back recognisable: it has to name offset 4.
             h.position = 4;
             // The third call is the seek back. By then the length, 10, is already known, yet it
             // must not be returned, because the stream was left at its end instead of at 4.
             h.fail_call = 3;
         },
         false,
         [](const CallerStream& s) { return outcome(caller_stream_length_by_seeking(s)); },
         "Caller stream operation failed or was cancelled",
         {call(2, 0, 2, 4), call(2, 0, 1, 10), call(2, 4, 0, -1)}},
        {"length by seeking at the end still seeks back",
         at(10),
         false,
         [](const CallerStream& s) { return outcome(caller_stream_length_by_seeking(s)); },
         "ok 10",
         {call(2, 0, 2, 10), call(2, 0, 1, 10), call(2, 10, 0, 10)}},
        {"set length on a read-only stream",
         none,
         false,
         [](const CallerStream& s) { return outcome(caller_stream_set_len(s, 4)); },
         "Read-only stream",
         {}},
        {"set length",
         none,
         true,
         [](const CallerStream& s) { return outcome(caller_stream_set_len(s, 4)); },
         "ok",
         {call(4, 4, 0, 0)}},
        {"set length to 2^63",
         none,
         true,
         [=](const CallerStream& s) { return outcome(caller_stream_set_len(s, two_63)); },
         "number too large to fit in target type",
         {}},
        {"set length failing",
         fail_call(1),
         true,
         [](const CallerStream& s) { return outcome(caller_stream_set_len(s, 4)); },
         "Caller stream operation failed or was cancelled",
         {call(4, 4, 0, -1)}},
        {"flush on a read-only stream calls op 5",
         none,
         false,
         [](const CallerStream& s) { return outcome(caller_stream_flush(s)); },
         "ok",
         {call(5, 0, 0, 0)}},
        {"flush failing",
         fail_call(1),
         false,
         [](const CallerStream& s) { return outcome(caller_stream_flush(s)); },
         "Caller stream operation failed or was cancelled",
         {call(5, 0, 0, -1)}},
        {"read at seeks then reads",
         none,
         false,
         [](const CallerStream& s) {
             // The bytes are returned without the "ok" that outcome would add, so the expected
             // text is just the data. The row after this one asks for 2^30 bytes but sees a first
             // read of only 1048576: the request is split into pieces, so a huge count does not
             // reach the host at once. Two bytes arrive, and the next read asks for the 1048574
             // left of that piece.
             auto r = caller_stream_read_at(s, 3, 4);
             return r ? *r : r.error().message;
         },
         "3456",
         {call(2, 3, 0, 3), call(0, 0, 4, 4)}},
        {"read at past the end",
         none,
         false,
         [](const CallerStream& s) { return outcome(caller_stream_read_at(s, 8, 1u << 30)); },
         "failed to fill whole buffer",
         {call(2, 8, 0, 8), call(0, 0, 1048576, 2), call(0, 0, 1048574, 0)}},
        {"read up to stops at the end",
         at(7),
         false,
         [](const CallerStream& s) {
             // The buffer is larger than the 3 bytes left after position 7. The second read
             // answers 0, which here ends the operation with the count so far, whereas the same
             // answer makes an exact read fail.
             std::string buffer(8, '\0');
             return outcome(caller_stream_read_up_to(s, bytes(buffer)));
         },
         "ok 3",
         {call(0, 0, 8, 3), call(0, 0, 5, 0)}},
    };
}

TEST(CallerStream, EveryOperationMakesItsCallsAndGivesItsAnswer) {
    // The checks inside do not stop the loop, so one run reports all rows that are wrong, each by
    // its name.
    for (const Row& row : rows()) {
        // Each row gets its own host, because operations move the position, may change the data
        // and add to the recorded calls.
        MemoryStream host{.data = "0123456789"};
        row.setup(host);
        const CallerStream stream = host.stream(row.writable);
        EXPECT_EQ(row.operation(stream), row.expected) << row.name;
        // The text alone would not show a superfluous call, a wrong request size or a seek with
        // the wrong whence that happens to land in the right place.
        EXPECT_EQ(host.calls, row.calls) << row.name;
    }
}

TEST(CallerStream, ReadExactKeepsThePlacedBytesWhenItFails) {
    MemoryStream host{.data = "abc"};
    // The filler is neither a byte of the data nor zero, so bytes that were not written stay
    // recognisable.
    std::string buffer(5, '.');
    EXPECT_EQ(outcome(caller_stream_read_exact(host.stream(false), bytes(buffer))),
              "failed to fill whole buffer");
    EXPECT_EQ(buffer, "abc..");
    // The failed read does not seek back: the host stays after the 3 bytes it delivered, and a
    // caller that wants the old position has to restore it.
    EXPECT_EQ(host.position, 3u);
}

TEST(CallerStream, ANullCallbackIsAFailedStream) {
    // A value-initialised stream has no callback to call. The operation has to notice that first,
    // and reports it with the same text as a host that answers with a failure.
    const CallerStream stream{};
    EXPECT_EQ(outcome(caller_stream_reported_length(stream)),
              "Caller stream operation failed or was cancelled");
}

}  // namespace
}  // namespace kelu::media_io

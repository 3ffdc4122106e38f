// The caller stream as TagLib sees it: the calls each method makes, the
// latched first failure, and TagLib's files read through it.
#include "media_stream.hpp"

#include <gtest/gtest.h>
#include <taglib/tpropertymap.h>

#include <climits>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "kelu/test_support/memory_stream.hpp"
#include "kelu/text.hpp"
#include "ogg_packets.hpp"
#include "tagged_media.hpp"
#include "vorbis_comments.hpp"

namespace kelu::media {
namespace {

using test::MemoryStream;
using test::StreamCall;

// Whence follows the caller stream's own numbering as the rows below use it: 0 is the beginning, 1
// the end and 2 the current position. This is neither the order of the C library nor that of
// TagLib's enum, where current comes before end, so a swapped mapping shows up as a wrong call.
StreamCall seek_call(std::int64_t offset, std::int64_t whence, std::int64_t answer) {
    return {2, offset, whence, answer};
}

// Turns the latched status into text, so one comparison covers both success and the exact message.
std::string failure_of(const MediaStream& stream) {
    const Status status = stream.status();
    return status ? "ok" : status.error().message;
}

// Passes the size explicitly, so zero bytes in a block don't cut the string short.
std::string text(const TagLib::ByteVector& bytes) {
    return {bytes.data(), bytes.size()};
}

// The byte at offset i is the last digit of i, so text read back tells where it came from: a read
// at 95 starts with '5'.
std::string digits(std::size_t size) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>('0' + i % 10);
    return bytes;
}

// Each row pins the exact calls as well as the landing place. A negative target must be worked out
// before the host is asked to go there, which is why backward seeks cost extra calls.
TEST(MediaStream, SeeksMapTagLibsPositionsAndNeverSendANegativeTarget) {
    using P = TagLib::IOStream::Position;
    struct Row {
        std::string name;
        long offset;
        P position;
        std::uint64_t lands_at;
        std::vector<StreamCall> calls;
    };
    // Going back 5 from 50 asks for the position, then seeks to 45 absolutely. From the end it
    // notes 50, visits the end to learn 100, returns to 50, and only then seeks to 95. With -128
    // the target would be -28, so the sequence stops after the return to 50. LONG_MIN catches code
    // that negates the offset, which would overflow.
    const std::vector<Row> rows = {
        {"from the beginning", 10, P::Beginning, 10, {seek_call(10, 0, 10)}},
        {"forwards from the current position", 5, P::Current, 55, {seek_call(5, 2, 55)}},
        {"past the end", 5, P::End, 105, {seek_call(5, 1, 105)}},
        {"backwards from the current position",
         -5,
         P::Current,
         45,
         {seek_call(0, 2, 50), seek_call(45, 0, 45)}},
        {"backwards from the end",
         -5,
         P::End,
         95,
         {seek_call(0, 2, 50), seek_call(0, 1, 100), seek_call(50, 0, 50), seek_call(95, 0, 95)}},
        {"before the start from the current position", -60, P::Current, 50, {seek_call(0, 2, 50)}},
        {"before the start from the end",
         -128,
         P::End,
         50,
         {seek_call(0, 2, 50), seek_call(0, 1, 100), seek_call(50, 0, 50)}},
        {"the most negative offset", LONG_MIN, P::Current, 50, {seek_call(0, 2, 50)}},
        {"before the start from the beginning", -1, P::Beginning, 50, {}},
    };
    for (const Row& row : rows) {
        // Starting midway, at 50, makes a seek that was dropped distinguishable from one that went
        // to the start.
        MemoryStream host{.data = digits(100), .position = 50};
        MediaStream stream(host.stream(false));
        stream.seek(row.offset, row.position);
        // A target before the start is ignored, not latched: the stream stays usable and the
        // position unchanged.
        EXPECT_EQ(failure_of(stream), "ok") << row.name;
        EXPECT_EQ(host.position, row.lands_at) << row.name;
        EXPECT_EQ(host.calls, row.calls) << row.name;
    }
}

TEST(MediaStream, ReadsLoopToTheCountOrTheEnd) {
    MemoryStream host{.data = digits(100), .short_reads = 3};
    MediaStream stream(host.stream(false));
    EXPECT_EQ(text(stream.readBlock(10)), "0123456789");
    // With at most three bytes a read, ten bytes arrive as 3, 3, 3 and 1, hence four calls.
    EXPECT_EQ(host.calls.size(), 4u);
    stream.seek(95);
    // Asking for far more than the five bytes left is not a failure; the block is simply shorter.
    EXPECT_EQ(text(stream.readBlock(1000000)), "56789");
    EXPECT_EQ(text(stream.readBlock(0)), "");
    EXPECT_EQ(stream.tell(), 100);
    EXPECT_EQ(stream.length(), 100);
    EXPECT_EQ(failure_of(stream), "ok");
    EXPECT_EQ(stream.name(), std::string());
    EXPECT_TRUE(stream.readOnly());
    EXPECT_TRUE(stream.isOpen());
}

TEST(MediaStream, TheFirstFailureIsKeptAndNothingIsCalledAfterIt) {
    // The first row asks for one byte more than 16 MiB (16 × 1,048,576 = 16,777,216). The next
    // three try to change a stream opened without write access, and the last depends on the
    // intercept below.
    const std::vector<std::pair<std::string, std::function<void(MediaStream&)>>> rows = {
        {"Audio metadata block exceeds the 16 MiB limit",
         [](MediaStream& s) { (void)s.readBlock(16777217); }},
        {"Read-only stream", [](MediaStream& s) { s.writeBlock("ab"); }},
        {"Read-only stream", [](MediaStream& s) { s.truncate(3); }},
        {"Read-only stream", [](MediaStream& s) { s.insert("abc", 2, 1); }},
        {"Caller stream operation failed or was cancelled", [](MediaStream& s) { (void)s.tell(); }},
    };
    for (const auto& [expected, action] : rows) {
        MemoryStream host{.data = digits(20)};
        // Fails only a seek relative to the current position, which is how tell() asks where it
        // is. An empty optional leaves the call to the memory stream's normal behaviour.
        host.intercept = [](std::uint64_t, const StreamCall& c) -> std::optional<std::int64_t> {
            if (c.op == 2 && c.length_or_whence == 2) return -1;  // tell() fails
            return std::nullopt;
        };
        MediaStream stream(host.stream(false));
        action(stream);
        EXPECT_EQ(failure_of(stream), expected);
        // Counted after the failing action, so whatever calls that action made are allowed and any
        // later one is not.
        const std::size_t calls = host.calls.size();
        (void)stream.readBlock(4);
        stream.seek(3);
        stream.writeBlock("x");
        // The host holds 20 bytes, so zero for both position and length shows that the answers
        // come from the latched state and not from the host.
        EXPECT_EQ(stream.tell(), 0);
        EXPECT_EQ(stream.length(), 0);
        EXPECT_EQ(host.calls.size(), calls) << expected;
        EXPECT_EQ(failure_of(stream), expected);
    }
}

// The steps share one host, so each expected string is the next step's input. The first insert
// replaces the single byte at 2 with three, pushing "3456789" two places right; the insert at 9
// lands exactly on the end and so appends.
TEST(MediaStream, InsertAndRemoveMoveTheTailThroughTheSpanWriter) {
    MemoryStream host{.data = "0123456789"};
    MediaStream stream(host.stream(true));
    stream.insert("abc", 2, 1);
    EXPECT_EQ(host.data, "01abc3456789");
    stream.removeBlock(0, 3);
    EXPECT_EQ(host.data, "bc3456789");
    stream.insert("Z", 9, 0);
    EXPECT_EQ(host.data, "bc3456789Z");
    stream.truncate(4);
    EXPECT_EQ(host.data, "bc34");
    stream.seek(0, TagLib::IOStream::End);
    stream.writeBlock("!");
    EXPECT_EQ(host.data, "bc34!");
    EXPECT_EQ(failure_of(stream), "ok");
    // Comes last because the failure latches, and no later edit on this stream would take effect.
    stream.truncate(-1);
    EXPECT_EQ(failure_of(stream), "Stream length cannot be negative");
}

// A file that can't be opened yields an empty string, not an error, so callers have to check for
// emptiness.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(KELU_SOURCE_DIR) + "/taglib/media/tests/fixtures/" + name,
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<std::pair<std::string, MediaFileType>> fixtures = {
    {"tone.aac", MediaFileType::Aac},   {"tone.aiff", MediaFileType::Aiff},
    {"tone.flac", MediaFileType::Flac}, {"tone.m4a", MediaFileType::Mp4},
    {"tone.mp3", MediaFileType::Mpeg},  {"tone.ogg", MediaFileType::Vorbis},
    {"tone.opus", MediaFileType::Opus}, {"tone.spx", MediaFileType::Speex},
    {"tone.wav", MediaFileType::Wav},   {"tone.wv", MediaFileType::WavPack},
};

// The title as the file read through the stream holds it: TagLib's tag, or
// for an Ogg stream, which TagLib only pages, its comment packet.
std::string title_of(TaggedMedia& media) {
    // The class of the opened file, not the fixture's name, decides which reader is used.
    if (!dynamic_cast<OggPackets*>(media.file.get())) {
        const TagLib::PropertyMap properties = media.file->properties();
        return properties.contains("TITLE") ? properties["TITLE"].front().to8Bit(true) : "";
    }
    const auto list = read_vorbis_comments(media);
    // Returning the error text as the title makes the caller's failed comparison print the reason.
    if (!list) return list.error().message;
    for (const VorbisComment& comment : list->comments)
        if (equal_ignoring_ascii_case(comment.key, "TITLE")) return comment.value;
    return "";
}

TEST(TaggedMedia, EachTypeIsReadByItsTagLibClassThroughTheStream) {
    for (const auto& [name, type] : fixtures) {
        // Three-byte reads force every parser through the loop that gathers short reads.
        MemoryStream host{.data = fixture(name), .short_reads = 3};
        ASSERT_FALSE(host.data.empty()) << name;
        auto media = read_tagged_media(host.stream(false), type);
        ASSERT_TRUE(media) << name << ": " << media.error().message;
        EXPECT_EQ(title_of(*media), "Tone") << name;
        EXPECT_EQ(host.count(media_io::CallerStreamOp::Write) +
                      host.count(media_io::CallerStreamOp::SetLength),
                  0u)
            << name;
    }
}

// A clean run first counts the calls, then each is made to fail in turn. Both runs use the same
// read size, so call k is the same operation in each.
TEST(TaggedMedia, AFailureAtAnyCallIsTheAnswer) {
    for (const auto& [name, type] : fixtures) {
        MemoryStream clean{.data = fixture(name), .short_reads = 4};
        ASSERT_TRUE(read_tagged_media(clean.stream(false), type)) << name;
        for (std::uint64_t k = 1; k <= clean.calls.size(); ++k) {
            MemoryStream host{.data = clean.data, .fail_call = k, .short_reads = 4};
            const auto media = read_tagged_media(host.stream(false), type);
            ASSERT_FALSE(media) << name << " call " << k;
            EXPECT_EQ(media.error().message, "Caller stream operation failed or was cancelled")
                << name << " " << k;
            // The failing call must also be the last one, even if TagLib goes on parsing after it.
            EXPECT_EQ(host.calls.size(), k) << name << " " << k;
        }
    }
}

TEST(TaggedMedia, BytesThatAreNotTheTypeAreNotAFile) {
    // Every host call succeeds here, so the error must come from the content being rejected, not
    // from the stream.
    MemoryStream host{.data = "not a FLAC stream at all"};
    const auto media = read_tagged_media(host.stream(false), MediaFileType::Flac);
    ASSERT_FALSE(media);
    EXPECT_EQ(media.error().message, "Audio file could not be read as Flac");
}

}  // namespace
}  // namespace kelu::media

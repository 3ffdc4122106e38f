// inspect, legacy and compatibility through the binary: reading the leading
// tag under each header rule, the plain and the legacy error texts kept
// apart, and the plan reading order, sources and limits.
#include "kelu/id3/frame.hpp"
#include "kelu/id3/legacy.hpp"
#include "kelu/id3/tag_encoder.hpp"
#include "kelu/structured_io.hpp"
#include "program.hpp"

namespace kelu::tagtool {
namespace {

using namespace test;
using namespace std::literals;

// Feeds small audio files and plans to the inspect, legacy, compatibility and id3v1 commands and
// checks status, output and error text. Many inputs are assembled here: one helper encodes a
// frame, another puts a header before the bytes given, with an announced size that need not be
// true, so broken tags are as easy to build as sound ones. The tables pair bytes or arguments with
// the expected text, and where the input changes from row to row the loop rewrites one file before
// the run. The legacy reviews use stored fixtures instead, with the library's own review as the
// expected output.
std::string frame(std::string_view id, std::string_view body, int version = 4,
                  std::uint16_t flags = 0) {
    return id3::encode_frame_with_flags(id, body, flags, static_cast<std::uint8_t>(version));
}

// A tag header announcing `size` bytes after it, with the frames or padding
// given (which need not match the size).
std::string tag(int version, std::string_view area, int flags = 0,
                std::optional<std::uint64_t> size = std::nullopt) {
    // The header is ten bytes: three letters, version, revision, flags and four size bytes. The
    // revision is fixed at 0 here, so rows that need another one spell the header out.
    std::string out = "ID3";
    out.push_back(static_cast<char>(version));
    out.push_back('\0');
    out.push_back(static_cast<char>(flags));
    // The size defaults to the real length; giving it separately lets a row announce 100 bytes
    // over a 15-byte frame. A syncsafe number carries seven bits in each byte, so 128 is stored as
    // 00 00 01 00.
    const auto stored = id3::write_syncsafe_int(size.value_or(area.size()));
    out.append(stored.data(), stored.size());
    return out + std::string(area);
}

std::string read_fixture(std::string_view name) {
    return read_whole(std::string(KELU_SOURCE_DIR) + "/taglib/id3/tests/fixtures/legacy/" +
                      std::string(name));
}

// A file without a tag is a success that prints {}, and so is the two-byte file "ID". Fields come
// out in the order in which their frames first appear: a second TIT2 changes the title's value but
// leaves it ahead of the artist. Of the three COMM frames in one row only "Hi" is printed, as the
// other two have the descriptors iTunNORM and x.
TEST_F(Program, InspectPrintsThePrimaryFieldsInTagOrder) {
    // Literals with zero bytes need the s suffix, or they would end at the first zero. A literal
    // is split after a hex escape when the next character is a hex digit too, since \x03 joined to
    // 2004 would be read as one long escape. The 16 MiB row adds up to the limit exactly: a frame
    // of 10 + 4 bytes, then 16 MiB less 14 of padding.
    const struct {
        std::string name;
        std::string bytes;
        std::string out;
    } cases[] = {
        {"no tag", mpeg_frames(), "{}"},
        {"an empty file", "", "{}"},
        {"two bytes", "ID", "{}"},
        {"lower-case id3", "id3\x04" + std::string(20, '\0'), "{}"},
        {"a tag without frames", tag(3, std::string(64, '\0')) + mpeg_frames(), "{}"},
        {"a tag announcing size 0", tag(4, "", 0, 0) + mpeg_frames(), "{}"},
        {"every primary frame, trimmed, in tag order",
         tag(4, frame("TRCK", "\x03 7/12 ") + frame("TIT2", "\x03Song") +
                    frame("TCON", "\x03(17)") + frame("TPE1", "\x00\xC9lan"s) +
                    frame("TALB",
                          "\x01\xFF\xFE"
                          "A\x00l\x00"s) +
                    frame("TDRC",
                          "\x03"
                          "2004-05-06") +
                    frame("COMM",
                          "\x03"
                          "eng\x00"
                          "Fine"s)),
         R"j({"track":"7/12","title":"Song","genre":"(17)","artist":"Élan","album":"Al",)j"
         R"("year":"2004-05-06","comment":"Fine"})"},
        {"version 3 with TYER",
         tag(3, frame("TYER",
                      "\x00"
                      "1999"s,
                      3) +
                    frame("TIT2", "\x00Old"s, 3)),
         R"({"year":"1999","title":"Old"})"},
        {"a later frame replaces the value in its first place",
         tag(4, frame("TIT2", "\x03One") +
                    frame("TPE1",
                          "\x03"
                          "A") +
                    frame("TIT2", "\x03Two")),
         R"({"title":"Two","artist":"A"})"},
        {"only the comment without a descriptor counts",
         tag(4, frame("COMM",
                      "\x03"
                      "engiTunNORM\x00 0000"s) +
                    frame("COMM",
                          "\x01"
                          "eng\xFF\xFE\x00\x00\xFF\xFEH\x00i\x00"s) +
                    frame("COMM",
                          "\x03"
                          "engx\x00"
                          "other"s)),
         R"({"comment":"Hi"})"},
        {"the tag LAME writes: UTF-16, the comment's empty descriptor without a mark",
         test_support::lame_tag({"Africa", "Toto", "x", {{"KARAOKE_PROVIDER", "DK"}}}) +
             mpeg_frames(),
         R"({"title":"Africa","artist":"Toto","comment":"x"})"},
        {"flagged frames that are not primary are fine",
         tag(4, frame("TXXX",
                      "\x03"
                      "a\x00"
                      "b"s,
                      4, 0x0040) +
                    frame("TIT2", "\x03Song")),
         R"({"title":"Song"})"},
        {"bytes after the tag are not read as frames",
         tag(4, frame("TIT2", "\x03Song")) + "JUNKJUNKJUNK" + mpeg_frames(), R"({"title":"Song"})"},
        {"a tag of exactly 16 MiB",
         tag(4, frame("TIT2",
                      "\x03"
                      "Big") +
                    std::string((16u << 20) - 14, '\0')),
         R"({"title":"Big"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        file("song.mp3", c.bytes);
        const Outcome r = run({"inspect", "song.mp3"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out + "\n");
        EXPECT_EQ(r.err, "");
    }
}

// Some rows hold two faults and so fix which one is found first. The tag announcing 16 MiB and one
// byte has nothing after its header, yet the limit is reported and not the truncation. The three
// bytes "ID3" already count as the start of a header, unlike the two bytes "ID".
TEST_F(Program, InspectFailsWithThePlainParsersTexts) {
    // Ten bytes of frame header, the encoding byte and four letters. It is encoded for version 4
    // even inside tags of version 2, 3 or 5, which does not matter because those rows fail on the
    // tag header.
    const std::string title = frame("TIT2", "\x03Song");
    // Three rows differ only in where the frame gives out: "TPE1" and two zeros is too short for a
    // frame header, a size of 0 leaves no body, and a size of 0x20 promises 32 bytes where 5
    // follow. Once padding has begun it must be zero to the end, so a single x after two zeros
    // fails.
    const struct {
        std::string bytes;
        std::string error;
    } cases[] = {
        {"ID3", "Truncated ID3 header"},
        {"ID3\x04\x00\x00\x00\x00\x00"s, "Truncated ID3 header"},
        {tag(2, title), "Unsupported ID3 version"},
        {tag(5, title), "Unsupported ID3 version"},
        {"ID3\x04\x01\x00\x00\x00\x00\x00"s, "Unsupported ID3 version"},
        {tag(4, title, 0x80), "ID3 header flags are unsupported; original file was preserved"},
        {tag(3, title, 0x40), "ID3 header flags are unsupported; original file was preserved"},
        {tag(4, title, 0x10), "ID3 header flags are unsupported; original file was preserved"},
        {tag(4, title, 0x01), "ID3 header flags are unsupported; original file was preserved"},
        {"ID3\x04\x00\x00\x00\x00\x80\x00"s, "Invalid ID3 syncsafe size"},
        {tag(4, "", 0, (16u << 20) + 1), "ID3 tag exceeds the 16 MiB limit"},
        {tag(4, title, 0, 100), "Truncated ID3 tag"},
        {tag(4, title + "\0\0x"s), "Nonzero ID3 padding"},
        {tag(4, "tit2" + title.substr(4)), "Invalid ID3 frame identifier"},
        {tag(4, title + "TPE1\x00\x00"s), "Truncated ID3 frame header"},
        {tag(4, "TIT2\x00\x00\x00\x00\x00\x00"s), "Invalid or truncated ID3 frame"},
        {tag(4, "TIT2\x00\x00\x00\x20\x00\x00\x03Song"s), "Invalid or truncated ID3 frame"},
        {tag(4, frame("TIT2", "\x03Song", 4, 0x0001)),
         "Flagged editable ID3 frames are unsupported; original file was preserved"},
        {tag(3, frame("COMM",
                      "\x00"
                      "eng\x00x"s,
                      3, 0x8000)),
         "Flagged editable ID3 frames are unsupported; original file was preserved"},
        {tag(4, frame("TIT2", "\x03\xFF")), "Invalid UTF-8 ID3 text"},
        {tag(4, frame("TPE1", "\x01S\x00"s)), "UTF-16 ID3 text requires a BOM"},
        {tag(4, frame("TALB", "\x07x")), "Unsupported ID3 text encoding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        file("song.mp3", c.bytes);
        expect_failure(run({"inspect", "song.mp3"}), c.error);
    }
}

// Both commands judge the same header by their own rules. The version 2 row shows the split:
// inspect refuses the version itself, while legacy accepts the version and then refuses the flag
// 0x40. A header cut to six bytes reads the same in both.
TEST_F(Program, LegacyAndPlainHeaderTextsStayApart) {
    const std::string title = frame("TIT2", "\x03Song");
    const struct {
        std::string bytes;
        std::string plain;
        std::string legacy;
    } cases[] = {
        {tag(5, title), "Unsupported ID3 version", "Unsupported ID3 version/revision"},
        {"ID3\x03\x01\x00\x00\x00\x00\x00"s, "Unsupported ID3 version",
         "Unsupported ID3 version/revision"},
        {tag(4, title, 0x01), "ID3 header flags are unsupported; original file was preserved",
         "Reserved ID3 header flags"},
        {tag(2, "", 0x40), "Unsupported ID3 version",
         "ID3v2.2 compression has no standardized scheme"},
        {tag(4, "", 0, (16u << 20) + 1), "ID3 tag exceeds the 16 MiB limit",
         "ID3 tag exceeds 16 MiB"},
        {"ID3\x02\x00\x00"s, "Truncated ID3 header", "Truncated ID3 header"},
        {mpeg_frames(), "", "Legacy review requires a leading ID3 tag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legacy);
        file("song.mp3", c.bytes);
        // An empty plain text marks a file that inspect accepts: audio without a tag is {} there,
        // but legacy has nothing to review.
        if (!c.plain.empty()) expect_failure(run({"inspect", "song.mp3"}), c.plain);
        expect_failure(run({"legacy", "song.mp3"}), c.legacy);
    }
}

TEST_F(Program, LegacyPrintsTheReviewOfTheWholeLeadingTag) {
    for (const char* name : {"v22.id3", "v24-footer-crc.id3", "v23-unsync-crc.id3"}) {
        SCOPED_TRACE(name);
        const std::string source = read_fixture(name);
        file("song.mp3", source + mpeg_frames());
        // The library sees the tag alone and the program the tag with audio behind it, so the
        // texts match only if the audio stays out of the review.
        const auto review = id3::review_legacy_tag(source);
        ASSERT_TRUE(review) << review.error().message;
        for (const auto format :
             {StructuredFormat::Json, StructuredFormat::Qxt, StructuredFormat::Auto}) {
            // For auto the same library call makes the choice, so the test holds whichever form
            // turns out to be picked for a fixture.
            const auto expected = render_structured_output(*review, format);
            ASSERT_TRUE(expected) << expected.error().message;
            const char* word = format == StructuredFormat::Json  ? "json"
                               : format == StructuredFormat::Qxt ? "qxt"
                                                                 : "auto";
            const Outcome r = run({"legacy", "song.mp3", "--format", word});
            EXPECT_EQ(r.status, 0);  // a review has no "ready"
            EXPECT_EQ(r.out, *expected + "\n");
            EXPECT_EQ(r.err, "");
        }
    }
    // A tag cut short by the end of the file is the normaliser's to report.
    const std::string source = read_fixture("v22.id3");
    // No audio is appended this time, because its first byte would fill the gap left by the one
    // cut off.
    file("short.mp3", source.substr(0, source.size() - 1));
    const Outcome r = run({"legacy", "short.mp3"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Kelu Marlix: ")) << r.err;
}

// An empty JSON object padded with white space to exactly `size` bytes.
std::string object_of_size(std::size_t size) {
    // A size below 2 would cut into the braces. White space after the object is legal JSON, so the
    // padded text still decodes.
    std::string text = "{}";
    text.resize(size, ' ');
    return text;
}

// Rows with two faults name the one that must win. list.json decodes but is no object: beside
// bad-version.mp3 the version error is printed, beside a sound tag the plan's own error.
TEST_F(Program, PlansAreReadAfterTheAudioAndOnlyFromTheirPath) {
    file("song.mp3", tag(4, frame("TIT2", "\x03Song")) + mpeg_frames());
    file("bad-tag.mp3", tag(4, "", 0x80));
    file("bad-version.mp3", tag(5, ""));
    file("list.json", "[1]");
    file("plan.json", "{}");
    // This file is handed to run in the loop below. A command that took "-" for standard input
    // would decode this {} and complain of its content, not of a file it cannot open.
    file("stdin.json", "{}");
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"compatibility", "song.mp3", "plan.json"}, "Choose ID3v2.3 or ID3v2.4"},
        {{"compatibility", "song.mp3", "list.json"}, "Plan must be a JSON object"},
        {{"compatibility", "song.mp3", "missing.json"},
         "open \"missing.json\": No such file or directory (os error 2)"},
        // The plan path "-" is a file of that name, never standard input.
        {{"compatibility", "song.mp3", "-"}, "open \"-\": No such file or directory (os error 2)"},
        {{"id3v1", "song.mp3", "-"}, "open \"-\": No such file or directory (os error 2)"},
        // The audio input is read and judged before the plan is opened.
        {{"compatibility", "missing.mp3", "missing.json"},
         "open \"missing.mp3\": No such file or directory (os error 2)"},
        {{"compatibility", "bad-tag.mp3", "list.json"},
         "ID3 header flags are unsupported; original file was preserved"},
        {{"legacy", "song.mp3", "plan.json"}, "Choose ID3v2.3 or ID3v2.4"},
        {{"legacy", "song.mp3", "list.json"}, "Plan must be an object"},
        {{"legacy", "missing.mp3", "list.json"},
         "open \"missing.mp3\": No such file or directory (os error 2)"},
        {{"legacy", "bad-version.mp3", "list.json"}, "Unsupported ID3 version/revision"},
        {{"id3v1", "missing.mp3", "list.json"},
         "open \"missing.mp3\": No such file or directory (os error 2)"},
        {{"id3v1", "song.mp3", "list.json"}, "Plan must be an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        expect_failure(run(c.args, path("stdin.json")), c.error);
    }
}

// At exactly 33554432 bytes the run must still fail, but on a later check, which shows that the
// size was accepted: compatibility finds no version in the empty object, and legacy finds no tag
// in the audio.
TEST_F(Program, PlansOfExactlyTheLimitAreDecodedAndOneByteMoreRefused) {
    file("song.mp3", mpeg_frames());
    const struct {
        std::vector<std::string> args;
        std::size_t size;
        std::string error;
    } cases[] = {
        {{"compatibility", "song.mp3", "plan.json"}, 32u << 20, "Choose ID3v2.3 or ID3v2.4"},
        {{"compatibility", "song.mp3", "plan.json"},
         (32u << 20) + 1,
         "Compatibility plan exceeds 32 MiB"},
        // The plan is read and decoded before the tag is normalised.
        {{"legacy", "song.mp3", "plan.json"},
         32u << 20,
         "Legacy review requires a leading ID3 tag"},
        {{"legacy", "song.mp3", "plan.json"}, (32u << 20) + 1, "Legacy plan exceeds 32 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        file("plan.json", object_of_size(c.size));
        expect_failure(run(c.args), c.error);
    }
}

// All rows fail, some in decoding and some on the decoded value, and the later errors prove more.
// "Sync requires fields" can appear only once action=sync has been read from QXT, and the unknown
// key x only once JSON behind white space has been accepted.
TEST_F(Program, PlansDecodeFromJsonOrACompleteQxtSnapshot) {
    file("song.mp3", mpeg_frames());
    // The index in the UTF-8 error counts from 0: {"a":" fills 0 to 5, so the bad byte is at 6.
    const struct {
        std::string plan;
        std::string error;
    } cases[] = {
        {"",
         "syntax error while parsing value - unexpected end of input; expected '[', '{', or "
         "a literal at line 1 column 1"},
        {"{", ""},
        {"{\"a\":\"\xFF\"}", "invalid utf-8 sequence of 1 bytes from index 6"},
        {"QXT profile=delta\na=1\n", "Expected a complete generic QXT snapshot"},
        {"QXT profile=generic session=1\na=1\n", "Expected a complete generic QXT snapshot"},
        {"QXT profile=generic\n## [2]: 1,2\n", "Plan must be an object"},
        {"\"text\"", "Plan must be an object"},
        {"QXT profile=generic\naction=sync\n", "Sync requires fields"},
        {" \n{\"action\":\"remove\",\"x\":1}", "Unknown ID3v1 request key: x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plan);
        file("plan.txt", c.plan);
        const Outcome r = run({"id3v1", "song.mp3", "plan.txt"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // An empty text marks a row whose wording is left open; the prefix check below still
        // covers it.
        if (!c.error.empty()) {
            EXPECT_EQ(r.err, "Kelu Marlix: " + c.error + "\n");
        }
        EXPECT_TRUE(r.err.starts_with("Kelu Marlix: ")) << r.err;
    }
}

}  // namespace
}  // namespace kelu::tagtool

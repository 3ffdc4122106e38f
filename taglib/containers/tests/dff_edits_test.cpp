// The DSDIFF editor: requests that change nothing write nothing, every
// refusal comes before the first write, the three native-text policies, and
// the offsets an edit moves (the form size, the DST index, chapter offsets),
// each checked by a chunk walk of the result.
#include "dff_edits.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapter_runs.hpp"
#include "dff_adapter.hpp"
#include "dsd_files.hpp"
#include "kelu/test_support/byte_strings.hpp"
#include "kelu/test_support/id3_tags.hpp"
#include "sparse_stream.hpp"

namespace kelu::containers {
namespace {

using namespace std::literals;
using test::dff_chunk;
using test::dff_diin;
using test::dff_fver;
using test::dff_prop;
using test::DffFile;
using test::dsd_dff;
using test::DstSound;
using test::StoredChunk;
using test_support::frame;

// Builds a version 4 tag, the form in which the tests below compare a written tag byte for byte.
// The padding is handed to the tag builder; zero bytes that should lie behind a finished tag are
// appended by the caller instead.
std::string tag_of(const std::vector<std::string>& frames, std::string_view padding = {}) {
    return test_support::tag_bytes(4, frames, padding);
}

// The \x03 in front of a text marks it as UTF-8 in ID3v2.4. The title frame comes before the
// artist frame, which matters when whole payloads are compared: after a title edit the expected
// tag has the artist first, since the changed frame goes behind the kept one.
std::string song_tag(std::string_view title = "Song", std::string_view artist = "Band") {
    return tag_of(
        {frame("TIT2", "\x03" + std::string(title)), frame("TPE1", "\x03" + std::string(artist))});
}

// The given bytes stay as they are; the file after the edit is in the host of the returned run,
// next to the calls it received. One source can therefore serve several independent edits in a
// test.
test::AdapterRun edit(const std::string& bytes, std::string_view request) {
    return test::run_adapter(run_dff_adapter, bytes, request);
}

// Runs the adapter without a request, which yields the plain report of the file. The answer is
// dereferenced without a check, so pass only bytes that the adapter can read.
JsonValue inspect(const std::string& bytes) {
    return *test::run_adapter(run_dff_adapter, bytes).answer;
}

// Searches the top level only; a tag that lies inside the properties is reached with nested_tag.
// The payload is copied, so the result does not depend on the file string or on the temporary
// chunk list.
std::string payload_of(std::string_view file, std::string_view id) {
    return std::string(test::find_chunk(test::top_level_chunks(file), id).payload);
}

// Everything a DSDIFF edit must keep true, from a walk of the written file.
void expect_consistent(const std::string& file) {
    // The form size is a big-endian number of 8 bytes at offset 4. It leaves out the form's id and
    // the size field itself, 12 bytes together, so a file of 5000 bytes must store 4988.
    EXPECT_EQ(read_be(file, 4, 8), file.size() - 12);
    const auto chunks = test::top_level_chunks(file);
    // The first chunk starts at 16, behind the form id (4 bytes), the form size (8) and the form
    // type (4). This is also the expected end of a form that holds no chunks.
    std::uint64_t end = 16;
    // Each pass overwrites the last, so what remains is the end of the final chunk: 12 header
    // bytes, the payload and a pad byte if the size is odd. A payload of 5 bytes takes 12 + 5 + 1
    // = 18. Bytes left over behind that chunk make the comparison below fail.
    for (const StoredChunk& chunk : chunks) end = chunk.offset + 12 + chunk.size + chunk.size % 2;
    EXPECT_EQ(end, file.size());
}

// A request may name fields and a policy and still ask for nothing new. The adapter has to find
// that out before it looks at whether the source can be written, or the rows with a read-only file
// would be refused.
TEST(DffEdits, RequestsThatChangeNothingWriteNothingAlsoOnAReadOnlySource) {
    // The native texts and the tag agree here, so even an explicit sync has nothing to bring in
    // line.
    const std::string tagged =
        dsd_dff(4096, {}, {dff_diin("Song", "Band"), dff_chunk("ID3 ", song_tag())}).bytes();
    // The third argument of dff_chunk is the pad byte behind the odd payload "c". A nonzero one
    // makes the layout read only while the tag stays readable.
    const std::string read_only =
        dsd_dff(4096, {}, {dff_chunk("COMT", "c", 'x'), dff_chunk("ID3 ", song_tag())}).bytes();
    const std::string native = dsd_dff(4096, {}, {dff_diin("Song", "Band")}).bytes();
    // In the read-only file there are no native texts, so its "remove" row is a request without
    // effect. The last row clears a title that does not exist and removes texts that are not
    // there.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {tagged, "{}"},
        {tagged, R"({"title":"Song","__values":{"artist":["Band"]}})"},
        {tagged, R"({"__dff":{"native":"preserve"}})"},
        {tagged, R"({"__dff":{"native":"sync"}})"},
        {read_only, R"({"title":"Song"})"},
        {read_only, R"({"__dff":{"native":"sync"}})"},
        {read_only, R"({"__dff":{"native":"remove"}})"},
        {native, R"({"title":"Song","artist":"Band"})"},
        {native, R"({"__dff":{"native":"sync"}})"},
        {dsd_dff().bytes(), R"({"title":"","__dff":{"native":"remove"}})"},
    };
    for (const auto& [bytes, request] : rows) {
        const test::AdapterRun run = edit(bytes, request);
        EXPECT_EQ(run.outcome(), "ok") << request;
        EXPECT_EQ(run.writes(), 0u) << request;
        // The check on the outcome above does not end the loop, so a failed run gets here too and
        // has no answer to compare. For a good run the answer must equal a plain report of the
        // same bytes.
        if (run.answer) {
            EXPECT_EQ(*run.answer, inspect(bytes)) << request;
        }
    }
}

struct Refusal {
    std::string request;
    std::string expected;
};

// The rows share one file that has both native texts and a tag. That matters for the last two
// rows: without a policy in the request the native texts are synced, and it is this sync that
// cannot store "é" or two artists.
TEST(DffEdits, EveryRefusalHasItsTextAndComesBeforeAnyWrite) {
    const std::string native_text =
        "DFF native title/artist needs one ASCII value; explicitly preserve or remove native text "
        "before "
        "using Unicode/lists";
    const std::vector<Refusal> rows = {
        {"[1]", "Edits must be an object"},
        {R"({"__dff":"sync"})", "DFF policy must be an object"},
        {R"({"__dff":null})", "DFF policy must be an object"},
        {R"({"__dff":{}})", "Unknown DFF policy key"},
        {R"({"__dff":{"native":"sync","also":1}})", "Unknown DFF policy key"},
        {R"({"__dff":{"Native":"sync"}})", "Unknown DFF policy key"},
        {R"({"__dff":{"native":2}})", "DFF policy needs a native action"},
        {R"({"__dff":{"native":"Sync"}})", "Unknown DFF native policy"},
        {R"({"__lyrics":1})", "Lyrics edits must be an array"},
        {R"({"__values":"title"})", "Value edits must be objects"},
        {R"({"__values":{"year":["2024"]}})", "Unknown DFF value field"},
        {R"({"__custom":{"":["x"]}})",
         "Custom names must contain 1–128 characters without surrounding spaces or control "
         "characters"},
        {R"({"__chapters":{}})", "Chapter edits must be an array"},
        {R"({"TITLE":"x"})", "Unknown/invalid DFF field"},
        {R"({"title":["x"]})", "Unknown/invalid DFF field"},
        // Taking "__dff" out moves the last member into its place, so the
        // lyrics are checked before the unknown member.
        {R"({"__dff":{"native":"sync"},"unknown":1,"__lyrics":{}})",
         "Lyrics edits must be an array"},
        {R"({"title":"Caf\u00e9"})", native_text},
        {R"({"__values":{"artist":["One","Two"]}})", native_text},
    };
    const std::string file =
        dsd_dff(4096, {}, {dff_diin("Song", "Band"), dff_chunk("ID3 ", song_tag())}).bytes();
    for (const Refusal& row : rows) {
        // The refusals are independent of each other, since every row starts again from the same
        // file bytes.
        const test::AdapterRun run = edit(file, row.request);
        EXPECT_EQ(run.outcome(), row.expected) << row.request;
        EXPECT_EQ(run.writes(), 0u) << row.request;
    }
}

// The tag itself may hold such a title, so the limit concerns the copy into the native text alone.
// At 65537 bytes the title is one byte over the 65536 that the message names.
TEST(DffEdits, ANativeTextTheReaderWouldRefuseIsNotWritten) {
    // The tag's title is longer than a native text may be: syncing it would
    // leave a file whose native title makes it read only.
    const std::string file =
        dsd_dff(4096, {},
                {dff_diin("Song", "Band"), dff_chunk("ID3 ", song_tag(std::string(65537, 'x')))})
            .bytes();
    const test::AdapterRun run = edit(file, R"({"__dff":{"native":"sync"}})");
    EXPECT_EQ(
        run.outcome(),
        "DFF native title/artist exceeds 65536 bytes; explicitly preserve or remove native text");
    EXPECT_EQ(run.writes(), 0u);
    // Removing avoids the limit: the long title stays in the tag, where it already is, and no
    // native text has to be written.
    EXPECT_EQ(edit(file, R"({"__dff":{"native":"remove"}})").outcome(), "ok");
}

// What decides here is that the request would change something. Even a chapter repair with an
// empty object counts, unlike the requests without effect in the earlier test.
TEST(DffEdits, ReadOnlySourcesRefuseEveryChange) {
    const std::string refusal = "DFF metadata is read only; unchanged copies preserve exact bytes";
    // The s suffix keeps the leading zero byte, the encoding byte of the frame; as a plain C
    // string the text would end before its first letter.
    const std::string v22 =
        test_support::legacy_tag(2, 0, test_support::v22_frame("TT2", "\0Old"s));
    // Three separate causes of being read only: a nonzero pad byte, an ID3v2.2 tag, and a form
    // size of 1 that disagrees with the physical size. The layout walk reports no reason for the
    // second one, so that refusal rests on the tag's version.
    const std::vector<std::string> files = {
        dsd_dff(4096, {}, {dff_chunk("COMT", "c", 'x')}).bytes(),
        dsd_dff(4096, {}, {dff_chunk("ID3 ", v22)}).bytes(),
        DffFile{dsd_dff().chunks, 1}.bytes(),
    };
    for (const std::string& file : files) {
        for (const char* request : {R"({"title":"New"})", R"({"__chapterRepair":{}})"}) {
            const test::AdapterRun run = edit(file, request);
            EXPECT_EQ(run.outcome(), refusal) << request;
            EXPECT_EQ(run.writes(), 0u) << request;
        }
    }
    // Here "remove" has native texts to take out, so it is a real change and is refused. The same
    // request succeeds on a read-only file without such texts, because nothing would be written
    // there.
    const std::string native =
        dsd_dff(4096, {}, {dff_diin("Song", "Band"), dff_chunk("COMT", "c", 'x')}).bytes();
    EXPECT_EQ(edit(native, R"({"__dff":{"native":"remove"}})").outcome(), refusal);
}

// One source file goes through three edits, and each begins with the original bytes. The title
// "New" from the first edit is therefore gone again when the second one runs.
TEST(DffEdits, SyncWritesATitleIntoTheTagAndTheNativeTextsAlike) {
    const std::string file =
        dsd_dff(4096, {}, {dff_diin("Song", "Band"), dff_chunk("ID3 ", song_tag())}).bytes();
    test::AdapterRun run = edit(file, R"({"title":"New"})");
    ASSERT_EQ(run.outcome(), "ok");
    expect_consistent(run.host.data);
    EXPECT_EQ(payload_of(run.host.data, "DIIN"),
              dff_chunk("DITI", test::dff_text("New")) + dff_chunk("DIAR", test::dff_text("Band")));
    // The kept artist frame comes first and the changed title behind it. The literal for "Band" is
    // split because B and a are hexadecimal digits and would otherwise be read as part of the \x03
    // escape; "New" needs no split.
    EXPECT_EQ(payload_of(run.host.data, "ID3 "), tag_of({frame("TPE1",
                                                               "\x03"
                                                               "Band"),
                                                         frame("TIT2", "\x03New")}));
    EXPECT_EQ(run.member("warnings"), JsonValue::array());

    // Preserved, the native title may differ; the report says so.
    run = edit(file, R"({"title":"Caf\u00e9","__dff":{"native":"preserve"}})");
    // The preserve policy lifts the ASCII rule: "Café" goes into the tag, while under the default
    // sync the same title is refused.
    ASSERT_EQ(run.outcome(), "ok");
    EXPECT_EQ(payload_of(run.host.data, "DIIN"), payload_of(file, "DIIN"));
    EXPECT_EQ(run.member("fields")["title"], "Caf\u00e9");
    EXPECT_EQ(run.member("warnings"),
              JsonValue::array(
                  {"Native DFF title differs from primary ID3; retained for explicit review"}));

    // A tag without a title drops the native one.
    run = edit(file, R"({"title":""})");
    ASSERT_EQ(run.outcome(), "ok");
    EXPECT_EQ(payload_of(run.host.data, "DIIN"), dff_chunk("DIAR", test::dff_text("Band")));
}

// Only the artist differs, "Other" against "Band", and the request names no field. The native
// artist's payload shrinks from 4 + 5 bytes plus a pad byte to 4 + 4, so the chunks behind "DIIN"
// move forward by 2 and must arrive there unchanged.
TEST(DffEdits, AnExplicitSyncAloneBringsTheNativeTextsInLine) {
    const std::string file =
        dsd_dff(4096, {},
                {dff_diin("Song", "Other"), dff_chunk("ID3 ", song_tag()), dff_chunk("COMT", "c")})
            .bytes();
    const test::AdapterRun run = edit(file, R"({"__dff":{"native":"sync"}})");
    ASSERT_EQ(run.outcome(), "ok");
    expect_consistent(run.host.data);
    EXPECT_EQ(payload_of(run.host.data, "DIIN"), dff_chunk("DITI", test::dff_text("Song")) +
                                                     dff_chunk("DIAR", test::dff_text("Band")));
    EXPECT_EQ(payload_of(run.host.data, "ID3 "), song_tag());
    EXPECT_EQ(payload_of(run.host.data, "COMT"), "c");
}

TEST(DffEdits, AFileWithoutAnId3ChunkUnderEachPolicy) {
    const std::string extra = dff_chunk("DIxx", "keep");
    const std::string file = dsd_dff(4096, {}, {dff_diin("Song", "Band")}).bytes();
    // Everything up to the header of "DIIN", the last chunk of this file. The first edit is
    // expected to leave this part alone.
    const std::string before_diin =
        file.substr(0, test::find_chunk(test::top_level_chunks(file), "DIIN").offset);

    // The implicit sync rewrites only the native title; the file stays native.
    test::AdapterRun run = edit(file, R"({"title":"New"})");
    ASSERT_EQ(run.outcome(), "ok");
    // The comparison starts at byte 16 so that the form header, which an edit rewrites, stays out
    // of it.
    EXPECT_EQ(run.host.data.substr(16, before_diin.size() - 16), before_diin.substr(16));
    // The rest of the file must be exactly one "DIIN" chunk, which also shows that the sync added
    // no ID3 chunk behind it.
    EXPECT_EQ(run.host.data.substr(before_diin.size()), dff_diin("New", "Band"));
    EXPECT_EQ(run.member("tagType"), "DffNative");
    EXPECT_EQ(run.member("fields")["title"], "New");

    // Preserve: a new ID3 chunk carries the new title and the native artist.
    run = edit(file, R"({"title":"New","__dff":{"native":"preserve"}})");
    ASSERT_EQ(run.outcome(), "ok");
    // The expected tag has the artist before the title: the native artist is carried over, and the
    // requested title is set after it.
    const std::string preserved =
        dsd_dff(4096, {},
                {dff_diin("Song", "Band"), dff_chunk("ID3 ", tag_of({frame("TPE1",
                                                                           "\x03"
                                                                           "Band"),
                                                                     frame("TIT2", "\x03New")}))})
            .bytes();
    EXPECT_EQ(run.host.data, preserved);
    EXPECT_EQ(run.member("tagType"), "Id3v2");

    // Remove: the texts move into a new ID3 chunk and out of "DIIN", which
    // goes when nothing else is left in it.
    run = edit(file, R"({"__dff":{"native":"remove"}})");
    ASSERT_EQ(run.outcome(), "ok");
    expect_consistent(run.host.data);
    // The whole file is compared, so this also shows that no empty "DIIN" stays behind. As the
    // title was not edited, the new tag keeps the order title, then artist.
    EXPECT_EQ(run.host.data, dsd_dff(4096, {}, {dff_chunk("ID3 ", song_tag())}).bytes());
    const std::string with_extra = dsd_dff(4096, {}, {dff_diin("Song", "Band", extra)}).bytes();
    run = edit(with_extra, R"({"__dff":{"native":"remove"}})");
    ASSERT_EQ(run.outcome(), "ok");
    // The unknown sub-chunk "DIxx" is kept as it was, and it alone is reason enough to keep its
    // container.
    EXPECT_EQ(payload_of(run.host.data, "DIIN"), extra);
}

// Two limits meet in this title of 5000 letters: the value list in the report stops at 4096, while
// the field and the stored text keep their full length. An edit of the artist must not shorten the
// title in the file.
TEST(DffEdits, ANativeTitleLongerThanAReportListShowsReadsBackAfterAnEdit) {
    // The report cuts the title's value list as the tag's view would, so the
    // written file's report equals the view of the tag it was written from.
    const std::string title(5000, 't');
    const std::string file = dsd_dff(4096, {}, {dff_diin(title, "Band")}).bytes();
    EXPECT_EQ(inspect(file)["multiple"]["title"], JsonValue::array({std::string(4096, 't')}));
    const test::AdapterRun run = edit(file, R"({"artist":"Other"})");
    ASSERT_EQ(run.outcome(), "ok");
    EXPECT_EQ(payload_of(run.host.data, "DIIN"), dff_chunk("DITI", test::dff_text(title)) +
                                                     dff_chunk("DIAR", test::dff_text("Other")));
    EXPECT_EQ(run.member("fields")["title"], title);
}

TEST(DffEdits, AFileWithoutMetadataGetsAnId3ChunkAtItsEnd) {
    const std::string file = dsd_dff().bytes();
    const test::AdapterRun run = edit(file, R"({"title":"New"})");
    ASSERT_EQ(run.outcome(), "ok");
    const std::string chunk = dff_chunk("ID3 ", tag_of({frame("TIT2", "\x03New")}));
    // The comparison skips the first 12 bytes, the form id and the form size, since the size has
    // to grow. With no "DIIN" in the source, the title goes into the tag and no native text is
    // created.
    EXPECT_EQ(run.host.data.substr(12), file.substr(12) + chunk);
    EXPECT_EQ(read_be(run.host.data, 4, 8), read_be(file, 4, 8) + chunk.size());
    EXPECT_EQ(run.member("nativeDff")["hasId3"], true);
}

// The six zero bytes belong to the chunk but lie beyond the tag's own end. The growing tag must
// not use them up, so the same six are expected behind the longer tag.
TEST(DffEdits, ZeroBytesAfterTheTagStayAfterTheRewrittenTag) {
    const std::string padding(6, '\0');
    const std::string file = dsd_dff(4096, {}, {dff_chunk("ID3 ", song_tag() + padding)}).bytes();
    const test::AdapterRun run = edit(file, R"({"album":"Album"})");
    ASSERT_EQ(run.outcome(), "ok");
    EXPECT_EQ(payload_of(run.host.data, "ID3 "), tag_of({frame("TIT2", "\x03Song"),
                                                         frame("TPE1",
                                                               "\x03"
                                                               "Band"),
                                                         frame("TALB",
                                                               "\x03"
                                                               "Album")}) +
                                                     padding);
}

// Both titles have four letters, which keeps every offset where it was and leaves a short list of
// writes to compare.
TEST(DffEdits, SpansAreWrittenFromTheEndOfTheFileTowardsItsStart) {
    // Equal sizes, so nothing moves and each span is one seek and one write.
    const std::string file =
        dsd_dff(4096, {}, {dff_diin("Abcd", "Band"), dff_chunk("ID3 ", song_tag("Abcd"))}).bytes();
    const auto chunks = test::top_level_chunks(file);
    const test::AdapterRun run = edit(file, R"({"title":"Wxyz"})");
    ASSERT_EQ(run.outcome(), "ok");
    std::vector<std::int64_t> written_at;
    std::int64_t position = 0;
    // The recorded calls have op 0 for a read, 1 for a write and 2 for a seek. A write carries no
    // place of its own, so the last offset sought stands for it; this works because a seek comes
    // directly before each span.
    for (const test::StreamCall& call : run.host.calls) {
        if (call.op == 2) position = call.offset;
        if (call.op == 1) written_at.push_back(position);
    }
    // The form size at offset 4 comes last, after the tag and the native texts.
    EXPECT_EQ(written_at,
              (std::vector<std::int64_t>{
                  static_cast<std::int64_t>(test::find_chunk(chunks, "ID3 ").offset),
                  static_cast<std::int64_t>(test::find_chunk(chunks, "DIIN").offset), 4}));
}

// A DST file: FVER, PROP (holding `prop_extra`), DIIN when given, DST of
// three frames, DSTI.
struct DstFile {
    DffFile file;
    // Three frames of 3, 2 and 4 bytes, each with a checksum, and an announced count that matches.
    // The different lengths, one of them odd, make the frame positions uneven, so an index
    // computed with a fixed step would not fit.
    DstSound sound{{"abc", "de", "fghi"}, true, {}};
    std::size_t sound_index = 2;

    // Builds the chunks in file order, since a chunk's offset depends on the ones in front of it.
    // The index can be made last without disturbing the offsets it holds, because it lies behind
    // the sound.
    DstFile(std::string_view prop_extra, std::optional<std::string> diin) {
        file.chunks = {dff_fver(), dff_prop("DST ", 2, prop_extra)};
        if (diin) file.chunks.push_back(*diin);
        // Taken just before the sound chunk is added: 2 without "DIIN", 3 with it.
        sound_index = file.chunks.size();
        file.chunks.push_back(sound.chunk());
        file.chunks.push_back(
            test::dff_dsti(sound.frame_offsets(file.offset_of(sound_index)), sound.frames));
    }
    std::uint64_t sound_payload() const { return file.offset_of(sound_index) + 12; }
};

// The chapter offsets stored in the first CHAP frame of a tag.
std::pair<std::uint64_t, std::uint64_t> chapter_offsets(std::string_view tag) {
    // A frame header has 10 bytes: id, size and flags. The search takes the first "CHAP" in the
    // bytes, so no earlier frame may contain these letters.
    const std::size_t body = tag.find("CHAP") + 10;
    // The chapter's element id ends with a zero byte. Behind it come start time, end time, start
    // offset and end offset with 4 bytes each, which puts the two offsets at 8 and 12.
    const std::size_t timing = tag.find('\0', body) + 1;
    return {read_be(tag, timing + 8, 4), read_be(tag, timing + 12, 4)};
}

// The sub-chunks of "PROP" begin after the 4 bytes of its property type, hence the 4 handed to the
// walk.
std::string nested_tag(std::string_view file) {
    const auto chunks = test::top_level_chunks(file);
    return std::string(
        test::find_chunk(test::sub_chunks(file, test::find_chunk(chunks, "PROP"), 4), "id3 ")
            .payload);
}

// The index must name every frame where the written file holds it.
void expect_index_matches_frames(const std::string& file) {
    const auto chunks = test::top_level_chunks(file);
    const std::string_view index = test::find_chunk(chunks, "DSTI").payload;
    std::vector<std::uint64_t> frames;
    // The sound chunk also holds frame information and checksums, so those are passed over. An
    // index entry points at a frame's data, 12 bytes behind the start of its chunk.
    for (const StoredChunk& chunk : test::sub_chunks(file, test::find_chunk(chunks, "DST "))) {
        if (chunk.id == "DSTF") frames.push_back(chunk.offset + 12);
    }
    // An entry takes 12 bytes, of which the first 8 are the offset. This check stops the helper
    // before the loop could read past an index that is too short.
    ASSERT_EQ(index.size(), 12 * frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(read_be(index, 12 * i, 8), frames[i]) << i;
}

// The tag lies in front of the sound data, so one longer title forces three further changes: the
// index entries, the chapter's byte offsets inside the tag itself, and the form size.
TEST(DffEdits, ANestedTagThatGrowsMovesTheIndexAndTheChapterOffsetsWithTheSoundData) {
    const DstFile probe("", {});
    const std::uint64_t start = probe.sound_payload();
    // The tag's own size moves the sound data: place the offsets after it.
    const auto tag_with = [](std::uint64_t sound) {
        return tag_of(
            {frame("TIT2", "\x03Tone"),
             frame("CHAP", test_support::chap("c1", 0, 500, "", sound + 10, sound + 40))});
    };
    // Chapter offsets are fields of fixed width, so the tag has the same size whatever they hold.
    // A first file with provisional values tells where the sound lands, and the next line builds
    // the real one with that position.
    const std::uint64_t sound = DstFile(dff_chunk("id3 ", tag_with(start)), {}).sound_payload();
    const DstFile dst(dff_chunk("id3 ", tag_with(sound)), {});
    const test::AdapterRun run = edit(dst.file.bytes(), R"({"title":"Tone and ten"})");
    ASSERT_EQ(run.outcome(), "ok");
    const std::string& written = run.host.data;
    expect_consistent(written);
    // The title grows from 4 letters to 12. The 8 bytes are an even number, so the chunk's padding
    // does not change the sum.
    EXPECT_EQ(written.size(), dst.file.bytes().size() + 8);
    expect_index_matches_frames(written);
    // The chapter began 10 and 40 bytes into the sound data; moved by 8 these become sound + 18
    // and sound + 48, counted from the old start of the payload.
    EXPECT_EQ(chapter_offsets(nested_tag(written)), std::make_pair(sound + 18, sound + 48));
    EXPECT_EQ(run.member("chapters")[0]["startOffset"], sound + 18);
}

TEST(DffEdits, ANativeSyncThatShrinksDiinInFrontOfTheSoundMovesPaddedChapters) {
    const auto tag_with = [](std::uint64_t sound) {
        return tag_of({frame("TIT2", "\x03Tone"), frame("TPE1", "\x03Kelu"),
                       frame("CHAP", test_support::chap("c1", 0, 500, "", sound + 10, sound + 40))},
                      std::string(20, '\0'));
    };
    const std::string diin = dff_diin("A much longer native title", "Kelu");
    const std::uint64_t sound = DstFile(dff_chunk("id3 ", tag_with(0)), diin).sound_payload();
    const DstFile dst(dff_chunk("id3 ", tag_with(sound)), diin);
    const std::string before = dst.file.bytes();
    const test::AdapterRun run = edit(before, R"({"__dff":{"native":"sync"}})");
    ASSERT_EQ(run.outcome(), "ok");
    const std::string& written = run.host.data;
    expect_consistent(written);
    // The file gets shorter, so this unsigned difference is positive. The native title goes from
    // 26 letters to 4, both even, which makes it 22 bytes.
    const std::uint64_t shift = before.size() - written.size();
    EXPECT_EQ(shift,
              dff_diin("A much longer native title", "").size() - dff_diin("Tone", "").size());
    expect_index_matches_frames(written);
    EXPECT_EQ(chapter_offsets(nested_tag(written)),
              std::make_pair(sound + 10 - shift, sound + 40 - shift));
    // The tag is rewritten for its chapter offsets but keeps its length, padding included. A
    // change of size here would move the sound a second time.
    EXPECT_EQ(nested_tag(written).size(), nested_tag(before).size());
    EXPECT_EQ(payload_of(written, "DIIN"), dff_chunk("DITI", test::dff_text("Tone")) +
                                               dff_chunk("DIAR", test::dff_text("Kelu")));
}

TEST(DffEdits, ASpanAbove16MiBIsRefusedBeforeAnyWrite) {
    // A top-level ID3 chunk of exactly 16 MiB: a tag of zero-filled private
    // data and a title, which the edit makes 10 bytes longer. The tag stays
    // within its own limit; its chunk does not.
    const std::uint64_t mib16 = 16777216;
    const std::string head = dsd_dff().bytes();
    // The sizes add up to 16 MiB: 10 bytes of tag header, 10 of frame header, the private data of
    // 16 MiB less 32, and the title frame of 12 bytes. The tag size leaves out its own header,
    // hence the 10 taken off.
    const std::string tag_head = "ID3\x04\0\0"s + test_support::syncsafe(mib16 - 10) + "PRIV" +
                                 test_support::syncsafe(mib16 - 32) + "\0\0"s;
    const std::string title = frame("TIT2",
                                    "\x03"
                                    "a");
    test::SparseStream host;
    host.length = head.size() + 12 + mib16;
    // Only the start of the file and the title frame at its very end are given; the private data
    // between them reads as zeros. The form size is put in anew because the chunk lengthens the
    // file.
    host.regions = {{0, head.substr(0, 4) + test::be64(host.length - 12) + head.substr(12) +
                            "ID3 " + test::be64(mib16) + tag_head},
                    {host.length - title.size(), title}};
    const auto answer = run_dff_adapter(host.stream(true), JsonValue{{"title", "abcdefghijk"}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message,
              "DFF changed metadata exceeds the complete 16 MiB span budget");
}

TEST(DffEdits, AReadBackThatShowsAnotherFileFailsTheEdit) {
    // Once the form size is written, the host gives zeros for the new native
    // title: the file it shows is read only, so it is not what was written.
    test::AdapterRun run{fail("not run"), {}};
    run.host.data =
        dsd_dff(4096, {}, {dff_diin("Song", "Band"), dff_chunk("ID3 ", song_tag())}).bytes();
    std::int64_t sought = -1;
    bool form_written = false;
    // An empty result lets the call go through to the host, and a number becomes the call's result
    // in its place. The condition picks reads of exactly 9 bytes after the form size was written,
    // so the edit's own reading beforehand stays true.
    run.host.intercept = [&](std::uint64_t,
                             const test::StreamCall& call) -> std::optional<std::int64_t> {
        if (call.op == 2) sought = call.offset;
        if (call.op == 1 && sought == 4) form_written = true;
        if (!form_written || call.op != 0 || call.length_or_whence != 9) return std::nullopt;
        return 9;  // the title's count and text: 9 bytes, left as zeros
    };
    run.answer = run_dff_adapter(run.host.stream(true), JsonValue{{"title", "Wxyzw"}});
    EXPECT_EQ(run.outcome(), "DFF complete metadata/index readback failed");
}

// The helper gives the first call whose failure still ends in "ok", and 0 stands for none. The
// first file has a nested tag and a native title growing in front of the sound; the second just
// gets a new chunk at its end.
TEST(DffEdits, AFailingCallAtAnyPointOfAnEditNeverAnswersOk) {
    const DstFile dst(dff_chunk("id3 ", song_tag()), dff_diin("Song", "Band"));
    EXPECT_EQ(test::first_call_whose_failure_succeeds(run_dff_adapter, dst.file.bytes(),
                                                      R"({"title":"A longer title"})"),
              0u);
    EXPECT_EQ(test::first_call_whose_failure_succeeds(run_dff_adapter, dsd_dff().bytes(),
                                                      R"({"title":"New"})"),
              0u);
}

}  // namespace
}  // namespace kelu::containers

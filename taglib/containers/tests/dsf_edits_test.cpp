// The DSF editor: requests that change nothing write nothing, every refusal
// comes before the first write, and a tag is appended or rewritten with the
// header's size and pointer following it.
#include "dsf_edits.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapter_runs.hpp"
#include "dsd_files.hpp"
#include "dsf_adapter.hpp"
#include "kelu/test_support/id3_tags.hpp"
#include "sparse_stream.hpp"

namespace kelu::containers {
namespace {

using namespace std::literals;
using test::DsfFile;
using test_support::frame;

// Three ID3v2.4 frames, whose leading \x03 byte marks the text as UTF-8. "Band" stands in its own
// literal because \x03Ba would be read as one long hex escape. The s suffix keeps the zero byte
// that splits the TXXX frame into the name NOTE and the value one; a plain literal would end
// there.
std::string song_tag() {
    return test_support::tag_bytes(4, {frame("TIT2", "\x03Song"),
                                       frame("TPE1",
                                             "\x03"
                                             "Band"),
                                       frame("TXXX", "\x03NOTE\x00one"s)});
}

// The pointer and the sizes stay unset, so they follow from the tag: 40000 samples need two
// 4096-byte blocks for each of two channels, and the tag starts at 92 + 16384 = 16476.
DsfFile tagged_file() {
    DsfFile file;
    file.tag = song_tag();
    return file;
}

test::AdapterRun edit(const std::string& bytes, std::string_view edits) {
    return test::run_adapter(run_dsf_adapter, bytes, edits);
}

// One value more than the 64 that the refusal text allows, as a JSON array. The comma goes in
// front of each value except the first, which leaves none dangling at the end.
std::string sixty_five_values() {
    std::string list = "[";
    for (int i = 0; i < 65; ++i) list += i == 0 ? "\"v\"" : ",\"v\"";
    return list + "]";
}

TEST(DsfEdits, RequestsThatChangeNothingWriteNothingAlsoOnAReadOnlySource) {
    DsfFile read_only = tagged_file();
    // A declared size that differs from the real length makes the source read only. Requests that
    // change nothing must still be answered on it.
    read_only.declared_size = 1;
    // With no tag in the file, each of these asks for an empty state that already holds, so no tag
    // may be created for it.
    const std::vector<std::string> untagged_requests = {"{}",
                                                        R"({"title":""})",
                                                        R"({"__values":{"title":[]}})",
                                                        R"({"__custom":{}})",
                                                        R"({"__artwork":[]})",
                                                        R"({"__lyrics":[],"__chapters":[]})"};
    // These repeat what song_tag() holds, as plain fields, as value lists and as a custom text;
    // the empty album list matches a frame that is absent.
    const std::vector<std::string> tagged_requests = {
        "{}", R"({"title":"Song","artist":"Band"})",
        R"({"__values":{"title":["Song"],"album":[]}})", R"({"__custom":{"NOTE":["one"]}})"};
    // The yardstick is a run without edits on the same bytes. An edit that changes nothing has to
    // give the identical report, with no write and no change of length. The comparison is skipped
    // when there is no answer to dereference, which the outcome check has already recorded.
    const auto check = [](const std::string& bytes, const std::string& request) {
        const JsonValue inspected = *test::run_adapter(run_dsf_adapter, bytes).answer;
        const test::AdapterRun run = edit(bytes, request);
        EXPECT_EQ(run.outcome(), "ok") << request;
        EXPECT_EQ(run.writes(), 0u) << request;
        EXPECT_EQ(run.host.count(media_io::CallerStreamOp::SetLength), 0u) << request;
        if (run.answer) {
            EXPECT_EQ(*run.answer, inspected) << request;
        }
    };
    for (const std::string& request : untagged_requests) check(DsfFile{}.bytes(), request);
    // The same requests run on the writable and on the read-only file, which shows that a request
    // is compared with the present content before it counts as a change.
    for (const std::string& request : tagged_requests) {
        check(tagged_file().bytes(), request);
        check(read_only.bytes(), request);
    }
    // Differs from the report, but the tag model makes the same frames of it.
    check(tagged_file().bytes(), R"({"title":" Song "})");
}

struct Refusal {
    std::string request;
    std::string expected;
};

TEST(DsfEdits, EveryRefusalHasItsTextAndComesBeforeAnyWrite) {
    // Most rows are wrong in one place only. The row with a new title and a bad "__lyrics" holds a
    // valid change too: the whole request is refused, and the title is not written ahead of the
    // failure.
    const std::vector<Refusal> rows = {
        {"[]", "Edits must be an object"},
        {R"({"__lyrics":{}})", "Lyrics edits must be an array"},
        {R"({"__values":[]})", "Value edits must be objects"},
        {R"({"__custom":"NOTE"})", "Value edits must be objects"},
        {R"({"__values":{"year":["2000"]}})", "Unknown DSF value field"},
        {R"({"__values":{"year":"2000"}})", "Values must be an array"},
        {R"({"__values":{"title":)" + sixty_five_values() + "}}",
         "At most 64 values are supported"},
        {R"({"__custom":{"NOTE ":["x"]}})",
         "Custom names must contain 1–128 characters without surrounding spaces or control "
         "characters"},
        {R"({"__custom":{"NOTE":[""]}})", "Each value must contain 1–4096 characters and no NUL"},
        {R"({"__chapters":{}})", "Chapter edits must be an array"},
        {R"({"fields":{"title":"x"}})", "Unknown/invalid DSF field edit"},
        {R"({"TITLE":"x"})", "Unknown/invalid DSF field edit"},
        {R"({"title":1})", "Unknown/invalid DSF field edit"},
        {R"({"__dff":{"native":"sync"}})", "Unknown/invalid DSF field edit"},
        {R"({"title":"New","__lyrics":"none"})", "Lyrics edits must be an array"},
        {R"({"__artwork":"none"})", "Artwork must be an array"},
        {R"({"__chapterRepair":{}})", "Chapter repair requires its complete approved target"},
    };
    // A fresh writable file is built for each row, so a refusal here stems from the request and
    // not from the source.
    for (const Refusal& row : rows) {
        const test::AdapterRun run = edit(tagged_file().bytes(), row.request);
        EXPECT_EQ(run.outcome(), row.expected) << row.request;
        EXPECT_EQ(run.writes(), 0u) << row.request;
    }
}

TEST(DsfEdits, ReadOnlySourcesRefuseEveryChange) {
    const std::string refusal = "DSF metadata is read only; unchanged copies preserve exact bytes";
    // Three separate causes of a read-only source follow: a declared size that is wrong, an
    // ID3v2.2 tag, and a byte other than zero after the tag.
    DsfFile wrong_size = tagged_file();
    wrong_size.declared_size = 1;
    DsfFile legacy;
    legacy.tag = test_support::legacy_tag(2, 0, test_support::v22_frame("TT2", "\0Old"s));
    DsfFile padded_oddly = tagged_file();
    padded_oddly.trailing = "\x01"s;
    for (const DsfFile& file : {wrong_size, legacy, padded_oddly}) {
        // On a writable file the second request fails with the text about the approved target, as
        // the refusal table shows. Here it has to give the read-only text, so that check must come
        // before the repair request is examined.
        for (const char* request : {R"({"title":"New"})", R"({"__chapterRepair":{}})"}) {
            const test::AdapterRun run = edit(file.bytes(), request);
            EXPECT_EQ(run.outcome(), refusal) << request;
            EXPECT_EQ(run.writes(), 0u) << request;
        }
    }
}

TEST(DsfEdits, AFileWithoutATagGetsOneAtTheEndOfItsData) {
    const std::string before = DsfFile{}.bytes();
    const test::AdapterRun run = edit(before, R"({"title":"New"})");
    ASSERT_EQ(run.outcome(), "ok");
    const std::string tag = test_support::tag_bytes(4, {frame("TIT2", "\x03New")});
    // The expected file is built from scratch with the tag in place, so comparing all bytes also
    // proves that the sample data neither moved nor changed.
    DsfFile expected;
    expected.tag = tag;
    EXPECT_EQ(run.host.data, expected.bytes());
    // Bytes 12 to 19 hold the total size and bytes 20 to 27 the pointer, both little endian. The
    // new tag starts where the old file ended, so the pointer equals the former length, 16476.
    EXPECT_EQ(run.host.data.substr(12, 16),
              test::le64(before.size() + tag.size()) + test::le64(before.size()));
    EXPECT_EQ(run.member("fields")["title"], "New");
    EXPECT_EQ(run.member("raw").size(), 1u);
}

TEST(DsfEdits, ARewrittenTagKeepsTheZeroBytesThatFollowedIt) {
    // The first request makes the tag longer and the second removes a frame. In both cases the 40
    // zero bytes move along behind the new end of the tag and keep their number.
    for (const char* request :
         {R"({"title":"A much longer title than before","artist":"Band"})", R"({"title":""})"}) {
        DsfFile file = tagged_file();
        file.trailing = std::string(40, '\0');
        const test::AdapterRun run = edit(file.bytes(), request);
        ASSERT_EQ(run.outcome(), "ok") << request;
        // The expected title comes from the answer; it is empty after the second request, and then
        // no TIT2 frame is expected.
        const std::string& title = run.member("fields")["title"].get_ref<const std::string&>();
        // Frame order matters to the byte comparison: the frames left alone keep their order and
        // the changed title follows them, although TIT2 was first in the source. The artist in the
        // first request equals the stored one, so TPE1 stays where it is.
        std::vector<std::string> frames = {frame("TPE1",
                                                 "\x03"
                                                 "Band"),
                                           frame("TXXX", "\x03NOTE\x00one"s)};
        if (!title.empty()) frames.push_back(frame("TIT2", "\x03" + title));
        file.tag = test_support::tag_bytes(4, frames);
        EXPECT_EQ(run.host.data, file.bytes()) << request;
    }
}

TEST(DsfEdits, SizesAreCheckedBeforeAnythingIsWritten) {
    // A mono file of 2^20 - 1 blocks whose bare tag ends 3,994 bytes short of 4 GiB.
    DsfFile file;
    // One block holds 32768 one-bit samples, so the data takes (2^20 - 1) * 4096 = 2^32 - 4096
    // bytes. The tag then starts at 2^32 - 4004 and its ten bytes end at 2^32 - 3994.
    file.channels = 1;
    file.channel_type = 1;
    file.samples = (std::uint64_t{1} << 20) * 32768 - 32768;
    const std::uint64_t tag_offset = 92 + file.sample_bytes();
    const std::string bare_tag = "ID3\x04\0\0\0\0\0\0"s;
    // The tag is kept out of the DsfFile and placed in the host as a region of its own, so the
    // pointer and the size must be set by hand; an unset pointer would be 0, meaning no tag.
    file.pointer = tag_offset;
    file.declared_size = tag_offset + bare_tag.size();
    test::SparseStream host;
    host.length = *file.declared_size;
    // Just the header and the tag are given as bytes, which spares the test a buffer of nearly 4
    // GiB.
    host.regions = {{0, file.header()}, {tag_offset, bare_tag}};
    // The new tag needs at least 10 + 10 + 1 + 4000 = 4021 bytes for tag header, frame header,
    // encoding byte and text. There are 4004 between the pointer and 4 GiB, so the edit has to be
    // refused.
    const JsonValue long_title = {{"title", std::string(4000, 'x')}};
    EXPECT_EQ(run_dsf_adapter(host.stream(true), long_title).error().message,
              "Edited DSF exceeds 4 GiB");

    // A tag followed by zeros up to the 16 MiB block limit cannot grow.
    DsfFile padded = tagged_file();
    const std::string tag = padded.tag;
    padded.tag.clear();
    const std::uint64_t pointer = 92 + padded.sample_bytes();
    padded.pointer = pointer;
    // The block from the pointer to the end is exactly at the limit, so the file can still be
    // read. Changing "Song" to "Longer" adds two bytes, and because the zeros after the tag are
    // kept, the block would end up over the limit.
    padded.declared_size = pointer + dsf_max_id3_block_bytes;
    host.length = *padded.declared_size;
    host.regions = {{0, padded.header()}, {pointer, tag}};
    EXPECT_EQ(run_dsf_adapter(host.stream(true), JsonValue{{"title", "Longer"}}).error().message,
              "DSF metadata exceeds 16 MiB");
}

TEST(DsfEdits, AFailingCallAtAnyPointOfAnEditNeverAnswersOk) {
    // Two files for the two ways of writing: a tag appended to a file that has none, and a tag
    // rewritten in place. The expected 0 means that no call was found whose failure still let the
    // edit succeed.
    EXPECT_EQ(test::first_call_whose_failure_succeeds(run_dsf_adapter, DsfFile{}.bytes(),
                                                      R"({"title":"New"})"),
              0u);
    EXPECT_EQ(test::first_call_whose_failure_succeeds(run_dsf_adapter, tagged_file().bytes(),
                                                      R"({"title":"A longer title"})"),
              0u);
}

TEST(DsfEdits, AReadBackThatShowsAnotherFileFailsTheEdit) {
    // The host tells the final parse a length one byte short: the tag is
    // still there (zeros follow it), but the file is not what was written.
    test::AdapterRun run{fail("not run"), {}};
    DsfFile file = tagged_file();
    // The missing byte has to fall into these zeros. Without them the shortened length would cut
    // into the tag itself, and the parse could fail for that reason instead.
    file.trailing = std::string(8, '\0');
    run.host.data = file.bytes();
    int lengths = 0;
    // Only calls with op 3 reach the counter, because the test on the left of || ends the
    // expression for the others. The first three length calls pass through, and from the fourth on
    // the host reports one byte less. The size is taken at that moment, so it is the length after
    // the edit's writes.
    run.host.intercept = [&](std::uint64_t,
                             const test::StreamCall& call) -> std::optional<std::int64_t> {
        if (call.op != 3 || ++lengths < 4) return std::nullopt;
        return static_cast<std::int64_t>(run.host.data.size()) - 1;
    };
    // "Else" is as long as "Song", so the tag and the file keep their sizes and the reported
    // length is the one thing that differs.
    run.answer = run_dsf_adapter(run.host.stream(true), JsonValue{{"title", "Else"}});
    EXPECT_EQ(run.outcome(), "Exact DSF ID3/header readback failed");
}

TEST(DsfEdits, AStreamThatDoesNotKeepWhatWasWrittenFailsTheEdit) {
    test::AdapterRun run{fail("not run"), {}};
    run.host.data = tagged_file().bytes();
    // The failure text differs from the one in the test above: here the comparison of the written
    // bytes themselves fails, not that of the header and tag as parsed again.
    run.host.lying_writes = true;
    run.answer = run_dsf_adapter(run.host.stream(true), JsonValue{{"title", "Else"}});
    EXPECT_EQ(run.outcome(), "Exact staged span readback failed");
}

}  // namespace
}  // namespace kelu::containers

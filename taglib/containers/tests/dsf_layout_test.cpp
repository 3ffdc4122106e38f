// The DSF header checks, one row per fact: which files fail with which text,
// and which are read with which read-only reasons.
#include "dsf_layout.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dsd_files.hpp"
#include "kelu/test_support/id3_tags.hpp"
#include "kelu/test_support/memory_stream.hpp"
#include "sparse_stream.hpp"

namespace kelu::containers {
namespace {

using namespace std::literals;
using test::DsfFile;

// The smallest tag: the ten-byte ID3v2.4 header with a size of zero and no frames. The s suffix is
// needed for the zero bytes.
const std::string bare_id3_header = "ID3\x04\0\0\0\0\0\0"s;

// Overwrites bytes in place and leaves the length alone, provided the value fits before the end.
// Nothing else is adjusted, so one header field can contradict the rest of the file. The argument
// is a copy, and the caller's bytes stay as they were.
std::string patched(std::string bytes, std::size_t offset, std::string_view value) {
    bytes.replace(offset, value.size(), value);
    return bytes;
}

// Unlike patched(), this changes the description before the bytes are made, so sizes and pointer
// left unset still agree with the change. A row then breaks the one rule it is about.
std::string with(const std::function<void(DsfFile&)>& change) {
    DsfFile file;
    change(file);
    return file.bytes();
}

std::string title_tag() {
    return test_support::tag_bytes(4, {test_support::frame("TIT2", "\x03Song")});
}

// What parse_dsf made of a file: its error, or its warnings joined by " | ".
std::string outcome(const Result<DsfLayout>& layout) {
    // An error hides any warnings. Otherwise they are joined in the order the layout lists them,
    // so a row fails on a missing warning, an extra one or a different order.
    if (!layout) return "error: " + layout.error().message;
    std::string text = "ok";
    for (const std::string& warning : layout->warnings) text += " | " + warning;
    return text;
}

// A given length replaces the one the host would report, while the bytes stay as they are. That
// allows claims about size without holding the data.
Result<DsfLayout> parse_bytes(std::string bytes, std::optional<std::int64_t> length = {}) {
    test::MemoryStream host;
    host.data = std::move(bytes);
    host.fake_length = length;
    return parse_dsf(host.stream(false));
}

struct Row {
    std::string name;
    std::string bytes;
    std::string expected;
};

TEST(DsfLayout, EveryHeaderRuleFailsOrWarnsWithItsText) {
    // The patched rows use fixed header offsets: the DSD chunk at 0 with its size at 4, the fmt
    // size at 32, the sample count at 64, the data chunk at 80 with its size at 84.
    const std::string valid = DsfFile{}.bytes();
    const std::string unmodeled = "ok | Unmodeled DSF bytes outside Data/ID3 retained read only";
    // Three rows sit right at a limit. The data chunk starts at 80, so a size of length - 79 ends
    // one byte past the file. Rounding up to whole blocks adds 32767 to the sample count: 2^64 -
    // 32767 would wrap to 0, while 2^64 - 32768 just fits and fails later, against the data size.
    const std::vector<Row> rows = {
        {"a stream of 91 bytes", valid.substr(0, 91), "error: DSF size exceeds bounds"},
        {"the smallest file cannot hold a sample", with([](DsfFile& f) {
                                                       // The data size counts its own 12-byte head, so 12
                                                       // leaves no sample bytes and the file is cut to the
                                                       // bare 92 bytes. One sample is needed because a
                                                       // count of zero is refused earlier with another
                                                       // text.
                                                       f.data_size = 12;
                                                       f.samples = 1;
                                                   }).substr(0, 92),
         "error: DSF sample count and padded Data size disagree"},
        {"another chunk id", patched(valid, 0, "DSF "), "error: Invalid DSF chunk headers"},
        {"a DSD chunk of 29 bytes", patched(valid, 4, test::le64(29)),
         "error: Invalid DSF chunk headers"},
        {"a fmt chunk of 51 bytes", patched(valid, 32, test::le64(51)),
         "error: Invalid DSF chunk headers"},
        {"no data chunk id", patched(valid, 80, "DATA"), "error: Invalid DSF chunk headers"},
        {"format id 1", with([](DsfFile& f) { f.format_id = 1; }),
         "error: Unsupported DSF audio description"},
        {"no channel", with([](DsfFile& f) { f.channels = 0; }),
         "error: Unsupported DSF audio description"},
        {"seven channels", with([](DsfFile& f) { f.channels = 7; }),
         "error: Unsupported DSF audio description"},
        {"two bits a sample", with([](DsfFile& f) { f.bits_per_sample = 2; }),
         "error: Unsupported DSF audio description"},
        {"blocks of 2048 bytes", with([](DsfFile& f) { f.block_size = 2048; }),
         "error: Unsupported DSF audio description"},
        {"no sampling frequency", with([](DsfFile& f) { f.frequency = 0; }),
         "error: Unsupported DSF audio description"},
        {"50,000,001 Hz", with([](DsfFile& f) { f.frequency = 50000001; }),
         "error: Unsupported DSF audio description"},
        {"no samples", patched(valid, 64, test::le64(0)),
         "error: Unsupported DSF audio description"},
        {"a data chunk of 11 bytes", with([](DsfFile& f) { f.data_size = 11; }),
         "error: Invalid DSF Data extent"},
        {"a data chunk past the end", patched(valid, 84, test::le64(valid.size() - 79)),
         "error: Invalid DSF Data extent"},
        {"a sample count that would wrap", patched(valid, 64, test::le64(~0ull - 32766)),
         "error: DSF sample count overflow"},
        {"one sample below the wrap", patched(valid, 64, test::le64(~0ull - 32767)),
         "error: DSF sample count and padded Data size disagree"},
        {"one block too many", with([](DsfFile& f) {
             // The extra block is really there, so the extent check passes and the sample count
             // alone disagrees: 40000 stereo samples need 16384 bytes, and the chunk declares
             // 20480.
             f.data_size = 12 + f.sample_bytes() + 4096;
             f.trailing = std::string(4096, '\0');
         }),
         "error: DSF sample count and padded Data size disagree"},
        {"a stereo file of 32769 samples", with([](DsfFile& f) { f.samples = 32769; }), "ok"},
        {"an 8-bit mono file", with([](DsfFile& f) {
             // Channel type 1 goes with one channel; with the default type 2 the row would carry
             // the mismatch warning. Eight bits a sample is accepted, as one is, while two is
             // refused above.
             f.channels = 1;
             f.channel_type = 1;
             f.bits_per_sample = 8;
         }),
         "ok"},
        {"a pointer inside the data", with([](DsfFile& f) {
             // The data covers offsets 92 to 16475, so 100 points into it. The next rows test the
             // other end: at least ten bytes, a whole ID3 header, must lie between the pointer and
             // the end of the file.
             f.tag = title_tag();
             f.pointer = 100;
         }),
         "error: Invalid DSF metadata pointer"},
        {"a pointer 9 bytes before the end", with([](DsfFile& f) { f.tag = "ID3\x04\0\0\0\0\0"s; }),
         "error: Invalid DSF metadata pointer"},
        {"a pointer 10 bytes before the end", with([](DsfFile& f) { f.tag = bare_id3_header; }),
         "ok"},
        {"a pointer past the end", with([](DsfFile& f) {
             f.tag = bare_id3_header;
             f.pointer = 1u << 20;
         }),
         "error: Invalid DSF metadata pointer"},
        {"bytes after the data without a tag", with([](DsfFile& f) { f.trailing = "x"; }),
         unmodeled},
        {"a gap before the tag", with([](DsfFile& f) {
             // Bytes between the data and the tag do not stop the tag from being found. They make
             // the file read only, with the same reason as bytes after the data when there is no
             // tag.
             f.gap = "gap";
             f.tag = title_tag();
         }),
         unmodeled},
        {"zero bytes after the tag", with([](DsfFile& f) {
             // Zero bytes after a tag count as padding and leave the file writable. In the next
             // row a single \x01 behind two zeros is enough to make it read only.
             f.tag = title_tag();
             f.trailing = std::string(100, '\0');
         }),
         "ok"},
        {"one other byte after the tag", with([](DsfFile& f) {
             f.tag = title_tag();
             f.trailing = "\0\0\x01"s;
         }),
         "ok | Additional/unmodeled DSF trailing metadata retained read only"},
        {"no tag at the pointer", with([](DsfFile& f) { f.tag = "TAG" + std::string(125, ' '); }),
         "error: DSF metadata pointer does not reference ID3"},
        {"an ID3v2.5 header", with([](DsfFile& f) { f.tag = "ID3\x05\0\0\0\0\0\0"s; }),
         "error: Unsupported ID3 version/revision"},
        {"a tag longer than the block", with([](DsfFile& f) { f.tag = title_tag().substr(0, 15); }),
         "error: Truncated DSF ID3"},
        {"channel type 5 with four channels", with([](DsfFile& f) {
             // Type 5 stands for four channels. The next row has a channel count that is itself
             // allowed but does not match the type, which gives a warning and not an error.
             f.channel_type = 5;
             f.channels = 4;
         }),
         "ok"},
        {"channel type 5 with five channels", with([](DsfFile& f) {
             f.channel_type = 5;
             f.channels = 5;
         }),
         "ok | Unknown/mismatched DSF channel type retained read only"},
        {"channel type 0", with([](DsfFile& f) { f.channel_type = 0; }),
         "ok | Unknown/mismatched DSF channel type retained read only"},
        {"channel type 8", with([](DsfFile& f) {
             // Six channels is an accepted count, so the warning comes from the type.
             f.channel_type = 8;
             f.channels = 6;
         }),
         "ok | Unknown/mismatched DSF channel type retained read only"},
        {"format version 2", with([](DsfFile& f) { f.format_version = 2; }),
         "ok | Unknown DSF version/reserved data retained read only"},
        {"a reserved word", with([](DsfFile& f) { f.reserved = 1; }),
         "ok | Unknown DSF version/reserved data retained read only"},
        {"every reason in its order", with([](DsfFile& f) {
             // Four independent faults in one file. Type 3 does not match the default two
             // channels, and the "x" follows the data with no tag present. All four are reported,
             // since one reason does not end the checks.
             f.declared_size = 1;
             f.reserved = 1;
             f.channel_type = 3;
             f.trailing = "x";
         }),
         "ok | Declared DSF size disagrees with physical file; metadata is read only"
         " | Unknown DSF version/reserved data retained read only"
         " | Unknown/mismatched DSF channel type retained read only"
         " | Unmodeled DSF bytes outside Data/ID3 retained read only"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(parse_bytes(row.bytes)), row.expected) << row.name;
}

TEST(DsfLayout, TheLayoutNamesTheTagOrWhereANewOneGoes) {
    DsfFile file;
    const std::string untagged = file.bytes();
    auto layout = parse_bytes(untagged);
    ASSERT_TRUE(layout) << layout.error().message;
    EXPECT_EQ(layout->file_length, untagged.size());
    // Without a tag the offset is the end of the file, 16476 here, which is where an edit appends
    // one. A size of 0 tells this case from a file that has a tag.
    EXPECT_EQ(layout->tag_offset, untagged.size());
    EXPECT_EQ(layout->tag_size, 0u);
    EXPECT_TRUE(layout->id3_block.empty());
    EXPECT_FALSE(layout->read_only);

    file.tag = title_tag();
    // The seven zeros are left out of tag_size but are part of id3_block, which runs from the
    // pointer to the end of the file.
    file.trailing = std::string(7, '\0');
    layout = parse_bytes(file.bytes());
    ASSERT_TRUE(layout) << layout.error().message;
    EXPECT_EQ(layout->tag_offset, untagged.size());
    EXPECT_EQ(layout->tag_size, file.tag.size());
    EXPECT_EQ(layout->id3_block, file.tag + file.trailing);
}

TEST(DsfLayout, StreamBoundsAndAPointerAtTheVeryEndOfAFourGibibyteFile) {
    const std::uint64_t four_gib = 4294967296;
    // One byte over 4 GiB is refused, whereas the sparse file below has exactly 4 GiB and is read,
    // so the limit itself is allowed.
    EXPECT_EQ(outcome(parse_bytes(DsfFile{}.bytes(), four_gib + 1)),
              "error: DSF size exceeds bounds");
    // The block from the pointer to the (claimed) end is far beyond 16 MiB.
    EXPECT_EQ(outcome(parse_bytes(with([](DsfFile& f) { f.tag = title_tag(); }), 1u << 25)),
              "error: DSF metadata exceeds 16 MiB");

    DsfFile file;
    // Exactly ten bytes remain for the bare header. The sample data ends near the start of the
    // file, so almost 4 GiB lie between it and the tag; that explains the warning expected below.
    file.pointer = four_gib - 10;
    file.declared_size = four_gib;
    test::SparseStream host;
    host.length = four_gib;
    host.regions = {{0, file.header()}, {four_gib - 10, bare_id3_header}};
    const auto layout = parse_dsf(host.stream());
    ASSERT_TRUE(layout) << layout.error().message;
    EXPECT_EQ(layout->warnings,
              std::vector<std::string>{"Unmodeled DSF bytes outside Data/ID3 retained read only"});
    EXPECT_EQ(layout->tag_offset, four_gib - 10);
    EXPECT_EQ(layout->tag_size, 10u);

    // One byte further leaves nine, too few for an ID3 header. The pointer is refused on its
    // position alone, so the host needs no tag bytes.
    file.pointer = four_gib - 9;
    host.regions = {{0, file.header()}};
    EXPECT_EQ(outcome(parse_dsf(host.stream())), "error: Invalid DSF metadata pointer");
}

TEST(DsfLayout, OnlyTheHeaderAndTheTagAreRead) {
    test::MemoryStream host;
    const std::string bytes = DsfFile{}.bytes();
    // The host holds just the header but claims the full length. An attempt to read sample data
    // would find nothing there, and the count of one read confirms that the header is fetched in a
    // single call.
    host.data = bytes.substr(0, dsf_header_size);
    host.fake_length = static_cast<std::int64_t>(bytes.size());
    EXPECT_EQ(outcome(parse_dsf(host.stream(false))), "ok");
    EXPECT_EQ(host.count(media_io::CallerStreamOp::Read), 1u);
    test::MemoryStream failing;
    failing.data = bytes;
    // The very first call on the stream fails, and its error text has to come through instead of
    // one about the DSF format.
    failing.fail_call = 1;
    EXPECT_EQ(outcome(parse_dsf(failing.stream(false))),
              "error: Caller stream operation failed or was cancelled");
}

}  // namespace
}  // namespace kelu::containers

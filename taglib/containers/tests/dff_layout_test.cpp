// The DSDIFF chunk walk and its checks, one row per fact: which files fail
// with which text, and which are read with which read-only reasons.
#include "dff_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsd_files.hpp"
#include "kelu/test_support/byte_strings.hpp"
#include "kelu/test_support/id3_tags.hpp"
#include "kelu/test_support/memory_stream.hpp"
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
using test_support::be16;
using test_support::be32;

// Turns a parse into a single line, so one table can hold errors and successes alike. The
// read-only reasons follow in the order the parser gave them, which means a row also fixes their
// order and how often one appears.
std::string outcome(const Result<DffLayout>& layout) {
    if (!layout) return "error: " + layout.error().message;
    std::string text = "ok";
    for (const std::string& reason : layout->read_only_reasons) text += " | " + reason;
    return text;
}

// The stream's host ends with this function while the layout lives on, so the tests that look into
// a layout rely on it holding its own copies of payloads and texts.
Result<DffLayout> parse_bytes(std::string bytes) {
    test::MemoryStream host;
    host.data = std::move(bytes);
    return parse_dff(host.stream(false));
}

// A small complete tag for the rows that need a valid one; S is no hexadecimal digit, so the \x03
// escape ends before "Song".
std::string title_tag() {
    return test_support::tag_bytes(4, {test_support::frame("TIT2", "\x03Song")});
}

// A DST file of the given sound chunk, with `after` chunks behind it.
std::string dst_file(const DstSound& sound, const std::vector<std::string>& after = {}) {
    // An empty second member lets DffFile work out the form size itself, so rows built here show
    // no size mismatch beside the reason they are meant for.
    DffFile file{{dff_fver(), dff_prop("DST "), sound.chunk()}, {}};
    file.chunks.insert(file.chunks.end(), after.begin(), after.end());
    return file.bytes();
}

// The defaults give one index that agrees with the frames. The other two arguments each spoil one
// thing: how many indexes there are, and where the last frame is said to begin.
std::string dst_with_index(const DstSound& sound, int duplicates = 1, std::uint64_t nudge = 0) {
    DffFile file{{dff_fver(), dff_prop("DST "), sound.chunk()}, {}};
    // The sound is the third chunk, at position 2. The index chunks are added behind it, so the
    // offsets taken here stay right however many follow.
    std::vector<std::uint64_t> offsets = sound.frame_offsets(file.offset_of(2));
    // Only the last entry is moved. A parser that compared just the first offset would miss it,
    // and a nudge of 0 leaves the index correct.
    offsets.back() += nudge;
    for (int i = 0; i < duplicates; ++i)
        file.chunks.push_back(test::dff_dsti(offsets, sound.frames));
    return file.bytes();
}

// "SND " is the property type that comes before the sub-chunks. The caller passes those himself,
// so a row can drop, double or damage a single one, which dff_prop does not allow as freely.
std::string prop_with(std::string_view subchunks) {
    return dff_chunk("PROP", "SND " + std::string(subchunks));
}

std::string file_of(const std::vector<std::string>& chunks) {
    return DffFile{chunks, {}}.bytes();
}

// Together with the channel list and the compression below, this is a complete set of the
// sub-chunks that the parser requires once each.
const std::string fs = dff_chunk("FS  ", be32(2822400));
// The count of 2 must agree with the number of 4-byte channel ids behind it; a later row keeps the
// count and leaves one id out.
const std::string chnl = dff_chunk("CHNL", be16(2) + "SLFTSRGT");
const std::string cmpr = test::dff_cmpr("DSD ", "not compressed");
// 64 bytes divide evenly between the two channels, as interleaved samples must.
const std::string sound = dff_chunk("DSD ", test::pattern_bytes(64));

struct Row {
    std::string name;
    std::string bytes;
    std::string expected;
};

// Two kinds of outcome are told apart here: framing that cannot be followed is an error, while a
// wrong form size or a nonzero pad byte still gives a layout, marked read only.
TEST(DffLayout, TheFormAndItsChunkFramingFailOrWarnWithTheirTexts) {
    const std::string valid = dsd_dff().bytes();
    DffFile mismatched = dsd_dff();
    // The right value is the file size less 12, so this is one too high. No chunk is affected,
    // which is why the file can still be read.
    mismatched.form_size = valid.size() - 11;
    // The wrapping size is chosen so that adding the 12 header bytes gives exactly 2^64, that is 0
    // in 64 bits; a check that adds before it compares would let it pass. The row with five stray
    // bytes raises the form size by 5 as well, from size - 12 to size - 7, so the leftover itself
    // is what fails. Two bad pad bytes give their reason once.
    const std::vector<Row> rows = {
        {"a stream of 15 bytes", valid.substr(0, 15), "error: DFF file size exceeds bounds"},
        {"the form header alone", "FRM8" + test::be64(4) + "DSD ",
         "error: DFF requires one FVER chunk"},
        {"another form type", "FRM8" + test::be64(4) + "DSF ", "error: Invalid DFF Form"},
        {"another form id", "FORM" + valid.substr(4), "error: Invalid DFF Form"},
        {"five stray bytes at the end",
         DffFile{dsd_dff().chunks, valid.size() - 7}.bytes() + "12345",
         "error: DFF chunk extent exceeds bounds"},
        {"a form size one too high", mismatched.bytes(),
         "ok | DFF Form/physical size mismatch retained read only"},
        {"a chunk size that wraps when added up", valid + "COMT" + test::be64(0xFFFFFFFFFFFFFFF4),
         "error: Invalid DFF chunk header/extent"},
        {"the largest chunk size", valid + "COMT" + test::be64(~0ull),
         "error: Invalid DFF chunk header/extent"},
        {"a chunk one byte past the end", valid + "COMT" + test::be64(1),
         "error: Invalid DFF chunk header/extent"},
        {"an odd chunk without its pad byte", valid + "COMT" + test::be64(1) + "x",
         "error: Invalid DFF chunk header/extent"},
        {"an id that begins with a space", valid + dff_chunk(" ABC", ""),
         "error: Invalid DFF chunk header/extent"},
        {"an id with a control byte", valid + dff_chunk("AB\tC", ""),
         "error: Invalid DFF chunk header/extent"},
        {"two nonzero pad bytes",
         dsd_dff(4096, {}, {dff_chunk("COMT", "a", '\x01'), dff_chunk("ABCD", "b", '\x02')})
             .bytes(),
         "ok | Nonzero DFF alignment padding retained read only"},
    };
    // The expectation does not end the loop, so one run shows all failing rows, each under its
    // name.
    for (const Row& row : rows)
        EXPECT_EQ(outcome(parse_bytes(row.bytes)), row.expected) << row.name;
}

// Missing, doubled or malformed required chunks are errors. Chunks that are well formed but in an
// unusual order, or a version other than the usual one, leave the file readable and add a reason.
TEST(DffLayout, VersionPropertiesAndSoundDataFailOrWarnWithTheirTexts) {
    // A compression name has a count byte in front. "not compressed" has 14 letters, so count and
    // name make 15 bytes; a zero pad byte behind them is accepted and so is its absence, but
    // another value is not. "raw" makes 4 bytes and needs none. Some literals are split because a,
    // b and c would be taken as digits of the \x escape. In the last row 3 bytes cannot be shared
    // by 2 channels.
    const std::vector<Row> rows = {
        {"the version second", file_of({dff_prop(), dff_fver(), sound}),
         "ok | Nonstandard DFF version placement retained read only"},
        {"two versions", file_of({dff_fver(), dff_fver(), dff_prop(), sound}),
         "error: DFF requires one FVER chunk"},
        {"a version of three bytes",
         file_of({dff_chunk("FVER", "\x01\x05\x00"s), dff_prop(), sound}),
         "error: Invalid DFF format version"},
        {"version 1.6", file_of({dff_fver(1, 6), dff_prop(), sound}),
         "ok | Unknown DFF version retained read only"},
        {"version 2.0", file_of({dff_fver(2, 0), dff_prop(), sound}),
         "ok | Unknown DFF version retained read only"},
        {"no properties", file_of({dff_fver(), sound}), "error: DFF requires one PROP chunk"},
        {"properties of three bytes", file_of({dff_fver(), dff_chunk("PROP", "SND"), sound}),
         "error: Invalid DFF Sound Property"},
        {"properties of another kind",
         file_of({dff_fver(), dff_chunk("PROP", "SNX " + fs + chnl + cmpr), sound}),
         "error: Invalid DFF Sound Property"},
        {"no sample rate", file_of({dff_fver(), prop_with(chnl + cmpr), sound}),
         "error: DFF requires one FS   chunk"},
        {"two channel lists", file_of({dff_fver(), prop_with(fs + chnl + chnl + cmpr), sound}),
         "error: DFF requires one CHNL chunk"},
        {"no compression", file_of({dff_fver(), prop_with(fs + chnl), sound}),
         "error: DFF requires one CMPR chunk"},
        {"a sample rate of three bytes",
         file_of({dff_fver(), prop_with(dff_chunk("FS  ", "\0\0\1"s) + chnl + cmpr), sound}),
         "error: Truncated DFF audio description"},
        {"a compression of four bytes",
         file_of({dff_fver(), prop_with(fs + chnl + dff_chunk("CMPR", "DSD ")), sound}),
         "error: Truncated DFF audio description"},
        {"a sample rate of 0", file_of({dff_fver(), dff_prop("DSD ", 2, {}, 0), sound}),
         "error: Invalid DFF audio description"},
        {"65 channels", file_of({dff_fver(), dff_prop("DSD ", 65), sound}),
         "error: Invalid DFF audio description"},
        {"a channel id missing",
         file_of({dff_fver(), prop_with(fs + dff_chunk("CHNL", be16(2) + "SLFT") + cmpr), sound}),
         "error: Invalid DFF audio description"},
        {"a compression name longer than its count",
         file_of({dff_fver(),
                  prop_with(fs + chnl +
                            dff_chunk("CMPR",
                                      "DSD \x01"
                                      "abc"s)),
                  sound}),
         "error: Invalid DFF audio description"},
        {"an even name padded with another byte",
         file_of({dff_fver(),
                  prop_with(fs + chnl +
                            dff_chunk("CMPR",
                                      "DSD \x02"
                                      "abx"s)),
                  sound}),
         "error: Invalid DFF audio description"},
        {"an even name padded to an even length", dsd_dff().bytes(), "ok"},
        {"an even name without its pad byte",
         file_of({dff_fver(), prop_with(fs + chnl + dff_chunk("CMPR", "DSD \x0enot compressed"s)),
                  sound}),
         "ok"},
        {"an odd name",
         file_of({dff_fver(), prop_with(fs + chnl + test::dff_cmpr("DSD ", "raw")), sound}), "ok"},
        {"no sound data", file_of({dff_fver(), dff_prop()}),
         "error: DFF sound/compression identity mismatch"},
        {"DST data under DSD compression",
         file_of({dff_fver(), dff_prop(), DstSound{{"ab"}, false, {}}.chunk()}),
         "error: DFF sound/compression identity mismatch"},
        {"two sound chunks", file_of({dff_fver(), dff_prop(), sound, sound}),
         "error: DFF sound/compression identity mismatch"},
        {"empty sound data", file_of({dff_fver(), dff_prop(), dff_chunk("DSD ", "")}),
         "error: DFF sound/compression identity mismatch"},
        {"sound data before the properties", file_of({dff_fver(), sound, dff_prop()}),
         "ok | Nonstandard DFF property placement retained read only"},
        {"a part of a stereo sample", file_of({dff_fver(), dff_prop(), dff_chunk("DSD ", "abc")}),
         "error: DFF interleaved DSD length mismatch"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(parse_bytes(row.bytes)), row.expected) << row.name;
}

// The frames are counted against the number announced in front of them, and the index is then
// judged against the frames found. A broken count is an error; doubtful checksums or indexes only
// make the file read only.
TEST(DffLayout, TheDstWalkAndItsIndexFailOrWarnWithTheirTexts) {
    // Frames of 3, 2 and 1 bytes put pad bytes behind two of them, so the walk has to step over
    // padding inside the sound chunk too.
    const DstSound three{{"abc", "de", "f"}, true, {}};
    // Here the walk fails at the fourth frame, before it reaches the end, and so gives another
    // text than the case below.
    DstSound announced_three = {{"a", "b", "c", "d"}, false, 3};
    // Each frame is valid in itself, so the shortage shows up after the whole chunk has been
    // walked.
    DstSound announced_two = {{"a", "b"}, false, 3};
    // The early checksum gives two reasons: it stands in the wrong place, and the frame that
    // follows is left without one. The short index has two entries for three frames, 24 bytes in
    // place of 36. Its offsets 1 and 2 are wrong as well, but the reason is the one for an
    // unexpected form, so the size is judged before the offsets.
    const std::vector<Row> rows = {
        {"frames with checksums", dst_file(three), "ok"},
        {"frames without checksums", dst_file(DstSound{{"abc", "de"}, false, {}}), "ok"},
        {"four frames where three are announced", dst_file(announced_three),
         "error: DFF DST frame count/size exceeds bounds"},
        {"two frames where three are announced", dst_file(announced_two),
         "error: DFF DST frame count mismatch"},
        {"no frame announced", dst_file(DstSound{{"a"}, false, 0}),
         "error: Unsupported DFF DST frame count/rate"},
        {"1,000,001 frames announced", dst_file(DstSound{{"a"}, false, 1000001}),
         "error: Unsupported DFF DST frame count/rate"},
        {"an empty frame", dst_file(DstSound{{""}, false, {}}),
         "error: DFF DST frame count/size exceeds bounds"},
        {"the second frame without its checksum",
         file_of({dff_fver(), dff_prop("DST "),
                  dff_chunk("DST ", dff_chunk("FRTE", be32(2) + be16(75)) + dff_chunk("DSTF", "a") +
                                        dff_chunk("DSTC", "1234") + dff_chunk("DSTF", "b"))}),
         "ok | Incomplete DFF DST CRC sequence retained read only"},
        {"a checksum before any frame",
         file_of({dff_fver(), dff_prop("DST "),
                  dff_chunk("DST ", dff_chunk("FRTE", be32(1) + be16(75)) +
                                        dff_chunk("DSTC", "1234") + dff_chunk("DSTF", "a"))}),
         "ok | Unmodeled DFF DST CRC ordering/size retained read only"
         " | Incomplete DFF DST CRC sequence retained read only"},
        {"a checksum of three bytes",
         file_of({dff_fver(), dff_prop("DST "),
                  dff_chunk("DST ", dff_chunk("FRTE", be32(1) + be16(75)) + dff_chunk("DSTF", "a") +
                                        dff_chunk("DSTC", "123"))}),
         "ok | Unmodeled DFF DST CRC ordering/size retained read only"},
        {"an unknown local chunk",
         file_of({dff_fver(), dff_prop("DST "),
                  dff_chunk("DST ", dff_chunk("FRTE", be32(1) + be16(75)) + dff_chunk("DSTF", "a") +
                                        dff_chunk("XTRA", ""))}),
         "ok | Unknown DFF DST local chunk retained read only"},
        {"a second frame information",
         file_of({dff_fver(), dff_prop("DST "),
                  dff_chunk("DST ", dff_chunk("FRTE", be32(1) + be16(75)) +
                                        dff_chunk("FRTE", be32(1) + be16(75)))}),
         "error: Duplicate DFF DST Frame Information"},
        {"a frame before the frame information",
         file_of({dff_fver(), dff_prop("DST "), dff_chunk("DST ", dff_chunk("DSTF", "a"))}),
         "error: DFF DST must start with one Frame Information chunk"},
        {"a frame rate of 74",
         file_of(
             {dff_fver(), dff_prop("DST "),
              dff_chunk("DST ", dff_chunk("FRTE", be32(1) + be16(74)) + dff_chunk("DSTF", "a"))}),
         "error: Unsupported DFF DST frame count/rate"},
        {"an index of every frame", dst_with_index(three), "ok"},
        {"an index with one offset off", dst_with_index(three, 1, 1),
         "ok | DFF DST index/frame offsets mismatch retained read only"},
        {"two indexes", dst_with_index(three, 2),
         "ok | Duplicate DFF DST indexes retained read only"},
        {"an index of DSD data", dsd_dff(4096, {}, {test::dff_dsti({100}, {"a"})}).bytes(),
         "ok | Unmodeled DFF DST index retained read only"},
        {"an index one entry short", dst_file(three, {test::dff_dsti({1, 2}, {"a", "b"})}),
         "ok | Unmodeled DFF DST index retained read only"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(parse_bytes(row.bytes)), row.expected) << row.name;
}

// Doubts about the native texts leave the file readable, whereas a tag that lacks its header or is
// cut short makes the whole parse fail.
TEST(DffLayout, NativeTextsAndTheId3ChunkFailOrWarnWithTheirTexts) {
    const std::string tag = title_tag();
    // The layout accepts this older tag without a reason, although an edit of such a file is
    // refused later. The s suffix keeps the zero byte in front of the text.
    const std::string v22 =
        test_support::legacy_tag(2, 0, test_support::v22_frame("TT2", "\0Song"s));
    // In the second row the title's count says 3 for four letters and the artist ends in a byte
    // above 127; the same reason comes once for each text. Zero bytes behind a tag are taken as
    // padding, while a single nonzero byte among them makes the file read only. The last row sets
    // the lowest flag bit, which has no meaning in a version 4 header.
    const std::vector<Row> rows = {
        {"a title and an artist", dsd_dff(4096, {}, {dff_diin("Song", "Band")}).bytes(), "ok"},
        {"a count that disagrees and a byte beyond ASCII",
         dsd_dff(4096, {},
                 {dff_chunk("DIIN", dff_chunk("DITI", be32(3) + "Song") +
                                        dff_chunk("DIAR", test::dff_text("Caf\xE9")))})
             .bytes(),
         "ok | Nonstandard DFF native ASCII text retained read only | Nonstandard DFF native ASCII "
         "text retained read only"},
        {"a title of two bytes",
         dsd_dff(4096, {}, {dff_chunk("DIIN", dff_chunk("DITI", "ab"))}).bytes(),
         "ok | Truncated DFF native text"},
        {"two titles",
         dsd_dff(4096, {}, {dff_diin("Song", {}, dff_chunk("DITI", test::dff_text("Other")))})
             .bytes(),
         "ok | Duplicate native title retained read only"},
        {"two native containers",
         dsd_dff(4096, {}, {dff_diin("Song", {}), dff_diin("Other", {})}).bytes(),
         "ok | Duplicate DFF native containers retained read only"},
        {"an ID3 chunk at the top level", dsd_dff(4096, {}, {dff_chunk("ID3 ", tag)}).bytes(),
         "ok"},
        {"an ID3 chunk inside the properties", dsd_dff(4096, dff_chunk("id3 ", tag)).bytes(), "ok"},
        {"ID3 chunks at both places",
         dsd_dff(4096, dff_chunk("id3 ", tag), {dff_chunk("ID3 ", tag)}).bytes(),
         "ok | Multiple DFF ID3 tags require explicit source resolution; retained read only"},
        {"zero bytes after the tag",
         dsd_dff(4096, {}, {dff_chunk("ID3 ", tag + std::string(9, '\0'))}).bytes(), "ok"},
        {"a one after the tag", dsd_dff(4096, {}, {dff_chunk("ID3 ", tag + "\0\x01"s)}).bytes(),
         "ok | Unmodeled DFF ID3 trailing bytes retained read only"},
        {"no tag in the chunk", dsd_dff(4096, {}, {dff_chunk("ID3 ", "TAG")}).bytes(),
         "error: DFF ID3 chunk lacks an ID3 header"},
        {"a chunk of two bytes", dsd_dff(4096, {}, {dff_chunk("ID3 ", "ID")}).bytes(),
         "error: DFF ID3 chunk lacks an ID3 header"},
        {"a tag cut short",
         dsd_dff(4096, {}, {dff_chunk("ID3 ", tag.substr(0, tag.size() - 1))}).bytes(),
         "error: Truncated DFF ID3"},
        {"an ID3v2.2 tag", dsd_dff(4096, {}, {dff_chunk("ID3 ", v22)}).bytes(), "ok"},
        {"reserved header flags",
         dsd_dff(4096, {}, {dff_chunk("ID3 ", "ID3\x04\0\x01\0\0\0\0"s)}).bytes(),
         "error: Reserved ID3 header flags"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(parse_bytes(row.bytes)), row.expected) << row.name;
}

// The table rows see nothing but reasons and errors, so this test checks the map itself. Its file
// has a tag nested in the properties, frames with checksums, an odd chunk and a native artist
// without a title.
TEST(DffLayout, TheLayoutMapsWhatItFound) {
    const std::string tag = title_tag();
    const DstSound frames{{"abc", "de"}, true, {}};
    DffFile file{{dff_fver(), dff_prop("DST ", 2, dff_chunk("id3 ", tag)), frames.chunk(),
                  dff_chunk("COMT", "c"), dff_diin("", "Band")},
                 {}};
    const auto layout = parse_bytes(file.bytes());
    ASSERT_TRUE(layout) << layout.error().message;
    EXPECT_EQ(layout->file_length, file.bytes().size());
    // The form header is not counted, nor are sub-chunks. The assertion has to end the test on a
    // mismatch, since the lines below index into the list.
    ASSERT_EQ(layout->chunks.size(), 5u);
    EXPECT_EQ(layout->chunks[3].id, "COMT");
    // A chunk's offset is that of its header; the payload begins 12 bytes later.
    EXPECT_EQ(layout->chunks[3].offset, file.offset_of(3));
    // The size is the stored one, without the pad byte that follows this odd payload.
    EXPECT_EQ(layout->chunks[3].size, 1u);
    EXPECT_EQ(layout->prop.offset, file.offset_of(1));
    ASSERT_TRUE(layout->diin);
    EXPECT_EQ(layout->diin->offset, file.offset_of(4));
    // Entry 0 is the title and entry 1 the artist. The source has no title text, and that reads as
    // an empty string, not as a reason to be read only.
    EXPECT_EQ(layout->native_text[0], "");
    EXPECT_EQ(layout->native_text[1], "Band");
    EXPECT_TRUE(layout->has_id3);
    EXPECT_TRUE(layout->id3_nested);
    EXPECT_EQ(layout->id3_chunk.id, "id3 ");
    EXPECT_EQ(layout->id3_payload, tag);
    const std::vector<std::uint64_t> offsets = frames.frame_offsets(file.offset_of(2));
    ASSERT_EQ(layout->dst_frames.size(), 2u);
    // Unlike a chunk's offset, a frame's offset points at its data, the same place an index entry
    // names, so the two can be compared directly.
    EXPECT_EQ(layout->dst_frames[0].offset, offsets[0]);
    EXPECT_EQ(layout->dst_frames[1].offset, offsets[1]);
    EXPECT_EQ(layout->dst_frames[1].size, 2u);
    EXPECT_FALSE(layout->dsti);
    EXPECT_FALSE(layout->read_only);
}

// A file whose "PROP" ends with a sub-chunk of `size` bytes that the stream
// holds as zeros: FS, CHNL, CMPR (unless the last one is the CMPR), the last
// sub-chunk, then the sound data.
Result<DffLayout> parse_with_large_property(std::string_view id, std::uint64_t size) {
    // With "CMPR" as the last id the usual compression is left out, or the properties would hold
    // two of them and fail for that reason instead of for the size.
    const std::string before = fs + chnl + (id == "CMPR" ? "" : cmpr);
    const std::uint64_t extent = 12 + size + size % 2;
    const std::uint64_t prop_size = 4 + before.size() + extent;
    // The form size is 0 for now, because the length of the file is not known until the head has
    // been built.
    const std::string head = "FRM8" + test::be64(0) + "DSD " + dff_fver() + "PROP" +
                             test::be64(prop_size) + "SND " + before + std::string(id) +
                             test::be64(size);
    // The first byte behind the zeros and their pad byte, if there is one; the sound chunk has to
    // start exactly here for the walk to find it.
    const std::uint64_t sound_offset = head.size() + size + size % 2;
    test::SparseStream host;
    host.length = sound_offset + sound.size();
    // Puts the real form size in place of the 8 provisional bytes behind the form id. The large
    // payload is covered by no region, so the test need not hold 16 MiB in memory.
    host.regions = {{0, head.substr(0, 4) + test::be64(host.length - 12) + head.substr(12)},
                    {sound_offset, sound}};
    return parse_dff(host.stream());
}

TEST(DffLayout, PayloadsAbove16MiBAreRefusedWithoutBeingRead) {
    // The payload is 2 bytes over 16 MiB. No one needs the content of an unknown property, so the
    // walk passes it by its header and the limit does not apply.
    EXPECT_EQ(outcome(parse_with_large_property("LONG", 16777218)), "ok");
    // The compression has to be read, so here the limit counts, and 16777217 is the first size
    // above it.
    EXPECT_EQ(outcome(parse_with_large_property("CMPR", 16777217)),
              "error: DFF metadata exceeds 16 MiB");
}

TEST(DffLayout, ChunkCountsAndFileSizesHaveBounds) {
    std::string many = dsd_dff().bytes();
    // With the version, the properties and the sound data these make 3 + 65533 = 65536 chunks, the
    // largest number accepted.
    for (int i = 0; i < 65533; ++i) many += dff_chunk("COMT", "");
    // The old form header of 16 bytes is cut off, and all the chunks go in as one string. DffFile
    // then writes a new header with the right size, so no mismatch is reported.
    DffFile counted{{many.substr(16)}, {}};
    EXPECT_EQ(outcome(parse_bytes(counted.bytes())), "ok");
    counted.chunks.push_back(dff_chunk("COMT", ""));
    EXPECT_EQ(outcome(parse_bytes(counted.bytes())), "error: DFF chunk count exceeds bounds");

    // A 4 GiB file whose sound data reaches its end; one byte more is refused.
    const std::uint64_t four_gib = 4294967296;
    // The form size is given by hand, since the sound data it has to cover exists only in the
    // stream below and not in these bytes.
    const std::string head = DffFile{{dff_fver(), dff_prop()}, four_gib - 12}.bytes();
    test::SparseStream host;
    host.length = four_gib;
    // The size field must reach exactly to the end of the file: 4 GiB less the head and less the
    // 12 bytes of this chunk's own header. The samples are not supplied, as the parser needs only
    // the header of DSD sound.
    host.regions = {{0, head + "DSD " + test::be64(four_gib - head.size() - 12)}};
    const auto layout = parse_dff(host.stream());
    ASSERT_TRUE(layout) << layout.error().message;
    EXPECT_EQ(layout->chunks.back().size, four_gib - head.size() - 12);
    EXPECT_FALSE(layout->read_only);
    // The chunks are unchanged and now end one byte early. The text below is the one for the
    // file's size, so that bound is tested before the leftover byte or the form size comes into
    // question.
    host.length = four_gib + 1;
    EXPECT_EQ(outcome(parse_dff(host.stream())), "error: DFF file size exceeds bounds");
}

}  // namespace
}  // namespace kelu::containers

// The FLAC block writer over an in-memory stream: which blocks it keeps byte
// for byte and in what order, where the comment and picture blocks go, when
// the old space is reused and when the audio moves.
#include "flac_save.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flac_blocks.hpp"
#include "kelu/test_support/images.hpp"
#include "kelu/test_support/memory_stream.hpp"
#include "vorbis_render.hpp"
#include "vorbis_test_lists.hpp"

namespace kelu::media {
namespace {

using test::MemoryStream;
using vorbis_test::list_of;

// The space after \xF8 ends the hex escape; a letter a directly behind it would be read as another
// hex digit. The text itself is filler, as the tests only compare these bytes after a save.
const std::string audio = "\xFF\xF8 audio frames follow " + std::string(300, 'a');
// 34 bytes is the fixed length of a STREAMINFO body.
const std::string streaminfo(34, '\x11');
const std::string application = "kelu" + std::string(20, '\x22');

// The header takes its length from the body, so the two cannot disagree. The caller must set
// `last` on the final block, or a walk would read the audio as a further block header.
std::string block(std::uint8_t type, std::string_view body, bool last = false) {
    return flac_block_header(type, last, static_cast<std::uint32_t>(body.size())) +
           std::string(body);
}

VorbisPicture picture_of(std::uint32_t type, std::uint32_t side) {
    return vorbis_test::stored_picture(type, test_support::png(side, side), {side, side, 24, 0});
}

// A stream of STREAMINFO, APPLICATION, the comments, the first picture,
// PADDING and the audio.
std::string flac_file(const VorbisCommentList& list, std::size_t padding) {
    // The list needs at least one picture, since front() of an empty vector is undefined. The
    // padding block is there even for a padding of 0, as a bare four-byte header that carries the
    // last flag.
    return "fLaC" + block(flac_streaminfo_block, streaminfo) + block(2, application) +
           block(flac_vorbis_comment_block, render_vorbis_comment_block(list)) +
           block(flac_picture_block, list.pictures.front().stored) +
           block(flac_padding_block, std::string(padding, '\0'), true) + audio;
}

// `blocks` and `bodies` run in parallel: bodies[i] is the content of blocks[i].
struct Written {
    std::vector<FlacBlock> blocks;
    std::vector<std::string> bodies;
    std::string after;  // the bytes behind the last block
};

// Reads the result back with the block walker and copies each body straight from the host's bytes.
// If the walk fails, `after` stays empty, so a comparison with the audio fails too.
Written blocks_of(MemoryStream& host) {
    Written written;
    const media_io::CallerStream stream = host.stream(false);
    const auto span = walk_flac_blocks(stream, [&](const FlacBlock& block) -> Status {
        written.blocks.push_back(block);
        written.bodies.push_back(host.data.substr(block.body_offset(), block.length));
        return {};
    });
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_TRUE(span) << span.error().message;
    if (span) written.after = host.data.substr(span->end);
    return written;
}

std::vector<std::uint8_t> types_of(const Written& written) {
    std::vector<std::uint8_t> types;
    for (const FlacBlock& block : written.blocks) types.push_back(block.type);
    return types;
}

// `meant` is not const because the writer updates it: the tests below look at its `present` and
// its pictures' `stored_key` after the save.
Status save(MemoryStream& host, const VorbisCommentList& before, VorbisCommentList& meant) {
    return save_flac_comments(host.stream(true), before, meant);
}

TEST(FlacSave, ANewListFillsTheOldSpaceAndTheAudioStays) {
    VorbisCommentList before = list_of({{"TITLE", "Old"}});
    before.pictures = {picture_of(3, 2)};
    MemoryStream host{.data = flac_file(before, 100)};
    const std::size_t size = host.data.size();
    VorbisCommentList meant = before;
    meant.comments = {{"TITLE", "A longer new title"}};
    ASSERT_TRUE(save(host, before, meant));

    EXPECT_EQ(host.data.size(), size);
    // The size alone could also match after growing and shrinking again; no SetLength call shows
    // that the stream was never resized.
    EXPECT_EQ(host.count(media_io::CallerStreamOp::SetLength), 0u);
    const Written written = blocks_of(host);
    EXPECT_EQ(types_of(written), (std::vector<std::uint8_t>{0, 2, 4, 6, 1}));
    EXPECT_EQ(written.bodies[0], streaminfo);
    EXPECT_EQ(written.bodies[1], application);
    EXPECT_EQ(parse_vorbis_comment_block(written.bodies[2]).value().comments, meant.comments);
    EXPECT_EQ(written.bodies[3], before.pictures.front().stored);
    // The title grows from 3 to 18 bytes, so the padding shrinks from 100 to 85 and the audio
    // keeps its offset.
    EXPECT_EQ(written.bodies[4], std::string(100 - 15, '\0')) << "15 bytes went to the title";
    EXPECT_EQ(written.after, audio);
}

TEST(FlacSave, ABiggerListMovesTheAudioBehind1024BytesOfPadding) {
    VorbisCommentList before = list_of({{"TITLE", "Old"}});
    before.pictures = {picture_of(3, 2)};
    // The new comment takes 39 bytes: 4 for its length, 8 for "COMMENT=" and 27 of text. The old
    // padding block gives up at most 7, its four-byte header and 3 bytes of body, so neither case
    // fits.
    for (const std::size_t padding : {std::size_t{0}, std::size_t{3}}) {
        MemoryStream host{.data = flac_file(before, padding)};
        VorbisCommentList meant = before;
        meant.comments.push_back({"COMMENT", "more than the padding holds"});
        ASSERT_TRUE(save(host, before, meant));
        const Written written = blocks_of(host);
        EXPECT_EQ(types_of(written), (std::vector<std::uint8_t>{0, 2, 4, 6, 1})) << padding;
        EXPECT_EQ(written.blocks.back().length, 1024u) << padding;
        EXPECT_EQ(written.after, audio) << padding;
    }
}

TEST(FlacSave, AnExactFitNeedsNoPadding) {
    VorbisCommentList before = list_of({{"TITLE", "Old"}});
    before.pictures = {picture_of(3, 2)};
    MemoryStream host{.data = flac_file(before, 3)};
    VorbisCommentList meant = before;
    // The old padding block takes 4 bytes of header and 3 of body, and the title grows from 3 to
    // 10 bytes, so nothing is left over for even an empty padding block.
    meant.comments = {{"TITLE", "Oldxxxxxxx"}};  // seven bytes more: the padding block's
    ASSERT_TRUE(save(host, before, meant));
    const Written written = blocks_of(host);
    EXPECT_EQ(types_of(written), (std::vector<std::uint8_t>{0, 2, 4, 6}));
    // With the padding gone, the last flag has to move to the picture block, or a reader would go
    // on into the audio.
    EXPECT_TRUE(written.blocks.back().last);
    EXPECT_EQ(written.after, audio);
}

TEST(FlacSave, ChangedPicturesFollowTheCommentBlock) {
    VorbisCommentList before = list_of({});
    before.pictures = {picture_of(3, 2)};
    MemoryStream host{.data = flac_file(before, 2000)};
    VorbisCommentList meant = before;
    // The new picture stands ahead of the old one, so the checks on the bodies below also show
    // that the blocks follow the list's order.
    meant.pictures = {picture_of(4, 5), before.pictures.front()};
    meant.pictures.front().stored_key = "METADATA_BLOCK_PICTURE";  // as a merge leaves a new one
    ASSERT_TRUE(save(host, before, meant));
    const Written written = blocks_of(host);
    EXPECT_EQ(types_of(written), (std::vector<std::uint8_t>{0, 2, 4, 6, 6, 1}));
    EXPECT_EQ(written.bodies[3], meant.pictures[0].stored);
    EXPECT_EQ(written.bodies[4], before.pictures.front().stored);
    EXPECT_EQ(meant.pictures[0].stored_key, "") << "stored in a block now";
    // The pictures are held by their own blocks alone and not repeated as entries of the comment
    // block.
    EXPECT_EQ(parse_vorbis_comment_block(written.bodies[2]).value().pictures.size(), 0u);
    EXPECT_EQ(written.after, audio);
}

TEST(FlacSave, AStreamWithoutCommentsGetsThemAfterItsFirstBlock) {
    // APPLICATION carries the last flag here. The save must clear it, as padding now follows;
    // otherwise the walk would stop before the fourth block.
    const std::string file =
        "fLaC" + block(flac_streaminfo_block, streaminfo) + block(2, application, true) + audio;
    MemoryStream host{.data = file};
    VorbisCommentList before;
    VorbisCommentList meant = list_of({{"TITLE", "New"}});
    meant.vendor.clear();
    ASSERT_TRUE(save(host, before, meant));
    const Written written = blocks_of(host);
    EXPECT_EQ(types_of(written), (std::vector<std::uint8_t>{0, 4, 2, 1}));
    EXPECT_EQ(written.bodies[2], application);
    EXPECT_EQ(written.after, audio);
    EXPECT_TRUE(meant.present);
}

TEST(FlacSave, ABlockOverWhatItsLengthHoldsIsRefusedBeforeAnyWrite) {
    VorbisCommentList before = list_of({});
    before.pictures = {picture_of(3, 2)};
    MemoryStream host{.data = flac_file(before, 10)};
    // A FLAC block's length has 24 bits, so a body holds at most 16,777,215 bytes. Here the
    // 16,777,196 bytes of value, the two of "C=" and the 20 counted below make 16,777,218, three
    // too many.
    VorbisCommentList meant = before;
    // The vendor, the count and the comment's own length take 20 bytes.
    meant.comments = {{"C", std::string(16777216 - 20, 'x')}};
    const Status saved = save(host, before, meant);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "Vorbis metadata exceeds 16 MiB");
    // The size has to be checked before the first write, so that a refused save leaves the stream
    // as it was.
    EXPECT_EQ(host.count(media_io::CallerStreamOp::Write), 0u);
}

}  // namespace
}  // namespace kelu::media

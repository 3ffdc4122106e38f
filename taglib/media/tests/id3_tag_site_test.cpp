// Where the primary ID3v2 tag of MPEG, WAV and AIFF streams is found and how
// a rewritten tag goes back: in place within the old padding, grown with the
// audio moved and the chunk and form sizes following, or as a new chunk.
#include "id3_tag_site.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kelu/test_support/byte_strings.hpp"
#include "kelu/test_support/id3_tags.hpp"
#include "kelu/test_support/memory_stream.hpp"

namespace kelu::media {
namespace {

using namespace std::string_literals;
using test::MemoryStream;
using test_support::be32;
using test_support::frame;
using test_support::le32;

const std::string audio = "\xFF\xFB\x90\x00" + std::string(400, 'a');
// The first byte, 0x03, is the ID3v2 text encoding for UTF-8. With a ten-byte header each, this
// frame takes 15 bytes and the next one 20, so a tag of both without padding is 10 + 15 + 20 = 45
// bytes. The odd and even cases below rest on that sum.
const std::string title = frame("TIT2", "\x03Tone");
const std::string other = frame("PRIV", "owner\0data"s);

std::string tag_with_padding(std::size_t padding) {
    return test_support::tag_bytes(4, {title, other}, std::string(padding, '\0'));
}

// A RIFF form of fmt, data and, when given, an "id3 " chunk of `tag`
// (whose odd size takes a pad byte).
std::string wav(const std::optional<std::string>& tag, std::string_view data = "ddd") {
    // Each size field counts only the chunk's content, never the pad byte behind it. The default
    // data of three bytes is therefore stored as 8 + 3 + 1 = 12 bytes with a size of 3.
    std::string chunks = "fmt " + le32(4) + "abcd" + "data" +
                         le32(static_cast<std::uint32_t>(data.size())) + std::string(data) +
                         (data.size() % 2 ? "\0"s : "");
    if (tag)
        chunks += "id3 " + le32(static_cast<std::uint32_t>(tag->size())) + *tag +
                  (tag->size() % 2 ? "\0"s : "");
    // The form size covers "WAVE" and the chunks with their pad bytes, but not its own eight-byte
    // header. Without a tag and with the default data that is 4 + 24 = 28 in a file of 36 bytes.
    return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

// Loads the site and writes it back through two streams over the same host, so the site must still
// describe the bytes when the write begins. A failed load is returned as it is and nothing is
// written. `frames` replaces all frames of the old tag.
Status write(MemoryStream& host, MediaFileType type, const std::string& frames) {
    const auto site = load_id3_tag_site(host.stream(true), type, true);
    if (!site) return std::unexpected(site.error());
    return write_id3_tag_site(host.stream(true), *site, frames);
}

TEST(Id3TagSite, ALeadingTagIsRewrittenInItsPaddingOrGrows) {
    MemoryStream fits{.data = tag_with_padding(64) + audio};
    const std::size_t size = fits.data.size();
    // The same two frames in the other order need the same 35 bytes, so the padding stays at 64
    // and the audio does not move.
    ASSERT_TRUE(write(fits, MediaFileType::Mpeg, other + title));
    EXPECT_EQ(fits.data, test_support::tag_bytes(4, {other, title}, std::string(64, '\0')) + audio);
    EXPECT_EQ(fits.data.size(), size);

    MemoryStream grows{.data = tag_with_padding(0) + audio};
    // This frame needs 111 bytes and the tag has no padding to take them from. The tag grows from
    // 45 to 10 + 146 + 1024 = 1180 bytes, with fresh padding behind the frames.
    const std::string more = frame("TPE1", "\x03" + std::string(100, 's'));
    ASSERT_TRUE(write(grows, MediaFileType::Mpeg, title + other + more));
    EXPECT_EQ(grows.data,
              test_support::tag_bytes(4, {title, other, more}, std::string(1024, '\0')) + audio);

    MemoryStream bare{.data = audio};
    // The last argument is false here because the stream has no tag to find. Loading then succeeds
    // with a version 4 site, and writing it puts a whole new tag ahead of the audio.
    const auto site = load_id3_tag_site(bare.stream(true), MediaFileType::Mpeg, false);
    ASSERT_TRUE(site);
    EXPECT_EQ(site->tag.version, 4);
    ASSERT_TRUE(write_id3_tag_site(bare.stream(true), *site, title));
    EXPECT_EQ(bare.data, test_support::tag_bytes(4, {title}, std::string(1024, '\0')) + audio);
}

TEST(Id3TagSite, TagsThisEditorDoesNotWriteAreRefused) {
    struct Row {
        std::string name;
        std::string data;
        MediaFileType type;
        std::string expected;
    };
    // Each row is refused while loading, before there is a site that could be written. The rows
    // pass true as the last argument, so a stream without a usable tag is an error and not a place
    // for a new one.
    const std::vector<Row> rows = {
        {"a tag the reader found elsewhere", "junk" + tag_with_padding(0) + audio,
         MediaFileType::Mpeg, "Primary tag unavailable"},
        {"ID3v2.2", test_support::legacy_tag(2, 0, test_support::v22_frame("TT2", "\0T"s)) + audio,
         MediaFileType::Mpeg, "Unsupported ID3 version"},
        {"unsynchronisation", test_support::legacy_tag(4, 0x80, title) + audio, MediaFileType::Mpeg,
         "ID3 header flags are unsupported; original file was preserved"},
        {"a chunk without a tag at its start", wav("not a tag"), MediaFileType::Wav,
         "Primary tag unavailable"},
        {"no form", "RIFX" + wav(std::nullopt).substr(4), MediaFileType::Wav,
         "Primary tag unavailable"},
    };
    for (const Row& row : rows) {
        MemoryStream host{.data = row.data};
        const auto site = load_id3_tag_site(host.stream(true), row.type, true);
        ASSERT_FALSE(site) << row.name;
        EXPECT_EQ(site.error().message, row.expected) << row.name;
    }
}

TEST(Id3TagSite, AGrownChunkKeepsItsPadByteAndItsFormCountsIt) {
    const std::string tag = tag_with_padding(0);  // an odd size
    ASSERT_EQ(tag.size() % 2, 1u);
    MemoryStream host{.data = wav(tag) + "trailing"};
    const std::string more = frame("TPE1", "\x03" + std::string(100, 's'));
    ASSERT_TRUE(write(host, MediaFileType::Wav, title + other + more));
    // The old tag has 45 bytes and the new one 10 + 146 + 1025 = 1181. The difference of 1136 is
    // even, so the old pad byte still fits; the usual 1024 bytes of padding would make the chunk
    // even and the pad byte wrong.
    const std::string written =
        test_support::tag_bytes(4, {title, other, more}, std::string(1025, '\0'));
    EXPECT_EQ(written.size() % 2, 1u) << "an even difference keeps the pad byte";
    EXPECT_EQ(host.data, wav(written) + "trailing");
}

TEST(Id3TagSite, AFormWithoutATagGetsAChunkBehindItsLastOne) {
    for (const std::string& data : {"dd"s, "ddd"s}) {
        std::string file = wav(std::nullopt, data);
        // The form size still counts the byte removed here. The expected file below has it again,
        // because the new chunk must start at an even offset.
        if (data.size() % 2) file.pop_back();  // a missing pad byte
        MemoryStream host{.data = file};
        const auto site = load_id3_tag_site(host.stream(true), MediaFileType::Wav, false);
        ASSERT_TRUE(site) << site.error().message;
        ASSERT_TRUE(write_id3_tag_site(host.stream(true), *site, title));
        // One byte more than the preferred padding: the chunk needs no pad byte.
        const std::string tag = test_support::tag_bytes(4, {title}, std::string(1025, '\0'));
        std::string expected = wav(std::nullopt, data);
        expected += "ID3 " + le32(static_cast<std::uint32_t>(tag.size())) + tag;
        // The form size at offset 4 must take in the restored pad byte and the new chunk. For
        // "ddd" the file is 36 + 8 + 1050 = 1094 bytes long, so the field holds 1086.
        expected.replace(4, 4, le32(static_cast<std::uint32_t>(expected.size() - 8)));
        EXPECT_EQ(host.data, expected) << data;
    }
}

TEST(Id3TagSite, AiffSizesAreBigEndian) {
    // One byte of padding makes the tag 46 bytes, so its chunk starts out without a pad byte. The
    // new tag of 10 + 126 + 1024 = 1160 bytes is even too, and the usual padding needs no extra
    // byte.
    const std::string tag = tag_with_padding(1);
    const std::string chunks =
        "COMM" + be32(2) + "cc" + "ID3 " + be32(static_cast<std::uint32_t>(tag.size())) + tag;
    MemoryStream host{.data = "FORM" + be32(static_cast<std::uint32_t>(4 + chunks.size())) +
                              "AIFF" + chunks};
    const std::string more = frame("TPE1", "\x03" + std::string(100, 's'));
    ASSERT_TRUE(write(host, MediaFileType::Aiff, title + more));
    const std::string written = test_support::tag_bytes(4, {title, more}, std::string(1024, '\0'));
    const std::string expected_chunks = "COMM" + be32(2) + "cc" + "ID3 " +
                                        be32(static_cast<std::uint32_t>(written.size())) + written;
    EXPECT_EQ(host.data, "FORM" + be32(static_cast<std::uint32_t>(4 + expected_chunks.size())) +
                             "AIFF" + expected_chunks);
}

}  // namespace
}  // namespace kelu::media

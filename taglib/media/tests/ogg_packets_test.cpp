// The Ogg streams the adapter pages without TagLib's format classes: valid
// exactly when TagLib's class is, after the same stream calls, over the
// fixtures of each kind, each also cut short, with a byte of its headers
// changed, and taken for another kind.
#include "ogg_packets.hpp"

#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/vorbisfile.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kelu/test_support/memory_stream.hpp"
#include "kelu/test_support/temp_tree.hpp"
#include "media_stream.hpp"

namespace kelu::media {
namespace {

// The reference reader. The false leaves audio properties unread, so their stream calls stay out
// of the comparison; any type but Opus and Speex is read as Vorbis.
std::unique_ptr<TagLib::File> taglib_class(TagLib::IOStream* io, MediaFileType type) {
    switch (type) {
        case MediaFileType::Opus:
            return std::make_unique<TagLib::Ogg::Opus::File>(io, false);
        case MediaFileType::Speex:
            return std::make_unique<TagLib::Ogg::Speex::File>(io, false);
        default:
            return std::make_unique<TagLib::Ogg::Vorbis::File>(io, false);
    }
}

struct Reading {
    bool valid = false;
    std::vector<test::StreamCall> calls;
};

// A template because the two makers return different pointer types; each must convert to a pointer
// to TagLib::File.
template <class Make>
Reading read_with(const std::string& bytes, Make make) {
    test::MemoryStream host{.data = bytes};
    const media_io::CallerStream stream = host.stream(false);
    MediaStream io(stream);
    const std::unique_ptr<TagLib::File> file = make(&io);
    // Braces evaluate in order, so calls made by isValid are in the log, while those of the file's
    // destruction are not.
    return {file->isValid(), host.calls};
}

TEST(OggPackets, ValidWhereTagLibsClassIsAfterTheSameCalls) {
    const std::string fixtures = std::string(KELU_SOURCE_DIR) + "/taglib/media/tests/fixtures/";
    const std::vector<std::pair<std::string, MediaFileType>> kinds = {
        {"tone.ogg", MediaFileType::Vorbis},
        {"tone.opus", MediaFileType::Opus},
        {"tone.spx", MediaFileType::Speex},
    };
    std::size_t valid = 0;
    for (const auto& kind : kinds) {
        const std::string& name = kind.first;
        const std::string bytes = test_support::TempTree::read(fixtures + name);
        // Without its fixture a kind would compare little but empty streams, so the test stops
        // here.
        ASSERT_FALSE(bytes.empty()) << name;
        std::vector<std::string> streams = {bytes};
        for (std::size_t cut = 0; cut < bytes.size(); cut += 23)
            streams.push_back(bytes.substr(0, cut));
        // Flipping one bit in each of the first 200 bytes spoils one header field at a time: the O
        // of a capture pattern, 4F, becomes 6F, an o.
        for (std::size_t at = 0; at < std::min<std::size_t>(bytes.size(), 200); ++at) {
            std::string changed = bytes;
            changed[at] = static_cast<char>(changed[at] ^ 0x20);
            streams.push_back(changed);
        }
        for (const std::string& stream : streams) {
            // The stream's own kind is among the three, so both matching and mismatched readings
            // are compared.
            for (const auto& [other, type] : kinds) {
                const Reading theirs = read_with(
                    stream, [type](TagLib::IOStream* io) { return taglib_class(io, type); });
                const Reading ours = read_with(stream, [type](TagLib::IOStream* io) {
                    return std::make_unique<OggPackets>(io, type);
                });
                EXPECT_EQ(ours.valid, theirs.valid)
                    << name << " as " << other << ", " << stream.size() << " bytes";
                // The logs must agree in order and length, not just in the outcome.
                EXPECT_EQ(ours.calls, theirs.calls) << name << " as " << other;
                valid += ours.valid ? 1 : 0;
            }
        }
    }
    // The three whole fixtures, each read as its own kind, give only three, so some cut or changed
    // stream must be valid too. Two readers that rejected everything would otherwise agree.
    EXPECT_GT(valid, 3u);
}

}  // namespace
}  // namespace kelu::media

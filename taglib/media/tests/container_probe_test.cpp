// The container signatures and our own content probe, one row per fact.
#include "container_probe.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelu/test_support/memory_stream.hpp"

namespace kelu::media {
namespace {

using test::MemoryStream;
using namespace std::string_literals;

std::string probe(const std::string& bytes,
                  std::optional<std::int64_t> host_length = std::nullopt) {
    MemoryStream host{.data = bytes};
    const auto length = host_length ? static_cast<std::uint64_t>(*host_length) : bytes.size();
    const auto type = probe_media_file_type(host.stream(false), length);
    return type ? std::string(media_file_type_name(*type)) : type.error().message;
}

// An ID3v2 header announcing `size` bytes after it (syncsafe), then the bytes.
std::string id3(std::uint32_t size, char version = 4, char flags = 0) {
    std::string tag = "ID3";
    tag += {version, 0, flags};
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(static_cast<char>((size >> shift) & 0x7F));
    return tag + std::string(size, '\0');
}

std::string ogg(std::string_view packet) {
    std::string page = "OggS";
    page += std::string(22, '\0');
    page += '\x01';                            // one segment
    page += static_cast<char>(packet.size());  // of the packet's length
    return page + std::string(packet) + std::string(20, '\0');
}

const std::string mpeg_frame = "\xFF\xFB\x90\x00"s + std::string(60, '\0');
const std::string adts_frame =
    std::string("\xFF\xF1\x50\x80\x02\x1F\xFC", 7) + std::string(20, '\0');

TEST(ContainerProbe, FindsEachTypeByItsMagicBytes) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"fLaC" + std::string(40, '\0'), "Flac"},
        {ogg("OpusHead"), "Opus"},
        {ogg("\x01vorbis"), "Vorbis"},
        {ogg("Speex   "), "Speex"},
        {ogg("\x7F"
             "FLAC"),
         "Unrecognized audio file format"},
        {"RIFF\x10\0\0\0WAVEfmt "s, "Wav"},
        {"RIFF\x10\0\0\0AVI LIST"s, "Unrecognized audio file format"},
        {"FORM\0\0\0\x10"
         "AIFFCOMM"s,
         "Aiff"},
        {"FORM\0\0\0\x10"
         "AIFCCOMM"s,
         "Aiff"},
        {"MAC \x96\x0F" + std::string(40, '\0'), "Ape"},
        {"MPCK" + std::string(40, '\0'), "Mpc"},
        {"MP+\x07" + std::string(40, '\0'), "Mpc"},
        {"wvpk" + std::string(40, '\0'), "WavPack"},
        {"\0\0\0\x20"
         "ftypM4A "s +
             std::string(40, '\0'),
         "Mp4"},
        {mpeg_frame, "Mpeg"},
        {adts_frame, "Aac"},
        {"", "Unrecognized audio file format"},
        {"plain text, not audio", "Unrecognized audio file format"},
    };
    for (const auto& [bytes, expected] : rows) EXPECT_EQ(probe(bytes), expected) << bytes;
}

TEST(ContainerProbe, SkipsALeadingTagAndAtMost1024JunkBytes) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {id3(100) + "fLaC" + std::string(40, '\0'), "Flac"},
        {id3(3000) + mpeg_frame, "Mpeg"},
        {id3(100, 3) + adts_frame, "Aac"},
        {id3(100, 2) + mpeg_frame, "Mpeg"},
        // The footer counts: a magic inside it is not looked at.
        {id3(1100, 4, 0x10) + "fLaC" + std::string(6, '\0') + "wvpk" + std::string(40, '\0'),
         "WavPack"},
        {std::string(1024, 'j') + "fLaC" + std::string(40, '\0'), "Flac"},
        {std::string(1025, 'j') + "fLaC" + std::string(40, '\0'), "Unrecognized audio file format"},
        {id3(50) + std::string(1024, 'j') + mpeg_frame, "Mpeg"},
        {id3(50) + std::string(1025, 'j') + mpeg_frame, "Unrecognized audio file format"},
        // A tag that runs past the end leaves nothing to look at.
        {id3(200).substr(0, 10) + mpeg_frame, "Unrecognized audio file format"},
        // A header the legacy rules refuse is junk like any other.
        {"ID3\x05\0\0\0\0\0\0"s + mpeg_frame, "Mpeg"},
    };
    for (const auto& [bytes, expected] : rows) EXPECT_EQ(probe(bytes), expected) << bytes.size();
}

TEST(ContainerProbe, FrameSyncsComeOnlyWhenNoMagicStandsInTheWindow) {
    EXPECT_EQ(
        probe(mpeg_frame.substr(0, 4) + std::string(200, 'j') + "fLaC" + std::string(40, '\0')),
        "Flac");
    EXPECT_EQ(
        probe(adts_frame.substr(0, 7) + std::string(200, 'j') + "MAC " + std::string(40, '\0')),
        "Ape");
    // Headers that only look like frames: a reserved version, a bad bit rate
    // or sample rate, a reserved ADTS frequency or a too-short ADTS frame.
    for (const std::string& bad :
         {"\xFF\xEB\x90\x00"s, "\xFF\xFB\xF0\x00"s, "\xFF\xFB\x0C\x00"s,
          "\xFF\xF1\x74\x80\x02\x1F\xFC"s, "\xFF\xF1\x50\x80\x00\x00\xFC"s}) {
        EXPECT_EQ(probe(bad + std::string(20, '\0')), "Unrecognized audio file format") << bad;
    }
}

TEST(ContainerProbe, ReadsNothingAtOrBeyondTheHostsLength) {
    MemoryStream host{.data = id3(2000) + mpeg_frame};
    EXPECT_EQ(probe_media_file_type(host.stream(false), 100).error().message,
              "Unrecognized audio file format");
    // One window at offset 0, capped at the length; the tag's end lies beyond it.
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[1].length_or_whence, 100);
}

TEST(ContainerProbe, StreamFailuresGiveTheirText) {
    for (std::uint64_t k = 1; k <= 4; ++k) {
        MemoryStream host{.data = id3(100) + mpeg_frame, .fail_call = k};
        const auto type = probe_media_file_type(host.stream(false), host.data.size());
        ASSERT_FALSE(type) << k;
        EXPECT_EQ(type.error().message, "Caller stream operation failed or was cancelled") << k;
    }
}

TEST(ContainerSignature, NamesTheContainersByTheirFirst16Bytes) {
    const auto of = [](std::string_view text) {
        std::array<std::uint8_t, signature_bytes> head{};
        std::copy(text.begin(), text.end(), head.begin());
        return recognise_signature(head);
    };
    const std::string asf("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
    EXPECT_EQ(of(asf), SignatureContainer::Asf);
    EXPECT_EQ(of(asf.substr(0, 15)), std::nullopt);
    EXPECT_EQ(of("FRM8\0\0\0\0\0\0\0\0DSD "s), SignatureContainer::Dsdiff);
    EXPECT_EQ(of("FRM8\0\0\0\0\0\0\0\0DST "s), std::nullopt);
    EXPECT_EQ(of("FRM8caffDSD tBaK"), std::nullopt);
    EXPECT_EQ(of("caff"), SignatureContainer::Caf);
    EXPECT_EQ(of("DSD "), SignatureContainer::Dsf);
    EXPECT_EQ(of("tBaK"), SignatureContainer::Tak);
    EXPECT_EQ(of("fLaC"), std::nullopt);
}

}  // namespace
}  // namespace kelu::media

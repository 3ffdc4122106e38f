// Our own content probe, one row per fact.
#include "container_probe.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelu/test_support/byte_strings.hpp"
#include "leading_tags.hpp"
#include "probe_test_bytes.hpp"

namespace kelu::media {
namespace {

using namespace probe_test;
using test::MemoryStream;
using namespace std::string_literals;

std::string ogg(std::string_view packet) {
    std::string page = "OggS";
    page += std::string(22, '\0');
    page += '\x01';                            // one segment
    page += static_cast<char>(packet.size());  // of the packet's length
    return page + std::string(packet) + std::string(20, '\0');
}

// The magic bytes of APE, Musepack and WavPack with the header
// each opens, as their encoders write them.
const std::string monkeys_audio = "MAC \x96\x0F\0\0\x34\0\0\0\x18\0\0\0"s + std::string(40, '\0');
const std::string old_monkeys_audio = "MAC \x82\x0F\xD0\x07"s + std::string(40, '\0');
const std::string musepack = "MPCKSH\x0D\xA4"s + std::string(40, '\0');
const std::string old_musepack = "MP+\x17"s + std::string(40, '\0');
const std::string wavpack = "wvpk\xAA\x22\0\0\x10\x04"s + std::string(40, '\0');

// An MP4 box: its 32-bit size, its type and its payload.
std::string box(std::string_view type, std::string_view payload = "") {
    return test_support::be32(static_cast<std::uint32_t>(8 + payload.size())) + std::string(type) +
           std::string(payload);
}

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
        {monkeys_audio, "Ape"},
        {old_monkeys_audio, "Ape"},
        {musepack, "Mpc"},
        {old_musepack, "Mpc"},
        {wavpack, "WavPack"},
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

TEST(ContainerProbe, MagicBytesWithoutTheHeaderTheyOpenAreJunk) {
    // Each with bytes its header cannot have, then a stream of MPEG audio:
    // the frames decide, and without them nothing does.
    const std::vector<std::string> look_alikes = {
        "MAC \x96\x0F\0\0\x33\0\0\0\x18\0\0\0"s,    // a descriptor too short
        "MAC \x96\x0F\0\0\x34\0\x01\0\x18\0\0\0"s,  // one over 64 KiB
        "MAC \x82\x0F\xD1\x07\0\0\0\0\0\0\0\0"s,    // no compression level
        "MPCKsh\x0D\xA4"s,
        "MPCK\xFF\xFB",
        "MP+\x06"s,
        "wvpk\x17\0\0\0\x10\x04"s,  // a block shorter than its header
        "wvpk\xAA\x22\0\0\x11\x04"s,
        "wvpk\xAA\x22\0\0\x01\x04"s,
    };
    for (const std::string& bytes : look_alikes) {
        EXPECT_EQ(probe(id3(40) + bytes + mpeg_frame), "Mpeg") << bytes;
        EXPECT_EQ(probe(bytes + std::string(40, '\0')), "Unrecognized audio file format") << bytes;
    }
}

TEST(ContainerProbe, SkipsALeadingTagAndAtMost1024JunkBytes) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {id3(100) + "fLaC" + std::string(40, '\0'), "Flac"},
        {id3(3000) + mpeg_frame, "Mpeg"},
        {id3(100, 3) + adts_frame, "Aac"},
        {id3(100, 2) + mpeg_frame, "Mpeg"},
        // The footer counts: a magic inside it is not looked at.
        {id3(1100, 4, 0x10) + "fLaC" + std::string(6, '\0') + wavpack, "WavPack"},
        {std::string(1024, 'j') + mpeg_frame, "Mpeg"},
        {std::string(1025, 'j') + mpeg_frame, "Unrecognized audio file format"},
        {std::string(1024, '\0') + adts_frame, "Aac"},
        {id3(50) + std::string(1024, 'j') + mpeg_frame, "Mpeg"},
        {id3(50) + std::string(1025, 'j') + mpeg_frame, "Unrecognized audio file format"},
        // A tag that runs past the end leaves nothing to look at.
        {id3(200).substr(0, 10) + mpeg_frame, "Unrecognized audio file format"},
        // A header the legacy rules refuse is junk like any other.
        {"ID3\x05\0\0\0\0\0\0"s + mpeg_frame, "Mpeg"},
    };
    for (const auto& [bytes, expected] : rows) EXPECT_EQ(probe(bytes), expected) << bytes.size();
}

TEST(ContainerProbe, NoMagicCountsPastWhereTheAudioBegins) {
    // Past a byte of junk, or of a leading tag, a format's magic bytes are
    // what some container's payload holds: only frames are looked for there.
    const std::vector<std::string> magics = {"fLaC" + std::string(40, '\0'),
                                             ogg("OpusHead"),
                                             "RIFF\x10\0\0\0WAVEfmt "s,
                                             "FORM\0\0\0\x10"
                                             "AIFFCOMM"s,
                                             monkeys_audio,
                                             musepack,
                                             wavpack,
                                             "\0\0\0\x20"
                                             "ftypM4A "s +
                                                 std::string(40, '\0')};
    for (const std::string& magic : magics) {
        for (const std::string& before : {"j"s, std::string(600, '\0'), id3(30) + "j"}) {
            EXPECT_EQ(probe(before + magic), "Unrecognized audio file format") << magic;
            EXPECT_EQ(probe(before + magic + mpeg_frame), "Mpeg") << magic;
        }
    }
    // A frame and the header that confirms it before the magic.
    EXPECT_EQ(
        probe(mpeg_frame.substr(0, 421) + std::string(200, 'j') + "fLaC" + std::string(40, '\0')),
        "Mpeg");
    EXPECT_EQ(probe(adts_frame + std::string(200, 'j') + monkeys_audio), "Aac");
}

TEST(ContainerProbe, AFrameSyncCountsOnlyWhenTheNextFrameConfirmsIt) {
    const std::string lone_mpeg = mpeg_frame.substr(0, 417);
    const std::string lone_adts = adts_frame.substr(0, 16);
    const std::vector<std::pair<std::string, std::string>> rows = {
        // A header look-alike in a file no signature names is no MPEG stream.
        {lone_mpeg, "Unrecognized audio file format"},
        {lone_adts, "Unrecognized audio file format"},
        {"RF64\xFF\xFF\xFF\xFFWAVEds64"s + lone_mpeg + std::string(500, '\x11'),
         "Unrecognized audio file format"},
        {id3(100) + lone_mpeg, "Unrecognized audio file format"},
        // Look-alikes in the junk are passed over on the way to the stream.
        {lone_mpeg.substr(0, 4) + "junk" + lone_adts.substr(0, 7) + mpeg_frame, "Mpeg"},
        {std::string(1024 - 417, 'j') + lone_mpeg + '\0' + mpeg_frame,
         "Unrecognized audio file format"},
        // The longest frame a header can announce, at the last junk
        // position, still finds the header after it.
        {std::string(1024, 'j') + "\xFF\xF1\x50\x83\xFF\xFF\xFC"s + std::string(8184, '\0') +
             "\xFF\xF1\x50\x83\xFF\xFF\xFC"s,
         "Aac"},
    };
    for (const auto& [bytes, expected] : rows) EXPECT_EQ(probe(bytes), expected) << bytes.size();
}

TEST(ContainerProbe, AFileThatBeginsWithAnotherContainersSignatureIsNoFormatOfOurs) {
    // What such a container's header or payload may hold: a codec's magic
    // bytes, or frames of MPEG audio or ADTS.
    const std::vector<std::string> payloads = {"fLaC" + std::string(40, '\0'), ogg("OpusHead"),
                                               "wvpk" + std::string(40, '\0'), mpeg_frame,
                                               adts_frame};
    // Matroska, RF64, BW64, Wave64, AU, OptimFROG, RIFF forms other than
    // WAVE, big-endian RIFF, an IFF form other than AIFF, a DSDIFF form
    // other than DSD, Ogg FLAC.
    const std::vector<std::string> signatures = {
        "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01"s,
        "RF64\xFF\xFF\xFF\xFFWAVEds64"s,
        "BW64\xFF\xFF\xFF\xFFWAVEds64"s,
        "riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00"s + std::string(8, '\0'),
        ".snd\0\0\0\x18"s,
        "OFR \x0F\0\0\0"s,
        "RIFF\x10\0\0\0AVI LIST"s,
        "RIFF\x10\0\0\0RMIDdata"s,
        "RIFX\0\0\0\x10WAVEfmt "s,
        "FORM\0\0\0\x10"
        "8SVXVHDR"s,
        "FRM8\0\0\0\0\0\0\0\x10"
        "DST "s,
        ogg("\x7F"
            "FLAC"),
    };
    for (const std::string& signature : signatures) {
        for (const std::string& payload : payloads) {
            EXPECT_EQ(probe(signature + payload), "Unrecognized audio file format") << signature;
            EXPECT_EQ(probe(id3(30) + signature + payload), "Unrecognized audio file format")
                << signature;
        }
    }
    // A signature anywhere but at the start is junk like any other.
    EXPECT_EQ(probe("RF6" + mpeg_frame), "Mpeg");
    EXPECT_EQ(probe(std::string(10, 'j') + "OFR " + mpeg_frame), "Mpeg");
    // Bytes of a container of ours behind a leading tag are that container.
    EXPECT_EQ(probe(id3(30) + "RIFF\x10\0\0\0WAVEfmt "s + mpeg_frame), "Wav");
}

TEST(ContainerProbe, WhatBeginsAContainerOfTheDispatchBehindTagsIsNoJunk) {
    // The first bytes of the formats the dispatch tells at offset 0, of any
    // form, behind one leading tag or several.
    const std::vector<std::string> heads = {
        "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"s,
        "caff\0\x01\0\0desc"s,
        "DSD \x1C\0\0\0"s,
        "FRM8\0\0\0\0\0\0\0\x10"
        "DSD "s,
        "FRM8\0\0\0\0\0\0\0\x10"
        "DST "s,
        "tBaK\0\x19\0\0"s,
    };
    for (const std::string& payload : {mpeg_frame, adts_frame}) {
        for (const std::string& head : heads) {
            EXPECT_EQ(probe(id3(30) + head + payload), unrecognized) << head;
            EXPECT_EQ(probe(id3(30) + id3(20, 3) + head + payload), unrecognized) << head;
        }
    }
}

TEST(ContainerProbe, EveryLeadingTagIsPassedOverBeforeTheFormatBegins) {
    std::string many_tags;
    for (int i = 0; i < max_leading_id3_tags; ++i) many_tags += id3(10, i % 2 == 0 ? 4 : 3);
    const std::vector<std::pair<std::string, std::string>> rows = {
        {id3(40) + id3(50) + "fLaC" + std::string(40, '\0'), "Flac"},
        {id3(40, 3) + id3(50, 2) + id3(60) + "RIFF\x10\0\0\0WAVEfmt "s, "Wav"},
        {id3(40) + id3(1100, 4, 0x10) + "3DI" + std::string(7, '\0') + ogg("OpusHead"), "Opus"},
        {id3(40) + id3(50) + wavpack, "WavPack"},
        // The frames count from after the last tag, however long it is.
        {id3(40) + id3(4096) + mpeg_frame, "Mpeg"},
        {id3(40) + id3(4096) + std::string(1024, 'j') + adts_frame, "Aac"},
        {id3(40) + id3(50) + std::string(1025, 'j') + mpeg_frame, std::string(unrecognized)},
        // A header the legacy rules refuse ends the tags: it is junk.
        {id3(40) + "ID3\x05\0\0\0\0\0\0"s + mpeg_frame, "Mpeg"},
        {id3(40) + id3(50) + "ID3\x05\0\0\0\0\0\0"s + "fLaC" + std::string(40, '\0'),
         std::string(unrecognized)},
        // Behind tags no QuickTime box list is read, and a container is one.
        {id3(40) + id3(50) + box("moov", box("mvhd", std::string(100, '\0'))),
         std::string(unrecognized)},
        {id3(40) + id3(50) + "\0\0\x01\xBA\x21\0\x01\0\x01\xC3\x33\x67\0\0\x01\xBB"s + mpeg_frame,
         std::string(unrecognized)},
        // A tag past the end leaves nothing to look at.
        {id3(40) + id3(200).substr(0, 10) + mpeg_frame, std::string(unrecognized)},
        {many_tags + mpeg_frame, "Mpeg"},
        {id3(10) + many_tags + mpeg_frame, std::string(leading_tag_limit_text)},
    };
    for (const auto& [bytes, expected] : rows) EXPECT_EQ(probe(bytes), expected) << bytes.size();
}

TEST(ContainerProbe, AQuickTimeFileWithoutFtypIsMp4WhenItsBoxesReachAMoov) {
    const std::string moov = box("moov", box("mvhd", std::string(100, '\0')));
    const std::string large_mdat = box("mdat", std::string(20000, '\x11'));
    const std::string wide_mdat =
        test_support::be32(1) + "mdat" + test_support::be64(24) + std::string(8, '\x11');
    std::string many_free;
    for (int i = 0; i < 16; ++i) many_free += box("free");
    const std::vector<std::pair<std::string, std::string>> rows = {
        {box("free", "isom") + box("free") + box("mdat", "audio") + moov, "Mp4"},
        {box("wide") + box("mdat", "audio") + moov, "Mp4"},
        {box("skip") + moov, "Mp4"},
        {moov + box("mdat", "audio"), "Mp4"},
        {large_mdat + moov, "Mp4"},
        {wide_mdat + moov, "Mp4"},
        // No moov among the first boxes, or none at all.
        {many_free + moov, "Unrecognized audio file format"},
        {box("free") + box("mdat", "audio"), "Unrecognized audio file format"},
        {box("mdat", "audio") + test_support::be32(0) + "moov", "Mp4"},
        {box("mdat", "audio") + test_support::be32(4) + "moov", "Unrecognized audio file format"},
        // A size past the end, or a first box of another kind.
        {test_support::be32(200) + "free" + moov, "Unrecognized audio file format"},
        {box("ftyq", "M4A ") + moov, "Unrecognized audio file format"},
        {box("uuid", std::string(16, '\0')) + moov, "Unrecognized audio file format"},
        {id3(20) + box("free") + moov, "Unrecognized audio file format"},
    };
    for (const auto& [bytes, expected] : rows) EXPECT_EQ(probe(bytes), expected) << bytes;
}

TEST(ContainerProbe, AQuickTimeFileWhoseBoxesMissTheMoovIsNoOtherFormat) {
    // Magic bytes or confirmed frame headers within the first 1,024 bytes of
    // its media data; the moov is cut short by three bytes, past the last
    // of sixteen boxes, or missing.
    const std::string moov = box("moov", box("mvhd", std::string(100, '\0')));
    const std::string cut_moov = moov.substr(0, moov.size() - 3);
    std::string many_free;
    for (int i = 0; i < 16; ++i) many_free += box("free");
    for (const std::string& media :
         {"MPCK"s, "MP+"s, "MAC "s, "wvpk"s, "fLaC"s, ogg("\x01vorbis"), mpeg_frame, adts_frame}) {
        const std::vector<std::string> files = {
            box("wide") + box("free") + box("mdat", "audio" + media) + cut_moov,
            box("mdat", media) + cut_moov,
            box("free", media) + box("mdat", "audio"),
            many_free + box("mdat", media) + moov,
            test_support::be32(4000) + "mdat" + media,
        };
        for (const std::string& file : files)
            EXPECT_EQ(probe(file), "Unrecognized audio file format") << file;
        EXPECT_EQ(probe(box("wide") + box("mdat", media) + moov), "Mp4");
    }
    // A format's magic at the start whose size field spells a box name.
    EXPECT_EQ(probe("RIFFfreeWAVEfmt " + std::string(40, '\0')), "Wav");
    EXPECT_EQ(probe("FORMmdatAIFFCOMM" + std::string(40, '\0')), "Aiff");
}

TEST(ContainerProbe, ATopLevelBoxOfTheQuickTimeFamilyBeginsAContainerWhereverTheAudioBegins) {
    // Each with MPEG frames after it, at the start (where a moov begins an
    // MP4 file) and behind a tag; with a size past the end (or short of its
    // own header) it is junk behind a tag, where no box list is read.
    const std::size_t rest = mpeg_frame.size();
    for (const std::string type :
         {"free", "wide", "skip", "mdat", "moov", "pnot", "uuid", "pdin", "meta", "styp", "sidx",
          "ssix", "prft", "emsg", "moof", "mfra", "imda"}) {
        EXPECT_EQ(probe(box(type, std::string(16, '\0')) + mpeg_frame),
                  type == "moov" ? "Mp4" : unrecognized)
            << type;
        EXPECT_EQ(probe(id3(30) + box(type, std::string(16, '\0')) + mpeg_frame), unrecognized)
            << type;
        const auto past_end = static_cast<std::uint32_t>(8 + rest + 1);
        EXPECT_EQ(probe(id3(30) + test_support::be32(past_end) + type + mpeg_frame), "Mpeg")
            << type;
        EXPECT_EQ(probe(id3(30) + test_support::be32(7) + type + mpeg_frame), "Mpeg") << type;
    }
    // A media segment, and a fragmented file cut where a fragment begins.
    const std::string fragment =
        box("moof", box("mfhd", std::string(8, '\0'))) + box("mdat", mpeg_frame);
    const std::string segment =
        box("styp", "msdh\0\0\0\0msdhmsix"s) + box("sidx", std::string(44, '\0')) + fragment;
    const std::string large_moof = test_support::be32(1) + "moof" + test_support::be64(16 + rest);
    const std::vector<std::pair<std::string, std::string>> rows = {
        {segment, std::string(unrecognized)},
        {fragment, std::string(unrecognized)},
        {id3(30) + id3(20) + segment, std::string(unrecognized)},
        // A box up to the end, or of a 64-bit size.
        {id3(30) + test_support::be32(0) + "moof" + mpeg_frame, std::string(unrecognized)},
        {id3(30) + large_moof + mpeg_frame, std::string(unrecognized)},
        {id3(30) + test_support::be32(1) + "moof" + test_support::be64(17 + rest) + mpeg_frame,
         "Mpeg"},
        // A type of no box of the family.
        {box("moog", std::string(16, '\0')) + mpeg_frame, "Mpeg"},
        {id3(30) + box("styq", std::string(16, '\0')) + mpeg_frame, "Mpeg"},
    };
    for (const auto& [bytes, expected] : rows) EXPECT_EQ(probe(bytes), expected) << bytes;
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
    // Each file takes four calls: two windows, or a window and a box header
    // or a DAUD packet's header beyond it.
    const std::string moov = box("moov", box("mvhd", std::string(100, '\0')));
    const std::string daud = "\x30\x00\x80\x10"s + std::string(0x3000, '\x11') + "\0\x0C\x80\x10"s +
                             std::string(12, '\0');
    for (const std::string& file :
         {id3(100) + mpeg_frame, box("mdat", std::string(20000, '\x11')) + moov, daud}) {
        for (std::uint64_t k = 1; k <= 4; ++k) {
            MemoryStream host{.data = file, .fail_call = k};
            const auto type = probe_media_file_type(host.stream(false), host.data.size());
            ASSERT_FALSE(type) << k;
            EXPECT_EQ(type.error().message, "Caller stream operation failed or was cancelled") << k;
        }
    }
}

}  // namespace
}  // namespace kelu::media

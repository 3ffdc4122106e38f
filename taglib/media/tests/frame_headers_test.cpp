// Frame headers as the probe reads them, one row per fact: the frame lengths
// of each MPEG version and layer and of ADTS, and the headers that are none.
#include "frame_headers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace kelu::media {
namespace {

using namespace std::string_literals;

TEST(FrameHeaders, GiveTheLengthOfTheFrameTheyOpen) {
    const std::vector<std::tuple<std::string, std::string, MediaFileType, std::size_t>> rows = {
        {"MPEG-1 layer III, 128 kbit/s, 44.1 kHz", "\xFF\xFB\x90\x00"s, MediaFileType::Mpeg, 417},
        {"the same with its padding byte", "\xFF\xFB\x92\x00"s, MediaFileType::Mpeg, 418},
        {"MPEG-1 layer III, 128 kbit/s, 48 kHz", "\xFF\xFB\x94\x00"s, MediaFileType::Mpeg, 384},
        {"MPEG-1 layer II, 256 kbit/s, 48 kHz", "\xFF\xFD\xC4\x00"s, MediaFileType::Mpeg, 768},
        {"MPEG-1 layer I, 384 kbit/s, 48 kHz", "\xFF\xFF\xC4\x00"s, MediaFileType::Mpeg, 384},
        {"MPEG-2 layer II, 160 kbit/s, 16 kHz", "\xFF\xF5\xE8\x00"s, MediaFileType::Mpeg, 1440},
        {"MPEG-2 layer III, 64 kbit/s, 22.05 kHz", "\xFF\xF3\x80\x00"s, MediaFileType::Mpeg, 208},
        {"MPEG-2.5 layer III, 32 kbit/s, 8 kHz", "\xFF\xE3\x48\xC4"s, MediaFileType::Mpeg, 288},
        {"ADTS without a checksum", "\xFF\xF1\x50\x80\x02\x1F\xFC"s, MediaFileType::Aac, 16},
        {"ADTS of 389 bytes", "\xFF\xF1\x6C\x40\x30\xBF\xFC"s, MediaFileType::Aac, 389},
    };
    for (const auto& [name, bytes, type, length] : rows) {
        const auto header = read_frame_header(bytes);
        // The header is dereferenced below, so a row without one ends the test here; a wrong type
        // or length is only noted and the next row still runs.
        ASSERT_TRUE(header) << name;
        EXPECT_EQ(header->type, type) << name;
        EXPECT_EQ(header->length, length) << name;
    }
}

TEST(FrameHeaders, RefuseWhatOnlyLooksLikeOne) {
    // Two ADTS rows sit one byte under their header: 00 C0 gives a length of 6 against 7 bytes,
    // and 01 00 gives 8 against the 9 bytes of a header with the checksum that FF F0 announces. FF
    // E1 has only the 11 sync bits of MPEG-2.5, while ADTS needs 12.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"no sync", "\xFF\x7B\x90\x00"s},
        {"a reserved MPEG version", "\xFF\xEB\x90\x00"s},
        {"the free bit rate", "\xFF\xFB\x00\x00"s},
        {"the bad bit rate", "\xFF\xFB\xF0\x00"s},
        {"a reserved sample rate", "\xFF\xFB\x0C\x00"s},
        {"the reserved emphasis", "\xFF\xFB\x90\x02"s},
        {"layer bits 0 without the 12-bit sync", "\xFF\xE1\x50\x80\x02\x1F\xFC"s},
        {"a reserved ADTS sample rate", "\xFF\xF1\x74\x80\x02\x1F\xFC"s},
        {"an ADTS frame shorter than its header", "\xFF\xF1\x50\x80\x00\xC0\xFC"s},
        {"an ADTS frame shorter than its header and checksum", "\xFF\xF0\x50\x80\x01\x00\xFC"s},
        {"an ADTS header cut short", "\xFF\xF1\x50\x80\x02\x1F"s},
        {"an MPEG header cut short", "\xFF\xFB\x90"s},
    };
    for (const auto& [name, bytes] : rows) EXPECT_FALSE(read_frame_header(bytes)) << name;
}

TEST(FrameHeaders, AreConfirmedOnlyByTheNextHeaderOfTheSameStream) {
    // Four header bytes and 413 of body make the 417 bytes that FB 90 00 announces, so whatever is
    // appended lies exactly where the next header must start.
    const std::string frame = "\xFF\xFB\x90\x00"s + std::string(413, '\0');
    const std::string other_rate = "\xFF\xFB\xA0\x00"s;         // 160 kbit/s: a VBR stream
    const std::string other_sample_rate = "\xFF\xFB\x94\x00"s;  // 48 kHz
    const std::string adts = "\xFF\xF1\x50\x80\x02\x1F\xFC"s + std::string(9, '\0');
    // MPEG-1 layer I, whose header FF FF begins every run of FF filler.
    const std::string layer_one = "\xFF\xFF\xC4\x00"s + std::string(380, '\xFF');
    const std::vector<std::tuple<std::string, std::string, bool>> rows = {
        {"a lone header", frame, false},
        {"two frames", frame + frame, true},
        {"a bit rate that changes", frame + other_rate, true},
        {"a sample rate that changes", frame + other_sample_rate, false},
        {"a byte between the frames", frame + '\0' + frame, false},
        {"two ADTS frames", adts + adts, true},
        {"two layer I frames", layer_one + layer_one, false},
        {"three layer I frames", layer_one + layer_one + layer_one.substr(0, 4), true},
        {"an ADTS frame, then an MPEG header", adts + frame, false},
        {"an ADTS frame, then other channels",
         adts + std::string("\xFF\xF1\x50\x40\x02\x1F\xFC", 7), false},
    };
    for (const auto& [name, bytes, confirmed] : rows) {
        EXPECT_EQ(confirmed_frame_header(bytes, 0).has_value(), confirmed) << name;
    }
}

}  // namespace
}  // namespace kelu::media

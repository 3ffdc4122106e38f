// MPEG's multiplexes and video streams as the content probe tells them, by
// their headers' fields and the start code after them, one row per fact.
#include "mpeg_multiplex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelu/test_support/byte_strings.hpp"
#include "probe_test_bytes.hpp"

namespace kelu::media {
namespace {

using namespace probe_test;
using namespace std::string_literals;

// The headers as ffmpeg's muxers and encoders write them.
const std::string mpeg1_pack = "\0\0\x01\xBA\x21\0\x01\0\x01\xC3\x33\x67"s;
const std::string mpeg2_pack = "\0\0\x01\xBA\x44\0\x04\0\x04\x01\x86\x66\xCF\xFA\xFF\xFF"s;
const std::string system_header = "\0\0\x01\xBB\0\x09\xC3\x33\x67\x04\x20\xFF\xC0\xC0\x20"s;
const std::string sequence_header = "\0\0\x01\xB3\x04\0\x30\x23\xFF\xFF\xE0\x18"s;
const std::string visual_object_sequence = "\0\0\x01\xB0\x01"s;
const std::string next_start_code = "\0\0\x01\xB5"s;
// The fields of a packet header: MPEG-2's with a PTS; MPEG-1's stuffing,
// buffer size, PTS and DTS.
const std::string mpeg2_fields = "\x81\x80\x05\x21\0\x01\0\x01"s;
const std::string mpeg1_fields = "\xFF\xFF\x60\x10\x31\0\x01\0\x01\x11\0\x01\0\x01"s;

// A packet of the stream `code`: its length, then the fields and payload.
std::string packet(char code, const std::string& fields, const std::string& payload) {
    const auto length = static_cast<std::uint16_t>(fields.size() + payload.size());
    return "\0\0\x01"s + code + test_support::be16(length) + fields + payload;
}

// Transport packets of `stride` bytes whose sync byte stands at `first`, as
// many as `count`.
std::string transport_packets(std::size_t first, std::size_t stride, std::size_t count = 8) {
    std::string packets(count * stride, '\x11');
    for (std::size_t at = first; at < packets.size(); at += stride) packets[at] = '\x47';
    return packets;
}

TEST(MpegMultiplex, AStreamThatBeginsWithOneIsNoMpegAudio) {
    // Each with MPEG frames in its packets or after its header.
    std::string matrices = sequence_header;
    matrices[11] = '\x1A';  // an intra matrix follows
    matrices += std::string(63, '\x10') + '\x10';
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"an MPEG-1 pack header", mpeg1_pack + system_header + packet('\xC0', "\x0F", mpeg_frame)},
        {"an MPEG-2 pack header and its stuffing", mpeg2_pack + next_start_code + mpeg_frame},
        {"a system header", system_header + next_start_code + mpeg_frame},
        {"an MPEG-2 packet", packet('\xC0', mpeg2_fields, mpeg_frame) + mpeg2_pack},
        {"an MPEG-1 packet", packet('\xC0', mpeg1_fields, mpeg_frame) + mpeg1_pack},
        {"a padding packet", packet('\xBE', std::string(20, '\xFF'), "") + mpeg1_pack + mpeg_frame},
        {"a video packet of unbounded length",
         "\0\0\x01\xE0\0\0"s + mpeg2_fields + sequence_header + mpeg_frame},
        {"a packet that ends the stream", packet('\xC0', mpeg2_fields, mpeg_frame)},
        {"a packet longer than the probe's window",
         packet('\xC0', mpeg2_fields, test_support::mpeg_frames(30)) + mpeg1_pack},
        {"a video sequence header", sequence_header + next_start_code + mpeg_frame},
        {"a sequence header and its matrix", matrices + next_start_code + mpeg_frame},
        {"an MPEG-4 visual object sequence", visual_object_sequence + next_start_code + mpeg_frame},
        {"transport packets of 188 bytes", transport_packets(0, 188) + mpeg_frame},
        {"transport packets of 192 bytes", transport_packets(4, 192) + mpeg_frame},
        {"as many as a short stream holds", transport_packets(0, 188, 2)},
    };
    for (const auto& [name, bytes] : rows) {
        EXPECT_EQ(probe(bytes), unrecognized) << name;
        EXPECT_EQ(probe(id3(30) + id3(20) + bytes), unrecognized) << name;
    }
}

TEST(MpegMultiplex, WhatOnlyBeginsLikeOneIsJunk) {
    // A capture of MPEG audio cut inside a frame's main data: a packet of a
    // stream FD whose PTS is named as none is.
    const std::string cut = "\0\0\x01\xFD\xF9\xAB\xB1\xCA\xB0\xC9\xA2\x23\x10\x19\x19\x80"s;
    std::string cleared_marker = mpeg1_pack;
    cleared_marker[8] = '\0';
    std::string stuffing = mpeg2_pack;
    stuffing[15] = '\x11';
    std::string no_width = sequence_header;
    no_width[4] = no_width[5] = '\0';
    std::string frame_rate = sequence_header;
    frame_rate[7] = '\x29';
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"a cut capture", cut},
        {"a pack header with a marker bit clear", cleared_marker + next_start_code},
        {"an MPEG-2 pack header whose stuffing is no FF", stuffing + next_start_code},
        {"a pack header that no start code follows", mpeg1_pack},
        {"a system header of a length no entries fill",
         "\0\0\x01\xBB\0\x0A"s + system_header.substr(6) + '\xC0'},
        {"a packet with a DTS and no PTS",
         packet('\xC0', "\x81\x40\x05\x11\0\x01\0\x01"s, "") + mpeg1_pack},
        {"a packet whose header data miss a field",
         packet('\xC0', "\x81\x80\x04\x21\0\x01\0"s, "") + mpeg1_pack},
        {"a packet whose header is longer than it",
         packet('\xC0', "\x81\x80\x05\x21\0\x01\0"s, "")},
        {"an audio packet of unbounded length",
         "\0\0\x01\xC0\0\0"s + mpeg2_fields + sequence_header},
        {"a sequence header without a width", no_width + next_start_code},
        {"a sequence header of a frame rate code past 8", frame_rate + next_start_code},
        {"a picture's start code", "\0\0\x01\0\0\x01\xA4"s},
        {"fewer transport packets than the bytes hold", transport_packets(0, 188, 5)},
    };
    for (const auto& [name, junk] : rows) {
        EXPECT_EQ(probe(junk + mpeg_frame), "Mpeg") << name;
        EXPECT_EQ(probe(id3(30) + junk + mpeg_frame), "Mpeg") << name;
    }
}

TEST(MpegMultiplex, AStartCodePastTheProbesWindowIsReadFromTheStream) {
    // A window, then the three bytes where the packet ends: four calls.
    const std::string file =
        packet('\xC0', mpeg2_fields, test_support::mpeg_frames(30)) + mpeg1_pack;
    for (std::uint64_t k = 1; k <= 5; ++k) {
        test::MemoryStream host{.data = file, .fail_call = k};
        const auto type = probe_media_file_type(host.stream(false), file.size());
        ASSERT_FALSE(type) << k;
        EXPECT_EQ(type.error().message,
                  k <= 4 ? "Caller stream operation failed or was cancelled" : unrecognized)
            << k;
    }
}

}  // namespace
}  // namespace kelu::media

// The headers of other programs' containers and archives that the content
// probe takes for no format of ours: one row per rule, the header refused
// and its nearest look-alike junk.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/test_support/byte_strings.hpp"
#include "probe_test_bytes.hpp"

namespace kelu::media {
namespace {

using namespace probe_test;
using namespace std::string_literals;

// A tar header of one file, its checksum as tar writes it (six octal digits,
// a NUL, a space), plus `checksum_error`.
std::string tar_header(int checksum_error = 0) {
    std::string header(512, '\0');
    const auto put = [&](std::size_t at, std::string_view text) {
        header.replace(at, text.size(), text);
    };
    put(0, "song.mp3");
    put(100, "0000644");
    put(124, "00000001504");
    put(156, "0");
    put(257, "ustar  ");
    put(148, "        ");
    int sum = 0;
    for (const char c : header) sum += static_cast<unsigned char>(c);
    std::array<char, 8> field{};
    std::snprintf(field.data(), field.size(), "%06o", sum + checksum_error);
    field[7] = ' ';
    put(148, std::string_view(field.data(), field.size()));
    return header;
}

// A binary cpio header (little-endian) of a file of `size` bytes named
// `name`, which ends in its NUL.
std::string binary_cpio(std::uint32_t size, const std::string& name = "song.mp3"s + '\0') {
    using test_support::le16;
    std::string header = "\xC7\x71"s + le16(0) + le16(1) + le16(0100644) + le16(0) + le16(0) +
                         le16(1) + le16(0) + le16(0) + le16(0) +
                         le16(static_cast<std::uint16_t>(name.size())) + le16(size >> 16) +
                         le16(size & 0xFFFF) + name;
    return header.size() % 2 != 0 ? header + '\0' : header;
}

// A MATLAB 4 matrix header, real, of `type` (whose machine gives the byte
// order), `rows` by `columns`, named `name` (its NUL added).
std::string mat4_matrix(std::uint32_t type, std::uint32_t rows, std::uint32_t columns,
                        const std::string& name) {
    const bool big_endian = type >= 1000;
    const auto field = [&](std::uint32_t value) {
        return big_endian ? test_support::be32(value) : test_support::le32(value);
    };
    return field(type) + field(rows) + field(columns) + field(0) +
           field(static_cast<std::uint32_t>(name.size() + 1)) + name + '\0';
}

// sox's MATLAB 4 file before samples of `sample_bytes` bytes (in 16-bit
// words, little-endian): the sample rate, 8,000 as a double, then the
// samples' header.
std::string sox_mat4(std::size_t sample_bytes) {
    return mat4_matrix(0, 1, 1, "samplerate") + "\0\0\0\0\0\x40\xBF\x40"s +
           mat4_matrix(30, 1, static_cast<std::uint32_t>(sample_bytes / 2), "wavedata");
}

// An HTK header of `samples` 16-bit samples of the parameter kind `kind`,
// 8,000 a second.
std::string htk(std::size_t samples, bool big_endian, std::uint16_t kind = 0) {
    using namespace test_support;
    const auto count = static_cast<std::uint32_t>(samples);
    return big_endian ? be32(count) + be32(1250) + be16(2) + be16(kind)
                      : le32(count) + le32(1250) + le16(2) + le16(kind);
}

// A Grandstream ring tone's header as sox writes it, named `name`: its size
// in 16-bit words, checksum, version, time, name and u-law's code.
std::string ring_tone(std::string_view name) {
    return "\0\0\x01\xA7\xE9\xE6\x01\0\0\0\x07\xEA\x0C\x12\x08\x06"s + std::string(name) +
           std::string(10, '\0');
}

// A header of another program's container, and the nearest bytes to it
// that are none.
struct HeaderAndLookAlike {
    std::string name;
    std::string header;
    std::string look_alike;
};

TEST(ContainerSignatures, AFileThatBeginsWithTheHeaderOfAnotherProgramsContainerIsNoFormatOfOurs) {
    // Each then MPEG frames, as its payload or stored members may hold them;
    // the sizes some of them give are of the stream as the test makes it.
    const std::size_t rest = mpeg_frame.size();
    const std::string asf_stream = "$H\xA0\x01\0\0\0\0\0\x0C\xA0\x01"s;
    const std::vector<HeaderAndLookAlike> rows = {
        {"a signature of four bytes at the start (FLV)", "FLV\x01\x04\0\0\0\x09\0\0\0\0"s,
         "FLV\x02"s},
        {"a longer one (Creative Voice)", "Creative Voice File\x1A\x1A\0\x0A\x01\x29\x11"s,
         "Creative Voice File\x1B"s},
        {"one of two parts (an ASF stream's header object behind its prefix)",
         asf_stream + "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"s,
         asf_stream + std::string(16, '\x11')},
        {"an archive's (a stored ZIP member)", "PK\x03\x04\x0A\0\0\0\0\0"s, "PK\x03\x05"s},
        {"a DV frame's header block", "\x1F\x07\x00\xBF\xF8\x78\x78\x78"s, "\x1F\x17\x00\xBF"s},
        {"a tar header and its checksum", tar_header(), tar_header(1)},
        {"a gzip header", "\x1F\x8B\x08\x08\0\0\0\0\0\x03song.mp3\0"s,
         "\x1F\x8B\x08\x28\0\0\0\0\0\x03song.mp3\0"s},
        {"a binary cpio header and its name", binary_cpio(static_cast<std::uint32_t>(rest)),
         binary_cpio(static_cast<std::uint32_t>(rest), "song.mp3x")},
        {"a binary cpio header of a file that the stream holds",
         binary_cpio(static_cast<std::uint32_t>(rest)),
         binary_cpio(static_cast<std::uint32_t>(rest + 1))},
        {"an LHA header of a stored member", "\x22\x1B-lh0-"s, "\x22\x1B-lhx-"s},
        {"an uncompressed SWF of the stream's length",
         "FWS\x0A"s + test_support::le32(static_cast<std::uint32_t>(8 + rest)),
         "FWS\x0A"s + test_support::le32(static_cast<std::uint32_t>(9 + rest))},
        {"a GXF packet", "\0\0\0\0\x01\xBC\0\0\x01\x64\0\0\0\0\xE1\xE2"s,
         "\0\0\0\0\x01\xBC\0\0\x01\x64\0\0\0\0\xE1\xE1"s},
        {"an RSO header whose data are the rest",
         "\x01\x00"s + test_support::be16(static_cast<std::uint16_t>(rest)) + "\x1F\x40\0\0"s,
         "\x01\x00"s + test_support::be16(static_cast<std::uint16_t>(rest - 1)) + "\x1F\x40\0\0"s},
        {"a skippable frame that the stream holds",
         "\x5E\x2A\x4D\x18"s + test_support::le32(static_cast<std::uint32_t>(rest)),
         "\x5E\x2A\x4D\x18"s + test_support::le32(static_cast<std::uint32_t>(rest + 1))},
        {"a little-endian Sun AU header (sox's)", "dns.\x18\0\0\0"s, "dns,\x18\0\0\0"s},
        {"a DEC AU header", ".sd\0\0\0\0\x18"s, ".sd\x01\0\0\0\x18"s},
        {"a little-endian DEC AU header (sox's)", "\0ds.\x18\0\0\0"s, "\0ds,\x18\0\0\0"s},
        {"a WIM header", "MSWIM\0\0\0\xD0\0\0\0"s, "MSWIM\0\0\x01\xD0\0\0\0"s},
        {"an lzop header", "\x89LZO\0\r\n\x1A\n\x10\x40"s, "\x89LZO\0\r\n\x1A\r\x10\x40"s},
        {"a PVF header of binary samples", "PVF1\n1 8000 16\n"s, "PVF2\n1 8000 16\n"s},
        {"a Grandstream ring tone's name after its header's fields", ring_tone("ring.bin"),
         ring_tone("ring.bim")},
        {"an HTK header of samples that fill the stream", htk(rest / 2, true),
         htk(rest / 2 + 1, true)},
        {"a little-endian HTK header of a parameter kind of HTK's", htk(rest / 2, false),
         htk(rest / 2, false, 12)},
        {"MATLAB 4 matrices, the last of which ends the stream (sox's)", sox_mat4(rest),
         sox_mat4(rest - 2)},
        {"a big-endian MATLAB 4 matrix of a precision of the six",
         mat4_matrix(1030, static_cast<std::uint32_t>(rest / 2), 1, "wavedata"),
         mat4_matrix(1060, static_cast<std::uint32_t>(rest / 2), 1, "wavedata")},
        {"a DAUD packet that ends the stream",
         test_support::be16(static_cast<std::uint16_t>(rest)) + "\x80\x10"s,
         test_support::be16(static_cast<std::uint16_t>(rest)) + "\x80\x11"s},
    };
    for (const auto& [name, header, look_alike] : rows) {
        EXPECT_EQ(probe(header + mpeg_frame), unrecognized) << name;
        EXPECT_EQ(probe(id3(30) + id3(20) + header + mpeg_frame), unrecognized) << name;
        EXPECT_EQ(probe(look_alike + mpeg_frame), "Mpeg") << name;
        EXPECT_EQ(probe(id3(30) + look_alike + mpeg_frame), "Mpeg") << name;
    }
}

TEST(ContainerSignatures, DaudPacketsAreToldByTheNextPacketsHeader) {
    // Packets of whole samples of six channels; the long one's next header
    // lies past the probe's window and is read from the stream.
    const std::string packet = "\x03\x42\x80\x10"s + mpeg_frame;
    const std::string long_packet =
        "\x30\x00\x80\x10"s + mpeg_frame + std::string(0x3000 - mpeg_frame.size(), '\x11');
    const std::string next = "\0\x0C\x80\x10"s + std::string(12, '\0');
    const std::vector<std::pair<std::string, std::string>> rows = {
        {packet + next, std::string(unrecognized)},
        {long_packet + next, std::string(unrecognized)},
        {id3(30) + long_packet + next, std::string(unrecognized)},
        // No marker where the packet ends, a size of part of a sample, a
        // packet past the end.
        {packet + "\0\x0C\x80\x11"s + std::string(12, '\0'), "Mpeg"},
        {long_packet + "\0\x0C\x80\x11"s + std::string(12, '\0'), "Mpeg"},
        {packet + "\0\x0D\x80\x10"s + std::string(13, '\0'), "Mpeg"},
        {"\x03\x3F\x80\x10"s + mpeg_frame + "\0\x0C\x80\x10"s + std::string(12, '\0'), "Mpeg"},
        {"\x03\x48\x80\x10"s + mpeg_frame, "Mpeg"},
    };
    for (const auto& [bytes, expected] : rows) EXPECT_EQ(probe(bytes), expected) << bytes.size();
}

}  // namespace
}  // namespace kelu::media

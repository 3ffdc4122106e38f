#include "container_signatures.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

#include "kelu/bytes.hpp"

namespace kelu::media {
namespace {

using namespace std::string_view_literals;

// Bytes at a fixed offset; a row is one or two of them.
struct SignaturePart {
    std::string_view bytes;
    std::size_t offset = 0;
};

struct SignatureRow {
    SignaturePart first;
    SignaturePart second = {};
};

constexpr std::string_view asf_header_guid =
    "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv;

// The comment above each group names its rows in order. The formats the
// dispatch tells by their first bytes are not here: their rows in the
// dispatch's table carry their own (signature_formats.hpp).
constexpr auto signature_rows = std::to_array<SignatureRow>({
    // The forms of families whose other forms the adapter reads, and what
    // those grew into: Matroska and WebM (EBML), RF64, BW64, Wave64, Sun AU
    // and DEC's, each in either byte order (sox writes the little-endian
    // ones), OptimFROG, RIFF forms other than WAVE (AVI, ...), big-endian
    // RIFF, IFF forms other than AIFF and AIFC, Ogg streams of other codecs.
    {{"\x1A\x45\xDF\xA3"}},
    {{"RF64"}},
    {{"BW64"}},
    {{"riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00"sv}},
    {{".snd"}},
    {{"dns."}},
    {{".sd\0"sv}},
    {{"\0ds."sv}},
    {{"OFR "}},
    {{"RIFF"}},
    {{"RIFX"}},
    {{"FORM"}},
    {{"OggS"}},
    // Containers of ffmpeg's muxers: FLV, SMAF, DV (the header block of a
    // 525- or 625-line frame), RoQ, NUT, RealMedia, Windows TV, an ASF stream
    // (its header object behind the stream's "$H"), SMJPEG, MXF (a partition
    // pack), FILM, AST, IEC 61937 bursts in either byte order, OpenMG (its tag
    // and its audio header).
    {{"FLV\x01"}},
    {{"MMMD"}},
    {{"\x1F\x07\x00\x3F"sv}},
    {{"\x1F\x07\x00\xBF"sv}},
    {{"\x84\x10\xFF\xFF\xFF\xFF"}},
    {{"nut/multimedia container"}},
    {{".RMF"}},
    {{"\xB7\xD8\x00\x20\x37\x49\xDA\x11\xA6\x4E\x00\x07\xE9\x5E\xAD\x8D"sv}},
    {{"$H"}, {asf_header_guid, 12}},
    {{"\0\x0ASMJPEG"sv}},
    {{"\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01\x01"}},
    {{"FILM"}},
    {{"STRM"}},
    {{"\x72\xF8\x1F\x4E"}},
    {{"\xF8\x72\x4E\x1F"}},
    {{"ea3\x03\x00"sv}},
    {{"EA3\x01\x00\x60"sv}},
    // Formats of ffmpeg and sox that keep samples as they are: Creative
    // Voice, IRCAM (four machines, each byte order), SoX's own (each byte
    // order), Audio Visual Research, NIST SPHERE, Samplevision, Sounder,
    // SoundTool, Ensoniq PARIS (each byte order), MATLAB 5, Psion, the A-law
    // sound file of Psion's Series 5, the Portable Voice Format (its binary
    // form), a Grandstream ring tone (its file name, after its size,
    // checksum, version and time; its A-law or u-law samples are what sox
    // was given when they were A-law or u-law too).
    {{"Creative Voice File\x1A"}},
    {{"\x64\xA3\x01\x00"sv}},
    {{"\x00\x01\xA3\x64"sv}},
    {{"\x64\xA3\x02\x00"sv}},
    {{"\x00\x02\xA3\x64"sv}},
    {{"\x64\xA3\x03\x00"sv}},
    {{"\x00\x03\xA3\x64"sv}},
    {{"\x64\xA3\x04\x00"sv}},
    {{"\x00\x04\xA3\x64"sv}},
    {{".SoX"}},
    {{"XoS."}},
    {{"2BIT"}},
    {{"NIST_1A\n"}},
    {{"SOUND SAMPLE DATA "}},
    {{"\0\0"sv}, {"\x0A\0\x04\0"sv, 4}},
    {{"SOUND\x1A"}},
    {{" paf"}},
    {{"fap "}},
    {{"MATLAB 5.0 MAT-file"}},
    {{"\x37\x00\x00\x10\x6D\x00\x00\x10\x7E\x00\x00\x10"sv}},
    {{"ALawSoundFile**"}},
    {{"PVF1\n"}},
    {{"ring.bin", 16}},
    // Archives and compressed streams whose members or blocks may be stored
    // as they are: ZIP (a local header, a split archive's marker, the end
    // record of an empty one), 7-Zip, RAR (versions 1.5 to 5), Cabinet, ar,
    // cpio in its three text forms, WIM, xz, Zstandard, LZ4 (frame and
    // legacy), lzop.
    {{"PK\x03\x04"}},
    {{"PK\x07\x08"}},
    {{"PK\x05\x06"}},
    {{"7z\xBC\xAF\x27\x1C"}},
    {{"Rar!\x1A\x07"}},
    {{"MSCF\0\0\0\0"sv}},
    {{"!<arch>\n"}},
    {{"070707"}},
    {{"070701"}},
    {{"070702"}},
    {{"MSWIM\0\0\0"sv}},
    {{"\xFD"
      "7zXZ\0"sv}},
    {{"\x28\xB5\x2F\xFD"}},
    {{"\x04\x22\x4D\x18"}},
    {{"\x02\x21\x4C\x18"}},
    {{"\x89LZO\0\r\n\x1A\n"sv}},
});

bool has_part(std::string_view bytes, const SignaturePart& part) {
    return part.offset <= bytes.size() && bytes.substr(part.offset).starts_with(part.bytes);
}

bool begins_signature_row(std::string_view bytes) {
    return std::ranges::any_of(signature_rows, [&](const SignatureRow& row) {
        return has_part(bytes, row.first) && has_part(bytes, row.second);
    });
}

// An unsigned integer of `width` bytes at `pos`, in the byte order given.
std::uint64_t read_in_order(std::string_view bytes, std::size_t pos, std::size_t width,
                            bool big_endian) {
    return big_endian ? read_be(bytes, pos, width) : read_le(bytes, pos, width);
}

// The headers whose magic is short or missing, each with the fields that pin
// it down.

// tar, of every form (v7, ustar, GNU, pax): a 512-byte header whose name is
// not empty and whose checksum field, six or seven octal digits (after
// spaces) ended by a NUL or a space, holds the sum of its bytes with the
// field itself counted as spaces (of unsigned bytes, or of signed ones as old
// tars summed them).
bool tar_header(std::string_view bytes, std::uint64_t) {
    constexpr std::size_t header_bytes = 512;
    constexpr std::size_t field = 148;
    constexpr std::size_t field_bytes = 8;
    if (bytes.size() < header_bytes || bytes[0] == '\0') return false;
    std::size_t pos = field;
    while (pos < field + field_bytes && bytes[pos] == ' ') ++pos;
    std::uint64_t stored = 0;
    std::size_t digits = 0;
    for (; pos < field + field_bytes && bytes[pos] >= '0' && bytes[pos] <= '7'; ++pos, ++digits)
        stored = stored * 8 + static_cast<std::uint64_t>(bytes[pos] - '0');
    constexpr std::size_t min_digits = 6;
    if (digits < min_digits ||
        (pos < field + field_bytes && bytes[pos] != '\0' && bytes[pos] != ' ')) {
        return false;
    }
    std::int64_t unsigned_sum = 0;
    std::int64_t signed_sum = 0;
    for (std::size_t i = 0; i < header_bytes; ++i) {
        const bool in_field = i >= field && i < field + field_bytes;
        unsigned_sum += in_field ? ' ' : byte_at(bytes, i);
        signed_sum += in_field ? ' ' : static_cast<signed char>(bytes[i]);
    }
    const auto sum = static_cast<std::int64_t>(stored);
    return sum == unsigned_sum || sum == signed_sum;
}

// gzip: its magic and deflate, flags of which the reserved three are clear,
// the extra flags deflate sets (none, best, fastest) and a known system.
bool gzip_header(std::string_view bytes, std::uint64_t) {
    if (bytes.size() < 10 || !bytes.starts_with("\x1F\x8B\x08")) return false;
    const std::uint8_t extra_flags = byte_at(bytes, 8);
    const std::uint8_t system = byte_at(bytes, 9);
    return (byte_at(bytes, 3) & 0xE0) == 0 &&
           (extra_flags == 0 || extra_flags == 2 || extra_flags == 4) &&
           (system <= 13 || system == 255);
}

// cpio's binary form, in either byte order: a file type its mode can have,
// a link count, a name of at least one byte ended by its NUL, and a file that
// fits in the stream after its header and name.
bool binary_cpio_header(std::string_view bytes, std::uint64_t length) {
    constexpr std::size_t header_bytes = 26;
    if (bytes.size() < header_bytes) return false;
    bool big_endian = false;
    if (bytes.starts_with("\x71\xC7")) {
        big_endian = true;
    } else if (!bytes.starts_with("\xC7\x71")) {
        return false;
    }
    const auto field = [&](std::size_t at) { return read_in_order(bytes, at, 2, big_endian); };
    constexpr std::array<std::uint32_t, 7> file_types = {0140000, 0120000, 0100000, 060000,
                                                         040000,  020000,  010000};
    const std::uint64_t mode = field(6);
    const std::uint64_t name_size = field(20);
    const std::uint64_t file_size = field(22) << 16 | field(24);
    if (std::ranges::find(file_types, mode & 0170000) == file_types.end() || field(12) == 0 ||
        name_size < 2 || bytes.size() < header_bytes + name_size) {
        return false;
    }
    const std::string_view name = bytes.substr(header_bytes, name_size);
    const std::uint64_t padded_name = name_size + name_size % 2;
    return name.back() == '\0' && name.find('\0') == name_size - 1 &&
           header_bytes + padded_name + file_size <= length;
}

// LHA and LZH: the header's method between dashes, of the LH or LZ families.
bool lha_header(std::string_view bytes, std::uint64_t) {
    if (bytes.size() < 7 || bytes.substr(2, 2) != "-l" || bytes[6] != '-') return false;
    const std::string_view methods = bytes[4] == 'h'   ? "01234567d"sv
                                     : bytes[4] == 'z' ? "s45"sv
                                                       : ""sv;
    return methods.find(bytes[5]) != std::string_view::npos;
}

// SWF, uncompressed (whose sound blocks hold MPEG frames as they are): its
// version, and the file's length, which the stream holds.
bool swf_header(std::string_view bytes, std::uint64_t length) {
    constexpr std::size_t header_bytes = 8;
    if (bytes.size() < header_bytes || !bytes.starts_with("FWS")) return false;
    const std::uint8_t version = byte_at(bytes, 3);
    const std::uint64_t file_length = read_le32(bytes, 4);
    return version >= 1 && version < 64 && file_length >= header_bytes && file_length <= length;
}

// GXF: a packet leader (four zero bytes and 01), a packet type of the
// format's five, and the packet trailer E1 E2.
bool gxf_packet(std::string_view bytes, std::uint64_t) {
    constexpr std::string_view types = "\xBC\xBF\xFB\xFC\xFD";
    return bytes.size() >= 16 && bytes.starts_with("\0\0\0\0\x01"sv) &&
           types.find(bytes[5]) != std::string_view::npos && bytes.substr(14, 2) == "\xE1\xE2";
}

// RSO: a codec of the two, a sample rate, the play mode 0 and the size of
// the data after the header, which 16 bits cap at 65,535.
bool rso_header(std::string_view bytes, std::uint64_t length) {
    constexpr std::size_t header_bytes = 8;
    constexpr std::uint64_t max_data_size = 0xFFFF;
    if (bytes.size() < header_bytes || length < header_bytes) return false;
    const std::uint64_t codec = read_be(bytes, 0, 2);
    const std::uint64_t data_size = read_be(bytes, 2, 2);
    const std::uint64_t data = length - header_bytes;
    return (codec == 0x0100 || codec == 0x0101) && read_be(bytes, 4, 2) != 0 &&
           read_be(bytes, 6, 2) == 0 && data_size == std::min(data, max_data_size);
}

// Skippable frames of Zstandard and LZ4: one of sixteen magic numbers and a
// frame size that fits in the stream.
bool skippable_frame(std::string_view bytes, std::uint64_t length) {
    constexpr std::size_t header_bytes = 8;
    return bytes.size() >= header_bytes && (byte_at(bytes, 0) & 0xF0) == 0x50 &&
           bytes.substr(1, 3) == "\x2A\x4D\x18" && header_bytes + read_le32(bytes, 4) <= length;
}

// HTK, in either byte order (big-endian as HTK writes it, little-endian as
// sox may): a sample count, a sample period and a sample size, none zero, a
// parameter kind whose base is one of HTK's twelve (the waveform, LPC, ...,
// PLP; any qualifiers), and samples that fill the stream after the 12-byte
// header.
bool htk_header(std::string_view bytes, std::uint64_t length) {
    constexpr std::size_t header_bytes = 12;
    constexpr std::uint64_t base_kind_mask = 0x3F;
    constexpr std::uint64_t last_base_kind = 11;
    if (bytes.size() < header_bytes || length < header_bytes) return false;
    return std::ranges::any_of(std::array{false, true}, [&](bool big_endian) {
        const std::uint64_t samples = read_in_order(bytes, 0, 4, big_endian);
        const std::uint64_t sample_size = read_in_order(bytes, 8, 2, big_endian);
        return samples != 0 && read_in_order(bytes, 4, 4, big_endian) != 0 && sample_size != 0 &&
               (read_in_order(bytes, 10, 2, big_endian) & base_kind_mask) <= last_base_kind &&
               samples * sample_size == length - header_bytes;
    });
}

// A MATLAB 4 matrix at `pos` of `bytes`, in the byte order given: the
// machine of its type one of IEEE's of that order (little-endian 0,
// big-endian 1), a precision of the six (double to 8-bit) and a full, text
// or sparse matrix; rows and columns, none zero; a real or complex flag; a
// name of one to 63 bytes ended by its only NUL. Where its data end, when
// the stream of `length` bytes holds them.
std::optional<std::uint64_t> mat4_matrix_end(std::string_view bytes, std::size_t pos,
                                             bool big_endian, std::uint64_t length) {
    constexpr std::size_t header_bytes = 20;
    constexpr std::uint64_t max_name_bytes = 64;
    constexpr std::array<std::uint64_t, 6> element_bytes = {8, 4, 4, 2, 2, 1};
    if (bytes.size() < pos + header_bytes) return std::nullopt;
    const auto field = [&](std::size_t at) {
        return read_in_order(bytes, pos + at, 4, big_endian);
    };
    const std::uint64_t machine = big_endian ? 1000 : 0;
    const std::uint64_t type = field(0) - machine;  // wraps past any type when below the machine's
    const std::uint64_t rows = field(4);
    const std::uint64_t columns = field(8);
    const std::uint64_t imaginary = field(12);
    const std::uint64_t name_bytes = field(16);
    if (type >= 100 || type / 10 >= element_bytes.size() || type % 10 > 2 || rows == 0 ||
        columns == 0 || imaginary > 1 || name_bytes < 2 || name_bytes > max_name_bytes ||
        bytes.size() < pos + header_bytes + name_bytes) {
        return std::nullopt;
    }
    const std::string_view name = bytes.substr(pos + header_bytes, name_bytes);
    const std::uint64_t value_bytes = element_bytes[type / 10] * (1 + imaginary);
    if (name.find('\0') != name_bytes - 1 || columns > length / rows ||
        rows * columns > length / value_bytes) {
        return std::nullopt;
    }
    return pos + header_bytes + name_bytes + rows * columns * value_bytes;
}

// MATLAB 4, in either byte order, which holds no magic: matrices, each right
// after the one before within `bytes`, the last of which ends the stream
// (sox writes two: the sample rate, then the samples).
bool mat4_header(std::string_view bytes, std::uint64_t length) {
    return std::ranges::any_of(std::array{false, true}, [&](bool big_endian) {
        std::size_t pos = 0;
        while (const auto end = mat4_matrix_end(bytes, pos, big_endian, length)) {
            if (*end >= length || *end >= bytes.size()) return *end == length;
            pos = static_cast<std::size_t>(*end);
        }
        return false;
    });
}

using HeaderRule = bool (*)(std::string_view bytes, std::uint64_t length);
constexpr auto header_rules =
    std::to_array<HeaderRule>({tar_header, gzip_header, binary_cpio_header, lha_header, swf_header,
                               gxf_packet, rso_header, skippable_frame, htk_header, mat4_header});

}  // namespace

bool begins_other_container(std::string_view bytes, std::uint64_t length) {
    return begins_signature_row(bytes) ||
           std::ranges::any_of(header_rules, [&](HeaderRule rule) { return rule(bytes, length); });
}

std::optional<std::uint64_t> daud_packet_end(std::string_view bytes, std::uint64_t length) {
    constexpr std::size_t header_bytes = 4;
    constexpr std::uint64_t channels = 6;
    constexpr std::uint64_t marker = 0x8010;
    if (bytes.size() < header_bytes || read_be(bytes, 2, 2) != marker) return std::nullopt;
    const std::uint64_t size = read_be(bytes, 0, 2);
    if (size == 0 || size % channels != 0 || header_bytes + size > length) return std::nullopt;
    return header_bytes + size;
}

}  // namespace kelu::media

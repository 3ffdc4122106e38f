#include "mpeg_multiplex.hpp"

#include <array>
#include <cstddef>

#include "kelu/bytes.hpp"

namespace kelu::media {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view start_code_prefix = "\0\0\x01"sv;

constexpr std::uint8_t sequence_code = 0xB3;
constexpr std::uint8_t visual_object_sequence_code = 0xB0;
constexpr std::uint8_t pack_code = 0xBA;
constexpr std::uint8_t system_header_code = 0xBB;
constexpr std::uint8_t first_stream_code = 0xBC;
constexpr std::uint8_t first_video_stream = 0xE0;
constexpr std::uint8_t last_video_stream = 0xEF;

// The bytes of a header, each read only where the header's bytes hold it:
// a header cut short says nothing.
class HeaderBytes {
public:
    explicit HeaderBytes(std::string_view bytes) : bytes_(bytes) {}

    bool has(std::size_t pos) const { return pos < bytes_.size(); }
    std::uint8_t at(std::size_t pos) const { return byte_at(bytes_, pos); }
    // Whether every bit of `mask` is set in the byte at `pos`.
    bool marked(std::size_t pos, std::uint8_t mask) const {
        return has(pos) && (at(pos) & mask) == mask;
    }
    std::uint32_t be16(std::size_t pos) const { return read_be16(bytes_, pos); }

private:
    std::string_view bytes_;
};

// MPEG-1: '0010', the clock reference in three parts and the multiplex rate
// (not zero), each part closed by a marker bit. Twelve bytes.
std::optional<std::uint64_t> mpeg1_pack_end(const HeaderBytes& b) {
    if (!b.has(11) || (b.at(4) & 0xF1) != 0x21 || !b.marked(6, 0x01) || !b.marked(8, 0x01) ||
        !b.marked(9, 0x80) || !b.marked(11, 0x01)) {
        return std::nullopt;
    }
    const std::uint32_t mux_rate =
        (b.at(9) & 0x7Fu) << 15 | std::uint32_t{b.at(10)} << 7 | b.at(11) >> 1;
    if (mux_rate == 0) return std::nullopt;
    return 12;
}

// MPEG-2: '01', the clock reference and its extension, the multiplex rate
// (not zero), their marker bits, then up to seven stuffing bytes of FF.
std::optional<std::uint64_t> mpeg2_pack_end(const HeaderBytes& b) {
    if (!b.has(13) || (b.at(4) & 0xC4) != 0x44 || !b.marked(6, 0x04) || !b.marked(8, 0x04) ||
        !b.marked(9, 0x01) || !b.marked(12, 0x03)) {
        return std::nullopt;
    }
    const std::uint32_t mux_rate =
        std::uint32_t{b.at(10)} << 14 | std::uint32_t{b.at(11)} << 6 | b.at(12) >> 2;
    const std::size_t stuffing = b.at(13) & 0x07u;
    if (mux_rate == 0 || !b.has(13 + stuffing)) return std::nullopt;
    for (std::size_t pos = 14; pos < 14 + stuffing; ++pos) {
        if (b.at(pos) != 0xFF) return std::nullopt;
    }
    return 14 + stuffing;
}

// Its length counts the fixed fields (six bytes, closed by the reserved
// bits, all 1) and an entry of three bytes a stream: a stream code, then
// '11'. Marker bits close the rate bound and stand before the video bound.
std::optional<std::uint64_t> system_header_end(const HeaderBytes& b) {
    if (!b.has(11)) return std::nullopt;
    const std::uint32_t length = b.be16(4);
    if (length < 6 || (length - 6) % 3 != 0 || !b.marked(6, 0x80) || !b.marked(8, 0x01) ||
        !b.marked(10, 0x20) || !b.marked(11, 0x7F)) {
        return std::nullopt;
    }
    for (std::size_t entry = 12; entry < 6 + length; entry += 3) {
        if (!b.has(entry + 1) || b.at(entry) < 0xB8 || !b.marked(entry + 1, 0xC0))
            return std::nullopt;
    }
    return 6 + length;
}

// A time stamp of five bytes: four bits that name it, then its 33 bits in
// three parts, each closed by a marker bit.
bool time_stamp(const HeaderBytes& b, std::size_t pos, unsigned prefix) {
    return b.has(pos + 4) && b.at(pos) >> 4 == prefix && b.marked(pos, 0x01) &&
           b.marked(pos + 2, 0x01) && b.marked(pos + 4, 0x01);
}

// The streams whose packets have no packet header fields after the length:
// the program stream map, padding, private stream 2, ECM, EMM, DSM-CC, type
// E and the directory.
bool stream_without_header_fields(std::uint8_t code) {
    return code == 0xBC || code == 0xBE || code == 0xBF || code == 0xF0 || code == 0xF1 ||
           code == 0xF2 || code == 0xF8 || code == 0xFF;
}

// MPEG-2: '10', the flags (never a DTS without a PTS), the length of the
// header data, which holds every field the flags name; the time stamps'
// prefixes and marker bits. The bytes of the packet header, or nothing.
std::optional<std::size_t> mpeg2_packet_header_bytes(const HeaderBytes& b) {
    if (!b.has(8)) return std::nullopt;
    const std::uint8_t flags = b.at(7);
    const unsigned stamps = flags >> 6;
    if (stamps == 1) return std::nullopt;
    std::size_t fields = stamps == 2 ? 5 : stamps == 3 ? 10 : 0;
    constexpr std::array<std::size_t, 6> flagged_bytes = {6, 3, 1, 1, 2, 1};  // ESCR to extension
    for (std::size_t bit = 0; bit < flagged_bytes.size(); ++bit) {
        if ((flags & (0x20 >> bit)) != 0) fields += flagged_bytes[bit];
    }
    const std::size_t data_length = b.at(8);
    if (fields > data_length) return std::nullopt;
    if (stamps >= 2 && !time_stamp(b, 9, stamps)) return std::nullopt;
    if (stamps == 3 && !time_stamp(b, 14, 1)) return std::nullopt;
    return 3 + data_length;
}

// MPEG-1: up to 16 stuffing bytes of FF, the buffer size ('01' and two
// bytes) or not, then a PTS ('0010'), a PTS and a DTS ('0011', '0001') or
// the byte 0F. The bytes of the packet header, or nothing.
std::optional<std::size_t> mpeg1_packet_header_bytes(const HeaderBytes& b) {
    constexpr std::size_t max_stuffing = 16;
    std::size_t pos = 6;
    while (b.has(pos) && b.at(pos) == 0xFF && pos < 6 + max_stuffing) ++pos;
    if (b.has(pos) && (b.at(pos) & 0xC0) == 0x40) pos += 2;
    if (!b.has(pos)) return std::nullopt;
    if (b.at(pos) == 0x0F) return pos + 1 - 6;
    if (time_stamp(b, pos, 2)) return pos + 5 - 6;
    if (time_stamp(b, pos, 3) && time_stamp(b, pos + 5, 1)) return pos + 10 - 6;
    return std::nullopt;
}

// A packet of the stream `code`: its length (the bytes after it), which holds
// its packet header where the stream has one. Video may give 0, unbounded:
// then its payload, after an MPEG-2 packet header, begins with a start code.
std::optional<std::uint64_t> packet_end(const HeaderBytes& b, std::uint8_t code) {
    if (!b.has(6)) return std::nullopt;
    const std::uint32_t length = b.be16(4);
    if (stream_without_header_fields(code)) {
        if (length == 0) return std::nullopt;
        return 6 + length;
    }
    const bool mpeg2 = (b.at(6) & 0xC0) == 0x80;
    const auto header = mpeg2 ? mpeg2_packet_header_bytes(b) : mpeg1_packet_header_bytes(b);
    if (!header) return std::nullopt;
    if (length == 0) {
        if (!mpeg2 || code < first_video_stream || code > last_video_stream) return std::nullopt;
        return 6 + *header;
    }
    if (*header > length) return std::nullopt;
    return 6 + length;
}

// Its sizes (not zero), aspect ratio code (1 to 14), frame rate code (1 to 8),
// bit rate (not zero) and the marker bit after it; then the quantiser
// matrices that its two flags say follow, of 64 bytes each.
std::optional<std::uint64_t> sequence_header_end(const HeaderBytes& b) {
    if (!b.has(11)) return std::nullopt;
    const std::uint32_t width = std::uint32_t{b.at(4)} << 4 | b.at(5) >> 4;
    const std::uint32_t height = (b.at(5) & 0x0Fu) << 8 | b.at(6);
    const unsigned aspect = b.at(7) >> 4;
    const unsigned frame_rate = b.at(7) & 0x0Fu;
    const std::uint32_t bit_rate =
        std::uint32_t{b.at(8)} << 10 | std::uint32_t{b.at(9)} << 2 | b.at(10) >> 6;
    if (width == 0 || height == 0 || aspect == 0 || aspect > 14 || frame_rate == 0 ||
        frame_rate > 8 || bit_rate == 0 || !b.marked(10, 0x20)) {
        return std::nullopt;
    }
    constexpr std::size_t matrix_bytes = 64;
    const bool intra = (b.at(11) & 0x02) != 0;
    // The second flag is the last bit of byte 11, or of the intra matrix.
    const std::size_t non_intra_flag = intra ? 11 + matrix_bytes : 11;
    if (!b.has(non_intra_flag)) return std::nullopt;
    const bool non_intra = (b.at(non_intra_flag) & 0x01) != 0;
    return 12 + matrix_bytes * ((intra ? 1 : 0) + (non_intra ? 1 : 0));
}

// MPEG-4: a profile and level (0 is reserved), then the next header.
std::optional<std::uint64_t> visual_object_sequence_end(const HeaderBytes& b) {
    if (!b.has(4) || b.at(4) == 0) return std::nullopt;
    return 5;
}

bool transport_packets(std::string_view bytes, std::size_t first, std::size_t stride) {
    constexpr char sync = 0x47;
    constexpr int checked_packets = 8;
    int synced = 0;
    for (std::size_t pos = first; synced < checked_packets && pos < bytes.size(); pos += stride) {
        if (bytes[pos] != sync) return false;
        ++synced;
    }
    return synced >= 2;
}

}  // namespace

bool begins_start_code(std::string_view bytes) {
    return bytes.starts_with(start_code_prefix);
}

std::optional<std::uint64_t> mpeg_header_end(std::string_view bytes) {
    const HeaderBytes b(bytes);
    if (!begins_start_code(bytes) || !b.has(4)) return std::nullopt;
    const std::uint8_t code = b.at(3);
    if (code == pack_code) return (b.at(4) & 0xC0) == 0x40 ? mpeg2_pack_end(b) : mpeg1_pack_end(b);
    if (code == system_header_code) return system_header_end(b);
    if (code >= first_stream_code) return packet_end(b, code);
    if (code == sequence_code) return sequence_header_end(b);
    if (code == visual_object_sequence_code) return visual_object_sequence_end(b);
    return std::nullopt;
}

bool begins_transport_packets(std::string_view bytes) {
    return transport_packets(bytes, 0, 188) || transport_packets(bytes, 4, 192);
}

}  // namespace kelu::media

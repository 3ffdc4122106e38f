#include "frame_headers.hpp"

#include <array>

#include "kelu/bytes.hpp"

namespace kelu::media {
namespace {

// Bit rates in kbit/s by bit-rate index 1 to 14 (0 is the free format, 15
// is bad; both are refused).
using BitRates = std::array<std::uint16_t, 14>;
constexpr BitRates mpeg1_layer1 = {32,  64,  96,  128, 160, 192, 224,
                                   256, 288, 320, 352, 384, 416, 448};
constexpr BitRates mpeg1_layer2 = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr BitRates mpeg1_layer3 = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr BitRates mpeg2_layer1 = {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256};
constexpr BitRates mpeg2_layer23 = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

constexpr std::array<std::uint32_t, 3> mpeg1_sample_rates = {44100, 48000, 32000};

// The bits of the first four header bytes that one stream keeps: for MPEG
// the sync, version, layer and sample rate (the bit rate, padding and modes
// may change from frame to frame); for ADTS all of the fixed header but its
// private bit and the copyright bits.
constexpr std::uint32_t mpeg_stream_mask = 0xFFFE0C00;
constexpr std::uint32_t adts_stream_mask = 0xFFFFFDC0;

std::uint32_t first_word(std::string_view bytes) {
    return static_cast<std::uint32_t>(byte_at(bytes, 0)) << 24 |
           static_cast<std::uint32_t>(byte_at(bytes, 1)) << 16 |
           static_cast<std::uint32_t>(byte_at(bytes, 2)) << 8 | byte_at(bytes, 3);
}

unsigned layer_bits_of(std::uint32_t word) {
    return (word >> 17) & 3;
}

// Layer bits 3, 2 and 1 are layers I, II and III; version bits 3 MPEG-1,
// 2 MPEG-2, 0 MPEG-2.5 (1 is reserved and refused before this).
const BitRates& bit_rates(unsigned version_bits, unsigned layer_bits) {
    if (version_bits == 3) {
        if (layer_bits == 3) return mpeg1_layer1;
        return layer_bits == 2 ? mpeg1_layer2 : mpeg1_layer3;
    }
    return layer_bits == 3 ? mpeg2_layer1 : mpeg2_layer23;
}

std::optional<FrameHeader> mpeg_header(std::string_view bytes) {
    const std::uint8_t b1 = byte_at(bytes, 1);
    const std::uint8_t b2 = byte_at(bytes, 2);
    const unsigned version_bits = (b1 >> 3) & 3;
    const unsigned layer_bits = (b1 >> 1) & 3;
    const unsigned rate_index = b2 >> 4;
    const unsigned sample_index = (b2 >> 2) & 3;
    const unsigned emphasis = byte_at(bytes, 3) & 3;
    constexpr unsigned reserved_emphasis = 2;
    if (version_bits == 1 || rate_index == 0 || rate_index == 15 || sample_index == 3 ||
        emphasis == reserved_emphasis) {
        return std::nullopt;
    }
    const std::uint32_t bit_rate = bit_rates(version_bits, layer_bits)[rate_index - 1] * 1000u;
    const unsigned halvings = version_bits == 3 ? 0 : version_bits == 2 ? 1 : 2;
    const std::uint32_t sample_rate = mpeg1_sample_rates[sample_index] >> halvings;
    const std::uint32_t padding = (b2 >> 1) & 1;
    std::uint32_t length = 0;
    if (layer_bits == 3) {
        length = (12 * bit_rate / sample_rate + padding) * 4;  // 384 samples in slots of 4 bytes
    } else {
        // 1,152 samples a frame, but 576 in layer III below MPEG-1.
        const std::uint32_t factor = layer_bits == 1 && version_bits != 3 ? 72 : 144;
        length = factor * bit_rate / sample_rate + padding;
    }
    return FrameHeader{MediaFileType::Mpeg, length, first_word(bytes) & mpeg_stream_mask};
}

std::optional<FrameHeader> adts_header(std::string_view bytes) {
    if (bytes.size() < max_frame_header_bytes) return std::nullopt;
    const bool checksum = (byte_at(bytes, 1) & 1) == 0;
    const unsigned frequency = (byte_at(bytes, 2) >> 2) & 0xF;
    const std::size_t length =
        (byte_at(bytes, 3) & 3u) << 11 | byte_at(bytes, 4) << 3 | byte_at(bytes, 5) >> 5;
    if (frequency > 12 || length < max_frame_header_bytes + (checksum ? 2 : 0)) return std::nullopt;
    return FrameHeader{MediaFileType::Aac, length, first_word(bytes) & adts_stream_mask};
}

}  // namespace

std::optional<FrameHeader> read_frame_header(std::string_view bytes) {
    if (bytes.size() < 4 || byte_at(bytes, 0) != 0xFF || (byte_at(bytes, 1) & 0xE0) != 0xE0) {
        return std::nullopt;
    }
    if (layer_bits_of(first_word(bytes)) != 0) return mpeg_header(bytes);
    // Layer bits 0 are ADTS when the sync runs on to twelve bits.
    if ((byte_at(bytes, 1) & 0xF0) != 0xF0) return std::nullopt;
    return adts_header(bytes);
}

namespace {

// The header that follows the frame `header` opens at `pos`, when the frame
// ends inside `bytes` and that header is of the same kind and stream bits.
std::optional<FrameHeader> next_frame_header(std::string_view bytes, std::size_t pos,
                                             const FrameHeader& header) {
    if (header.length > bytes.size() - pos) return std::nullopt;
    const auto next = read_frame_header(bytes.substr(pos + header.length));
    if (!next || next->type != header.type || next->stream_bits != header.stream_bits) {
        return std::nullopt;
    }
    return next;
}

}  // namespace

std::optional<FrameHeader> confirmed_frame_header(std::string_view bytes, std::size_t pos) {
    if (pos > bytes.size()) return std::nullopt;
    const auto header = read_frame_header(bytes.substr(pos));
    if (!header) return std::nullopt;
    const auto next = next_frame_header(bytes, pos, *header);
    if (!next) return std::nullopt;
    // FF FF, with which every run of FF filler begins, is the start of an
    // MPEG-1 layer I header, and filler of a fixed period (DV's) holds two of
    // them a frame apart: layer I needs a third header.
    if (header->type == MediaFileType::Mpeg && layer_bits_of(header->stream_bits) == 3 &&
        !next_frame_header(bytes, pos + header->length, *next)) {
        return std::nullopt;
    }
    return header;
}

}  // namespace kelu::media

#include "container_probe.hpp"

#include <algorithm>
#include <span>
#include <string>

#include "kelu/id3/legacy.hpp"

namespace kelu::media {
namespace {

// Bytes looked at beyond the last junk position: the largest need is an Ogg
// page header with a full segment table and the codec identifier after it.
constexpr std::size_t probe_lookahead_bytes = 512;
constexpr std::size_t probe_window_bytes = max_probe_junk_bytes + probe_lookahead_bytes;

constexpr std::array<std::uint8_t, signature_bytes> asf_header_id = {
    0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

bool has_at(std::string_view bytes, std::size_t pos, std::string_view magic) {
    return pos <= bytes.size() && bytes.substr(pos).starts_with(magic);
}

std::uint8_t byte_at(std::string_view bytes, std::size_t pos) {
    return static_cast<std::uint8_t>(bytes[pos]);
}

// The codec of an Ogg stream, named by the first packet of its first page.
std::optional<MediaFileType> ogg_type(std::string_view bytes, std::size_t pos) {
    if (!has_at(bytes, pos, "OggS") || bytes.size() < pos + 27) return std::nullopt;
    const std::size_t packet = pos + 27 + byte_at(bytes, pos + 26);
    if (has_at(bytes, packet, "OpusHead")) return MediaFileType::Opus;
    if (has_at(bytes, packet, "\x01vorbis")) return MediaFileType::Vorbis;
    if (has_at(bytes, packet, "Speex   ")) return MediaFileType::Speex;
    return std::nullopt;
}

std::optional<MediaFileType> magic_type(std::string_view bytes, std::size_t pos) {
    if (has_at(bytes, pos, "fLaC")) return MediaFileType::Flac;
    if (auto ogg = ogg_type(bytes, pos)) return ogg;
    if (has_at(bytes, pos, "RIFF") && has_at(bytes, pos + 8, "WAVE")) return MediaFileType::Wav;
    if (has_at(bytes, pos, "FORM") &&
        (has_at(bytes, pos + 8, "AIFF") || has_at(bytes, pos + 8, "AIFC"))) {
        return MediaFileType::Aiff;
    }
    if (has_at(bytes, pos, "MAC ")) return MediaFileType::Ape;
    if (has_at(bytes, pos, "MPCK") || has_at(bytes, pos, "MP+")) return MediaFileType::Mpc;
    if (has_at(bytes, pos, "wvpk")) return MediaFileType::WavPack;
    if (has_at(bytes, pos + 4, "ftyp")) return MediaFileType::Mp4;
    return std::nullopt;
}

// An MPEG audio frame header (layer I to III) or an ADTS header (layer bits 0).
std::optional<MediaFileType> frame_sync_type(std::string_view bytes, std::size_t pos) {
    if (bytes.size() < pos + 4 || byte_at(bytes, pos) != 0xFF ||
        (byte_at(bytes, pos + 1) & 0xE0) != 0xE0) {
        return std::nullopt;
    }
    const std::uint8_t b1 = byte_at(bytes, pos + 1);
    const std::uint8_t b2 = byte_at(bytes, pos + 2);
    const unsigned layer = (b1 >> 1) & 3;
    if (layer != 0) {
        const unsigned version = (b1 >> 3) & 3;
        const unsigned bitrate = b2 >> 4;
        const unsigned sample_rate = (b2 >> 2) & 3;
        if (version == 1 || bitrate == 0 || bitrate == 15 || sample_rate == 3) return std::nullopt;
        return MediaFileType::Mpeg;
    }
    if ((b1 & 0xF0) != 0xF0 || bytes.size() < pos + 7) return std::nullopt;
    const unsigned frequency = (b2 >> 2) & 0xF;
    const unsigned frame_length = (byte_at(bytes, pos + 3) & 3u) << 11 |
                                  byte_at(bytes, pos + 4) << 3 | byte_at(bytes, pos + 5) >> 5;
    if (frequency > 12 || frame_length < 7) return std::nullopt;
    return MediaFileType::Aac;
}

template <class Test>
std::optional<MediaFileType> first_match(std::string_view window, Test test) {
    const std::size_t last = std::min(max_probe_junk_bytes, window.size());
    for (std::size_t pos = 0; pos <= last && pos < window.size(); ++pos) {
        if (auto type = test(window, pos)) return type;
    }
    return std::nullopt;
}

// Up to `count` bytes from `offset`, no further than `length`.
Result<std::string> read_window(const CallerStream& stream, std::uint64_t offset, std::size_t count,
                                std::uint64_t length) {
    if (offset >= length) return std::string();
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(count, length - offset)),
                      '\0');
    KELU_TRY(caller_stream_seek(stream, SeekFromStart{offset}));
    KELU_TRY_ASSIGN(
        const std::size_t placed,
        caller_stream_read_up_to(
            stream, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size())));
    bytes.resize(placed);
    return bytes;
}

}  // namespace

std::optional<SignatureContainer> recognise_signature(
    const std::array<std::uint8_t, signature_bytes>& head) {
    if (head == asf_header_id) return SignatureContainer::Asf;
    const std::string_view bytes(reinterpret_cast<const char*>(head.data()), head.size());
    if (bytes.starts_with("FRM8")) {
        if (has_at(bytes, 12, "DSD ")) return SignatureContainer::Dsdiff;
        return std::nullopt;
    }
    if (bytes.starts_with("caff")) return SignatureContainer::Caf;
    if (bytes.starts_with("DSD ")) return SignatureContainer::Dsf;
    if (bytes.starts_with("tBaK")) return SignatureContainer::Tak;
    return std::nullopt;
}

Result<MediaFileType> probe_media_file_type(const CallerStream& stream, std::uint64_t length) {
    KELU_TRY_ASSIGN(std::string window, read_window(stream, 0, probe_window_bytes, length));
    const auto tag_size = id3::parse_legacy_header(window);
    if (tag_size && *tag_size > 0) {
        KELU_TRY_ASSIGN(window, read_window(stream, *tag_size, probe_window_bytes, length));
    }
    if (auto type = first_match(window, magic_type)) return *type;
    if (auto type = first_match(window, frame_sync_type)) return *type;
    return fail(std::string(unknown_audio_format_text));
}

}  // namespace kelu::media

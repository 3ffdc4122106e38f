#include "container_probe.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>

#include "frame_headers.hpp"
#include "header_window.hpp"
#include "kelu/bytes.hpp"
#include "kelu/id3/legacy.hpp"
#include "signature_formats.hpp"

namespace kelu::media {
namespace {

using namespace std::string_view_literals;

// Bytes looked at beyond the last junk position: the largest need is the
// longest frame a frame header can announce and the header that confirms it
// (an Ogg page header with a full segment table and the codec identifier
// after it needs less).
constexpr std::size_t probe_lookahead_bytes = max_frame_bytes + max_frame_header_bytes;
constexpr std::size_t probe_window_bytes = max_probe_junk_bytes + probe_lookahead_bytes;

bool has_at(std::string_view bytes, std::size_t pos, std::string_view magic) {
    return pos <= bytes.size() && bytes.substr(pos).starts_with(magic);
}

std::uint8_t byte_at(std::string_view bytes, std::size_t pos) {
    return static_cast<std::uint8_t>(bytes[pos]);
}

// The codec of an Ogg stream, named by the first packet of its first page.
std::optional<MediaFileType> ogg_type(std::string_view bytes) {
    if (!bytes.starts_with("OggS") || bytes.size() < 27) return std::nullopt;
    const std::size_t packet = 27 + byte_at(bytes, 26);
    if (has_at(bytes, packet, "OpusHead")) return MediaFileType::Opus;
    if (has_at(bytes, packet, "\x01vorbis")) return MediaFileType::Vorbis;
    if (has_at(bytes, packet, "Speex   ")) return MediaFileType::Speex;
    return std::nullopt;
}

// TagLib reads an APE, Musepack or WavPack file's tag without looking at its
// audio, so four magic bytes alone would make a file of another kind that
// begins with them one of these, and its edit would append an APEv2 tag that
// no reader of the real kind looks at. Each counts only with the header that
// its magic opens.

// APE: the file version, then from version 3.98 on the sizes of
// a descriptor and a header (52 and 24 bytes so far, room left for them to
// grow up to 64 KiB), before it a compression level of 1000 to 5000 in
// steps of 1000.
bool monkeys_audio_header(std::string_view bytes) {
    constexpr std::size_t descriptor_end = 16;
    constexpr std::uint32_t max_descriptor_part = 65536;
    if (!bytes.starts_with("MAC ") || bytes.size() < descriptor_end) return false;
    const std::uint64_t version = read_le(bytes, 4, 2);
    if (version < 3980) {
        const std::uint64_t level = read_le(bytes, 6, 2);
        return level >= 1000 && level <= 5000 && level % 1000 == 0;
    }
    const std::uint64_t descriptor = read_le(bytes, 8, 4);
    const std::uint64_t header = read_le(bytes, 12, 4);
    return descriptor >= 52 && descriptor <= max_descriptor_part && header >= 24 &&
           header <= max_descriptor_part;
}

// Musepack: a stream of version 8 goes on with a packet, whose key is two
// capital letters ("SH" first); one of version 7 has that number in the low
// half of the byte after "MP+".
bool musepack_header(std::string_view bytes) {
    const auto capital = [&](std::size_t pos) {
        return pos < bytes.size() && bytes[pos] >= 'A' && bytes[pos] <= 'Z';
    };
    if (bytes.starts_with("MPCK")) return capital(4) && capital(5);
    return bytes.starts_with("MP+") && bytes.size() > 3 && (byte_at(bytes, 3) & 0x0F) == 7;
}

// WavPack: a block header, whose size counts at least the rest of the
// header, and a stream version of 4.02 to 4.16.
bool wavpack_header(std::string_view bytes) {
    if (!bytes.starts_with("wvpk") || bytes.size() < 10) return false;
    const std::uint64_t version = read_le(bytes, 8, 2);
    return read_le(bytes, 4, 4) >= 24 && version >= 0x402 && version <= 0x410;
}

// The format whose magic bytes begin `bytes`.
std::optional<MediaFileType> magic_type(std::string_view bytes) {
    if (bytes.starts_with("fLaC")) return MediaFileType::Flac;
    if (auto ogg = ogg_type(bytes)) return ogg;
    if (bytes.starts_with("RIFF") && has_at(bytes, 8, "WAVE")) return MediaFileType::Wav;
    if (bytes.starts_with("FORM") && (has_at(bytes, 8, "AIFF") || has_at(bytes, 8, "AIFC"))) {
        return MediaFileType::Aiff;
    }
    if (monkeys_audio_header(bytes)) return MediaFileType::Ape;
    if (musepack_header(bytes)) return MediaFileType::Mpc;
    if (wavpack_header(bytes)) return MediaFileType::WavPack;
    if (has_at(bytes, 4, "ftyp")) return MediaFileType::Mp4;
    return std::nullopt;
}

// The first bytes of containers the adapter does not read, or of forms it
// does not read within a family whose other forms it does (those pass the
// magic test first). A file that begins with one is that container whatever
// its payload holds: a Matroska header carries a FLAC stream's "fLaC", an
// RF64 or AVI file the MPEG frames of its audio, and an editor that took the
// file for what it found there would write a tag into the container's
// middle or before its own signature. In order: Matroska and WebM (EBML);
// RF64 and BW64; Wave64; Sun/NeXT audio; OptimFROG; RIFF forms other than
// WAVE (AVI, ...) and big-endian RIFF; IFF forms other than AIFF and AIFC;
// Ogg streams of codecs other than Opus, Vorbis and Speex. The formats the
// dispatch tells by their first bytes name their own (DSDIFF's "FRM8" of any
// form among them).
constexpr auto other_container_signatures = std::to_array<std::string_view>({
    "\x1A\x45\xDF\xA3",
    "RF64",
    "BW64",
    "riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00"sv,
    ".snd",
    "OFR ",
    "RIFF",
    "RIFX",
    "FORM",
    "OggS",
});

// Whether the transport packets of `stride` bytes, the first at `first`,
// begin with their sync byte: the first three, or two where the bytes hold
// no more.
bool transport_packets(std::string_view bytes, std::size_t first, std::size_t stride) {
    constexpr char sync = 0x47;
    constexpr int checked_packets = 3;
    int synced = 0;
    for (std::size_t pos = first; synced < checked_packets && pos < bytes.size(); pos += stride) {
        if (bytes[pos] != sync) return false;
        ++synced;
    }
    return synced >= 2;
}

// MPEG's own multiplexes carry the frames of MPEG audio in packets, cut
// wherever a packet ends: a program or system stream (a VOB too), a PES or a
// video stream begins with the start code of a header (00 00 01, then a code
// of B0 or more: a pack, a system header, a packet's stream, a video
// sequence); a transport stream is packets of 188 bytes, or of 192 with a
// time stamp before each, that begin with the sync byte 47. The codes below
// B0 open a picture or a slice, which only a video stream holds and never
// at its start, while the side information of a silent MP3 frame holds
// 00 00 01 00 and 00 00 01 A4: a capture cut there is MPEG audio.
bool begins_mpeg_multiplex(std::string_view bytes) {
    constexpr std::string_view start_code_prefix = "\0\0\x01"sv;
    constexpr std::uint8_t first_header_code = 0xB0;
    if (bytes.size() > start_code_prefix.size() && bytes.starts_with(start_code_prefix) &&
        byte_at(bytes, start_code_prefix.size()) >= first_header_code) {
        return true;
    }
    return transport_packets(bytes, 0, 188) || transport_packets(bytes, 4, 192);
}

// Bytes that begin a container: what follows is its own structure and
// payload, in which no frames of ours are looked for.
bool begins_container(std::string_view bytes) {
    const auto begins_with = [&](std::string_view signature) {
        return bytes.starts_with(signature);
    };
    return std::ranges::any_of(other_container_signatures, begins_with) ||
           begins_signature_container(bytes) || begins_mpeg_multiplex(bytes);
}

// The first confirmed MPEG audio or ADTS frame within the junk limit: its
// header and the one that follows the frame.
std::optional<MediaFileType> first_frame_type(std::string_view window) {
    const std::size_t last = std::min(max_probe_junk_bytes, window.size());
    for (std::size_t pos = 0; pos <= last && pos < window.size(); ++pos) {
        if (auto header = confirmed_frame_header(window, pos)) return header->type;
    }
    return std::nullopt;
}

// A QuickTime-style file need not begin with "ftyp": it counts as MP4 when
// its first box is another top-level box of that family and the boxes,
// followed by their sizes from the start, reach a "moov" within a few boxes.
// One whose first box is of that family and whose boxes do not (cut short,
// damaged, or too many before the "moov") is no other format either: the
// magic bytes or frame headers the probe would find in its media data would
// make its edit write a tag into the middle of a movie.
constexpr std::array<std::string_view, 5> quicktime_first_boxes = {"free", "wide", "skip", "mdat",
                                                                   "moov"};
constexpr int max_quicktime_boxes = 16;
constexpr std::size_t large_box_header_bytes = 16;

enum class QuickTimeBoxes { None, ReachMoov, MissMoov };

struct TopLevelBox {
    std::string_view type;
    std::uint64_t size = 0;
};

// The box whose header begins `bytes`, within the `room` that is left of the
// stream; nothing when the header is cut short or the size does not fit.
std::optional<TopLevelBox> top_level_box(std::string_view bytes, std::uint64_t room) {
    if (bytes.size() < 8) return std::nullopt;
    TopLevelBox box{bytes.substr(4, 4), read_be32(bytes, 0)};
    std::uint64_t header = 8;
    if (box.size == 1) {
        if (bytes.size() < large_box_header_bytes) return std::nullopt;
        box.size = read_be(bytes, 8, 8);
        header = large_box_header_bytes;
    } else if (box.size == 0) {
        box.size = room;  // the last box, up to the end
    }
    if (box.size < header || box.size > room) return std::nullopt;
    return box;
}

// None when the stream's bytes 4 to 8 name no box of the family, else
// whether its boxes reach a "moov".
Result<QuickTimeBoxes> quicktime_boxes(const media_io::CallerStream& stream, std::string_view head,
                                       std::uint64_t length) {
    if (head.size() < 8 || std::ranges::find(quicktime_first_boxes, head.substr(4, 4)) ==
                               quicktime_first_boxes.end()) {
        return QuickTimeBoxes::None;
    }
    std::string fetched;
    std::uint64_t offset = 0;
    for (int count = 0; count < max_quicktime_boxes && offset < length; ++count) {
        std::string_view bytes = head.substr(std::min<std::uint64_t>(offset, head.size()));
        if (bytes.size() < large_box_header_bytes && offset + bytes.size() < length) {
            KELU_TRY_ASSIGN(fetched,
                            read_stream_window(stream, offset, large_box_header_bytes, length));
            bytes = fetched;
        }
        const auto box = top_level_box(bytes, length - offset);
        if (!box) return QuickTimeBoxes::MissMoov;
        if (box->type == "moov") return QuickTimeBoxes::ReachMoov;
        offset += box->size;
    }
    return QuickTimeBoxes::MissMoov;
}

}  // namespace

Result<MediaFileType> probe_media_file_type(const media_io::CallerStream& stream,
                                            std::uint64_t length) {
    KELU_TRY_ASSIGN(std::string window, read_stream_window(stream, 0, probe_window_bytes, length));
    const auto tag_size = id3::parse_legacy_header(window);
    const bool tagged = tag_size && *tag_size > 0;
    if (tagged) {
        KELU_TRY_ASSIGN(window, read_stream_window(stream, *tag_size, probe_window_bytes, length));
    }
    // Where the audio begins, a format's magic bytes decide first: they win
    // over a size field that happens to spell a box name (a WAV of one of
    // five sizes near 2 GB), and over another container's signature.
    if (auto type = magic_type(window)) return *type;
    if (!tagged) {
        KELU_TRY_ASSIGN(const QuickTimeBoxes quicktime, quicktime_boxes(stream, window, length));
        if (quicktime == QuickTimeBoxes::ReachMoov) return MediaFileType::Mp4;
        if (quicktime == QuickTimeBoxes::MissMoov)
            return fail(std::string(unknown_audio_format_text));
    }
    // Junk is what comes before the first frame of MPEG audio or ADTS (a
    // stream cut mid-frame, padding); bytes that begin a container are none,
    // and no other format's magic is looked for further in: a container's
    // payload may hold anything.
    if (begins_container(window)) return fail(std::string(unknown_audio_format_text));
    if (auto type = first_frame_type(window)) return *type;
    return fail(std::string(unknown_audio_format_text));
}

}  // namespace kelu::media

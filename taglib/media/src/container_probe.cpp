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

// The first bytes of containers the adapter does not read, or of forms it
// does not read within a family whose other forms it does (those pass the
// magic test first). A file that begins with one is that container whatever
// its payload holds: a Matroska header carries a FLAC stream's "fLaC", an
// RF64 or AVI file the MPEG frames of its audio, and an editor that took the
// file for what it found there would write a tag into the container's
// middle or before its own signature. In order: Matroska and WebM (EBML);
// RF64 and BW64; Wave64; Sun/NeXT audio; OptimFROG; RIFF forms other than
// WAVE (AVI, ...) and big-endian RIFF; IFF forms other than AIFF and AIFC;
// DSDIFF forms other than DSD; Ogg streams of codecs other than Opus, Vorbis
// and Speex.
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
    "FRM8",
    "OggS",
});

bool begins_with_other_container(std::string_view bytes) {
    return std::ranges::any_of(other_container_signatures, [&](std::string_view signature) {
        return bytes.starts_with(signature);
    });
}

// A confirmed MPEG audio or ADTS frame: its header and the one that follows
// the frame.
std::optional<MediaFileType> frame_sync_type(std::string_view bytes, std::size_t pos) {
    if (auto header = confirmed_frame_header(bytes, pos)) return header->type;
    return std::nullopt;
}

template <class Test>
std::optional<MediaFileType> first_match(std::string_view window, Test test) {
    const std::size_t last = std::min(max_probe_junk_bytes, window.size());
    for (std::size_t pos = 0; pos <= last && pos < window.size(); ++pos) {
        if (auto type = test(window, pos)) return type;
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
    if (auto type = magic_type(window, 0)) return *type;
    if (!tagged) {
        KELU_TRY_ASSIGN(const QuickTimeBoxes quicktime, quicktime_boxes(stream, window, length));
        if (quicktime == QuickTimeBoxes::ReachMoov) return MediaFileType::Mp4;
        if (quicktime == QuickTimeBoxes::MissMoov)
            return fail(std::string(unknown_audio_format_text));
    }
    // Only bytes that begin no container count as junk to look past.
    if (begins_with_other_container(window)) return fail(std::string(unknown_audio_format_text));
    if (auto type = first_match(window, magic_type)) return *type;
    if (auto type = first_match(window, frame_sync_type)) return *type;
    return fail(std::string(unknown_audio_format_text));
}

}  // namespace kelu::media

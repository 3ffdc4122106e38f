#include "container_probe.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "container_signatures.hpp"
#include "frame_headers.hpp"
#include "header_window.hpp"
#include "kelu/bytes.hpp"
#include "leading_tags.hpp"
#include "mpeg_multiplex.hpp"
#include "signature_formats.hpp"

namespace kelu::media {
namespace {

// Bytes looked at beyond the last junk position: the largest need is the
// longest frame a frame header can announce and the header that confirms it
// (an Ogg page header with a full segment table and the codec identifier
// after it needs less).
constexpr std::size_t probe_lookahead_bytes = max_frame_bytes + max_frame_header_bytes;
constexpr std::size_t probe_window_bytes = max_probe_junk_bytes + probe_lookahead_bytes;

bool has_at(std::string_view bytes, std::size_t pos, std::string_view magic) {
    return pos <= bytes.size() && bytes.substr(pos).starts_with(magic);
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
// Every top-level box that a file of the family, a media segment (DASH's,
// HLS's: "styp", then "sidx", "prft", "emsg" or "moof") or a fragmented file
// cut where a fragment begins may begin with: with a size that fits in the
// stream, a container wherever the audio would begin, whatever its boxes
// reach.
constexpr auto quicktime_top_level_boxes = std::to_array<std::string_view>(
    {"free", "wide", "skip", "mdat", "moov", "pnot", "uuid", "pdin", "meta", "styp", "sidx", "ssix",
     "prft", "emsg", "moof", "mfra", "imda"});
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

// Whether `bytes`, with `room` left of the stream from them, begin with the
// header of a top-level box of the family.
bool begins_quicktime_box(std::string_view bytes, std::uint64_t room) {
    return bytes.size() >= 8 &&
           std::ranges::find(quicktime_top_level_boxes, bytes.substr(4, 4)) !=
               quicktime_top_level_boxes.end() &&
           top_level_box(bytes, room).has_value();
}

// What the probe has where the audio would begin: the window of the bytes
// from `start`, and the stream for a header that lies past it.
struct ProbeBytes {
    const media_io::CallerStream& stream;
    std::uint64_t start = 0;
    std::string_view window;
    std::uint64_t length = 0;  // the host's, from the stream's first byte
};

// Whether the header that ends at `end` bytes from the start ends the stream
// or is followed there by one that `next` accepts, given `count` bytes from
// there (fewer where the stream ends) and the room left; bytes past the
// window are read from the stream.
template <typename Next>
Result<bool> ends_or_is_followed(const ProbeBytes& at, std::uint64_t end, std::size_t count,
                                 Next next) {
    const std::uint64_t room = at.length - at.start;
    if (end >= room) return end == room;
    if (end + count <= at.window.size()) return next(at.window.substr(end), room - end);
    KELU_TRY_ASSIGN(const std::string bytes,
                    read_stream_window(at.stream, at.start + end, count, at.length));
    return next(std::string_view(bytes), room - end);
}

// The start of one of MPEG's multiplexes or video streams: transport
// packets, or a header whose fields hold and after which, where it ends,
// the next start code stands (or the stream ends).
Result<bool> begins_mpeg_multiplex(const ProbeBytes& at) {
    if (begins_transport_packets(at.window)) return true;
    const auto end = mpeg_header_end(at.window);
    if (!end) return false;
    return ends_or_is_followed(
        at, *end, 3, [](std::string_view next, std::uint64_t) { return begins_start_code(next); });
}

// DAUD packets: the first, and the next one's header where it ends (or the
// stream's end).
Result<bool> begins_daud_packets(const ProbeBytes& at) {
    const auto end = daud_packet_end(at.window, at.length - at.start);
    if (!end) return false;
    return ends_or_is_followed(at, *end, 4, [](std::string_view next, std::uint64_t room) {
        return daud_packet_end(next, room).has_value();
    });
}

// Bytes that begin a container: what follows is its own structure and
// payload, in which no frames of ours are looked for.
Result<bool> begins_container(const ProbeBytes& at) {
    if (at.window.empty()) return false;  // a tag ran up to the end, or past it
    const std::uint64_t room = at.length - at.start;
    if (begins_other_container(at.window, room) || begins_signature_container(at.window) ||
        begins_quicktime_box(at.window, room)) {
        return true;
    }
    KELU_TRY_ASSIGN(const bool daud, begins_daud_packets(at));
    if (daud) return true;
    return begins_mpeg_multiplex(at);
}

}  // namespace

Result<MediaFileType> probe_media_file_type(const media_io::CallerStream& stream,
                                            std::uint64_t length) {
    KELU_TRY_ASSIGN(const LeadingTags tags,
                    read_leading_id3_tags(stream, length, probe_window_bytes));
    const std::string_view window = tags.window;
    // Where the audio begins, a format's magic bytes decide first: they win
    // over a size field that happens to spell a box name (a WAV of one of
    // five sizes near 2 GB), and over another container's signature.
    if (auto type = magic_type(window)) return *type;
    if (tags.count == 0) {
        KELU_TRY_ASSIGN(const QuickTimeBoxes quicktime, quicktime_boxes(stream, window, length));
        if (quicktime == QuickTimeBoxes::ReachMoov) return MediaFileType::Mp4;
        if (quicktime == QuickTimeBoxes::MissMoov)
            return fail(std::string(unknown_audio_format_text));
    }
    // Junk is what comes before the first frame of MPEG audio or ADTS (a
    // stream cut mid-frame, padding); bytes that begin a container are none,
    // and no other format's magic is looked for further in: a container's
    // payload may hold anything.
    KELU_TRY_ASSIGN(const bool container,
                    begins_container(
                        {.stream = stream, .start = tags.end, .window = window, .length = length}));
    if (container) return fail(std::string(unknown_audio_format_text));
    if (auto type = first_frame_type(window)) return *type;
    return fail(std::string(unknown_audio_format_text));
}

}  // namespace kelu::media

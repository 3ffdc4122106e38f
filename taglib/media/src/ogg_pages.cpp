#include "ogg_pages.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kelu::media {
namespace {

constexpr std::string_view capture_pattern = "OggS";
constexpr std::size_t page_header_bytes = 27;
constexpr std::size_t max_lacing_values = 255;
constexpr std::uint8_t last_page_of_stream = 0x04;
// The bytes read at a time while the first page is looked for.
constexpr std::size_t search_bytes = 4096;
// The two packets that tell a stream's kind, by their index.
constexpr std::uint32_t identification_packet = 0;
constexpr std::uint32_t comment_packet = 1;
// The bytes of packet 0 that say what it is ("OpusHead", "Speex   ").
constexpr std::size_t identification_magic_bytes = 8;

// A piece of a packet: bytes of one page's data.
struct PacketPiece {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
};

// What a page's header says, as far as the walk uses it.
struct OggPage {
    std::uint64_t size = 0;  // header, lacing values and data
    std::uint32_t packet_count = 0;
    bool last_packet_completed = false;
    bool last_of_stream = false;
    // The offset in the data and the size of its first two packets.
    std::array<PacketPiece, 2> first_packets{};
};

Status seek_to(const media_io::CallerStream& stream, std::uint64_t offset) {
    KELU_TRY(media_io::caller_stream_seek(stream, media_io::SeekFromStart{offset}));
    return {};
}

std::span<std::uint8_t> bytes_of(char* data, std::size_t size) {
    return {reinterpret_cast<std::uint8_t*>(data), size};
}

// The offset of the first "OggS" in the stream, none when there is none.
Result<std::optional<std::uint64_t>> find_capture_pattern(const media_io::CallerStream& stream) {
    KELU_TRY(media_io::caller_stream_rewind(stream));
    constexpr std::size_t carried = capture_pattern.size() - 1;
    std::array<char, carried + search_bytes> buffer{};
    std::size_t kept = 0;
    std::uint64_t start = 0;  // of buffer[0] in the stream
    for (;;) {
        KELU_TRY_ASSIGN(const std::size_t placed,
                        media_io::caller_stream_read_up_to(
                            stream, bytes_of(buffer.data() + kept, search_bytes)));
        const std::string_view text(buffer.data(), kept + placed);
        const std::size_t at = text.find(capture_pattern);
        if (at != std::string_view::npos) return start + at;
        if (placed < search_bytes) return std::nullopt;
        // A pattern may begin in the last bytes of this read.
        kept = std::min(carried, text.size());
        std::memmove(buffer.data(), text.data() + text.size() - kept, kept);
        start += text.size() - kept;
    }
}

// Packet sizes from lacing values: each value below 255 ends a packet; a
// run of 255s at the end is a packet the next page goes on with.
OggPage page_of_lacing(std::span<const std::uint8_t> lacing) {
    OggPage page;
    std::uint64_t data = 0;
    std::uint32_t packet = 0;
    const auto add_packet = [&page, &data, &packet] {
        if (page.packet_count < page.first_packets.size())
            page.first_packets[page.packet_count] = {data - packet, packet};
        ++page.packet_count;
        packet = 0;
    };
    for (const std::uint8_t value : lacing) {
        data += value;
        packet += value;
        if (value < 255) add_packet();
    }
    page.last_packet_completed = packet == 0;
    if (!page.last_packet_completed) add_packet();
    page.size = page_header_bytes + lacing.size() + data;
    return page;
}

// The page whose header is at `offset`, none when it is not valid: fewer
// than 27 bytes there, no "OggS" at its start, no lacing values, or fewer
// than it counts.
Result<std::optional<OggPage>> read_page_header(const media_io::CallerStream& stream,
                                                std::uint64_t offset) {
    KELU_TRY(seek_to(stream, offset));
    std::array<std::uint8_t, page_header_bytes + max_lacing_values> header{};
    KELU_TRY_ASSIGN(const std::size_t placed, media_io::caller_stream_read_up_to(stream, header));
    if (placed < page_header_bytes ||
        std::memcmp(header.data(), capture_pattern.data(), capture_pattern.size()) != 0) {
        return std::nullopt;
    }
    const std::size_t lacing_values = header[page_header_bytes - 1];
    if (lacing_values < 1 || placed < page_header_bytes + lacing_values) return std::nullopt;
    OggPage page = page_of_lacing(std::span(header).subspan(page_header_bytes, lacing_values));
    page.last_of_stream = (header[5] & last_page_of_stream) != 0;
    const std::uint64_t data = offset + page_header_bytes + lacing_values;
    for (PacketPiece& piece : page.first_packets) piece.offset += data;
    return page;
}

// The pages of one stream as Ogg::File reads them, keeping of each page the
// pieces of packets 0 and 1 it holds.
class PageWalk {
public:
    explicit PageWalk(const media_io::CallerStream& stream) : stream_(stream) {}

    // Reads pages until one reaches past packet `index`: true then; false
    // when no page is found, a page is not valid, or a page flagged last of
    // its stream was read first.
    Result<bool> read_pages(std::uint32_t index) {
        for (;;) {
            std::uint64_t offset = next_offset_;
            if (!paged_) {
                KELU_TRY_ASSIGN(const std::optional<std::uint64_t> first,
                                find_capture_pattern(stream_));
                if (!first) return false;
                offset = *first;
            }
            if (paged_ && next_index_ > index) return true;
            KELU_TRY_ASSIGN(const std::optional<OggPage> page, read_page_header(stream_, offset));
            if (!page) return false;
            add_page(*page, offset);
            if (page->last_of_stream) return false;
        }
    }

    // Packet `index` (0 or 1), at most `limit` bytes of it; empty when the
    // pages do not reach past it.
    Result<std::string> packet(std::uint32_t index, std::size_t limit) {
        KELU_TRY_ASSIGN(const bool found, read_pages(index));
        if (!found) return std::string();
        return read_pieces(pieces_[index], limit);
    }

private:
    void add_page(const OggPage& page, std::uint64_t offset) {
        const std::uint32_t first = paged_ ? next_index_ : 0;
        for (std::uint32_t index = 0; index < pieces_.size(); ++index) {
            if (index >= first && index - first < page.packet_count)
                pieces_[index].push_back(page.first_packets[index - first]);
        }
        paged_ = true;
        next_offset_ = offset + page.size;
        next_index_ = first + page.packet_count - (page.last_packet_completed ? 0 : 1);
    }

    // The pieces read one after another into one buffer; a piece cut short
    // by the end of the stream gives what is there.
    Result<std::string> read_pieces(std::span<const PacketPiece> pieces, std::size_t limit) {
        std::uint64_t size = 0;
        for (const PacketPiece& piece : pieces) size += piece.size;
        const auto total = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit));
        Status status;
        std::string bytes;
        // The size is taken from the capture: g++ 12's library hands the
        // lambda the capacity in its place.
        bytes.resize_and_overwrite(total, [&](char* out, std::size_t) {
            std::size_t placed = 0;
            for (const PacketPiece& piece : pieces) {
                const std::size_t want = std::min<std::size_t>(piece.size, total - placed);
                if (want == 0) continue;
                status = seek_to(stream_, piece.offset);
                if (!status) return std::size_t{0};
                const auto count =
                    media_io::caller_stream_read_up_to(stream_, bytes_of(out + placed, want));
                if (!count) {
                    status = std::unexpected(count.error());
                    return std::size_t{0};
                }
                placed += *count;
            }
            return placed;
        });
        KELU_TRY(status);
        return bytes;
    }

    const media_io::CallerStream& stream_;
    bool paged_ = false;  // whether a page has been read
    std::uint64_t next_offset_ = 0;
    std::uint32_t next_index_ = 0;
    std::array<std::vector<PacketPiece>, 2> pieces_;
};

bool begins_with(std::string_view packet, std::string_view magic) {
    return packet.starts_with(magic);
}

// The comment packet when TagLib's class of the type reads the stream.
Result<std::optional<std::string>> comment_packet_of(PageWalk& walk, MediaFileType type) {
    constexpr std::size_t whole = std::numeric_limits<std::size_t>::max();
    switch (type) {
        case MediaFileType::Vorbis: {
            KELU_TRY_ASSIGN(std::string packet, walk.packet(comment_packet, whole));
            if (!begins_with(packet, "\x03vorbis")) return std::nullopt;
            return packet;
        }
        case MediaFileType::Opus:
        case MediaFileType::Speex: {
            const bool opus = type == MediaFileType::Opus;
            KELU_TRY_ASSIGN(const std::string identification,
                            walk.packet(identification_packet, identification_magic_bytes));
            if (!begins_with(identification, opus ? "OpusHead" : "Speex   ")) return std::nullopt;
            KELU_TRY_ASSIGN(std::string packet, walk.packet(comment_packet, whole));
            // Speex's class takes whatever its comment packet holds.
            if (opus && !begins_with(packet, "OpusTags")) return std::nullopt;
            return packet;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

Result<std::string> read_ogg_comment_packet(const media_io::CallerStream& stream,
                                            MediaFileType type) {
    PageWalk walk(stream);
    KELU_TRY_ASSIGN(std::optional<std::string> packet, comment_packet_of(walk, type));
    if (!packet) return fail(unreadable_media_text(type));
    return std::move(*packet);
}

}  // namespace kelu::media

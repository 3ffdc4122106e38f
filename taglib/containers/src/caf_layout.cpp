/*
 * Turns a CAF stream into a CafLayout in a single forward pass and fails at the first broken rule.
 * parse_caf bounds the length and checks the file header, then walk_chunks alternates between
 * reading a chunk head and handing it to check_chunk, which picks a checker by type. They share a
 * CafWalk, whose flags catch repeated chunks during the walk and missing ones after it. A chunk
 * joins the layout's list only once its check has passed, so during a check the list holds just
 * the chunks before it.
 */
#include "caf_layout.hpp"

#include <bit>
#include <limits>
#include <set>

#include "kelu/byte_reader.hpp"
#include "kelu/text.hpp"

namespace kelu::containers {
namespace {

constexpr std::uint64_t caf_header_bytes = 8;
constexpr std::uint64_t caf_description_bytes = 32;
constexpr std::uint64_t caf_packet_table_counts_bytes = 24;
constexpr std::uint64_t caf_min_data_bytes = 4;
constexpr double caf_max_sample_rate = 768000.0;
constexpr std::uint32_t caf_max_channels = 64;

constexpr std::string_view unknown_flags_reason = "Unknown CAF file flags; metadata read only";
constexpr std::string_view multiple_info_reason =
    "Multiple CAF Information chunks retained read only";
constexpr std::string_view entries_reason =
    "Duplicate/invalid UTF-8 CAF entries retained read only";

// What the walk has seen so far, beside the layout it builds.
struct CafWalk {
    const media_io::CallerStream& stream;
    std::uint64_t length = 0;
    CafLayout layout{};
    bool has_description = false;
    bool has_packet_table = false;
    bool has_audio_data = false;
    bool variable_packets = false;
    std::uint64_t info_bytes = 0;
};

// The payload of one information chunk.
struct CafInfo {
    std::vector<CafInfoEntry> entries;
    std::string trailing;
};

// Relies on parse_caf having bounded the length first, so that eight bytes exist. Nonzero flags do
// not end the parse; they only cost the right to edit.
Status check_file_header(CafWalk& walk) {
    KELU_TRY_ASSIGN(const std::string bytes, read_caf_range(walk.stream, 0, caf_header_bytes));
    ByteReader header(bytes);
    const std::string_view type = header.take(4);
    const std::uint16_t version = header.u16be();
    const std::uint16_t flags = header.u16be();
    if (type != caf_file_type || version != 1) return fail("Unsupported CAF header/version");
    if (flags != 0) {
        walk.layout.warnings.emplace_back(unknown_flags_reason);
        walk.layout.read_only = true;
    }
    return {};
}

// The head at `position`, its size resolved: a "data" chunk sized -1 covers
// the rest of the stream.
Result<CafChunk> read_chunk_head(const CafWalk& walk, std::uint64_t position) {
    // The subtraction cannot wrap, because walk_chunks calls this only while position is below the
    // length. One to eleven stray bytes after the last chunk fail here, as they cannot hold a
    // head.
    if (walk.layout.chunks.size() >= caf_max_chunks ||
        walk.length - position < caf_chunk_head_bytes) {
        return fail("CAF chunk count/extent exceeds bounds");
    }
    KELU_TRY_ASSIGN(const std::string bytes,
                    read_caf_range(walk.stream, position, caf_chunk_head_bytes));
    ByteReader head(bytes);
    CafChunk chunk{position, 0, std::string(head.take(4))};
    const std::uint64_t stored = head.u64be();
    // With a length of 100 and a head at 52, room is 100 - 52 - 12 = 36: a stored size of 36
    // passes and 37 is truncated.
    const std::uint64_t room = walk.length - position - caf_chunk_head_bytes;
    // Has to come before the sign test, since a size of all one bits also has its top bit set and
    // would be refused as negative.
    if (chunk.type == "data" && stored == std::numeric_limits<std::uint64_t>::max()) {
        chunk.size = room;
    } else if (stored >> 63 != 0) {
        return fail("Unsupported negative CAF chunk extent");
    } else if (stored > room) {
        return fail("Truncated CAF chunk");
    } else {
        chunk.size = stored;
    }
    return chunk;
}

Result<std::string> read_payload(const CafWalk& walk, const CafChunk& chunk, std::uint64_t count) {
    return read_caf_range(walk.stream, chunk.offset + caf_chunk_head_bytes,
                          static_cast<std::size_t>(count));
}

Status check_description(CafWalk& walk, const CafChunk& chunk) {
    if (walk.has_description || chunk.size != caf_description_bytes) {
        return fail("Ambiguous CAF description");
    }
    walk.has_description = true;
    KELU_TRY_ASSIGN(const std::string bytes, read_payload(walk, chunk, caf_description_bytes));
    ByteReader description(bytes);
    const double sample_rate = std::bit_cast<double>(description.u64be());
    description.skip(8);  // format id and format flags
    const std::uint32_t bytes_per_packet = description.u32be();
    const std::uint32_t frames_per_packet = description.u32be();
    const std::uint32_t channels = description.u32be();
    // Written so that NaN fails too.
    if (!(sample_rate > 0.0 && sample_rate <= caf_max_sample_rate) || channels < 1 ||
        channels > caf_max_channels) {
        return fail("CAF rate/channels exceed supported bounds");
    }
    // A zero in either field means that packets vary, which makes a packet table mandatory.
    walk.variable_packets = bytes_per_packet == 0 || frames_per_packet == 0;
    return {};
}

Status check_packet_table(CafWalk& walk, const CafChunk& chunk) {
    if (walk.has_packet_table || chunk.size < caf_packet_table_counts_bytes) {
        return fail("Invalid/duplicate CAF Packet Table");
    }
    walk.has_packet_table = true;
    KELU_TRY_ASSIGN(const std::string bytes,
                    read_payload(walk, chunk, caf_packet_table_counts_bytes));
    ByteReader counts(bytes);
    // Read as unsigned and then cast, so that a stored top bit shows up as a negative count and is
    // refused below.
    const auto packets = static_cast<std::int64_t>(counts.u64be());
    const auto valid_frames = static_cast<std::int64_t>(counts.u64be());
    const auto priming = static_cast<std::int32_t>(counts.u32be());
    const auto remainder = static_cast<std::int32_t>(counts.u32be());
    if (packets < 0 || valid_frames < 0 || priming < 0 || remainder < 0) {
        return fail("Invalid CAF Packet Table counts");
    }
    return {};
}

Status check_audio_data(CafWalk& walk, const CafChunk& chunk) {
    if (walk.has_audio_data || chunk.size < caf_min_data_bytes) {
        return fail("CAF requires exactly one Audio Data chunk");
    }
    walk.has_audio_data = true;
    return {};
}

Result<CafInfo> parse_info_payload(std::string_view payload) {
    ByteReader reader(payload);
    const std::uint32_t count = reader.u32be();
    if (!reader.ok()) return fail("Truncated CAF Information count");
    if (payload.size() > caf_max_info_bytes || count > caf_max_info_entries) {
        return fail("CAF Information exceeds bounds");
    }
    CafInfo info;
    // One cursor runs through the payload, and each read_caf_string call moves it past a NUL. With
    // a count of 1, the key "a" and the value "bc", it goes from 4 to 6 to 9, and whatever lies
    // from 9 on is trailing. An empty value is accepted, an empty key is not.
    std::size_t cursor = reader.position();
    for (std::uint32_t i = 0; i < count; ++i) {
        KELU_TRY_ASSIGN(const std::string_view key, read_caf_string(payload, cursor));
        KELU_TRY_ASSIGN(const std::string_view value, read_caf_string(payload, cursor));
        if (key.empty()) return fail("Empty CAF Information key");
        info.entries.push_back({std::string(key), std::string(value)});
    }
    // The cursor is at most the payload's size here, so substr gives an empty string rather than
    // throwing when nothing follows the last entry.
    info.trailing = std::string(payload.substr(cursor));
    return info;
}

// The first information chunk supplies the entries; a later one must parse
// too, but is dropped and leaves the metadata read only, since a rewrite of
// the first could not honour it.
Status take_information(CafWalk& walk, const CafChunk& chunk) {
    // Added before the read, so an oversized chunk is refused without being loaded. The sum cannot
    // wrap, as each size was checked against the bytes left in the file.
    walk.info_bytes += chunk.size;
    if (walk.info_bytes > caf_max_info_bytes) return fail("CAF Information exceeds 16 MiB");
    KELU_TRY_ASSIGN(const std::string payload, read_payload(walk, chunk, chunk.size));
    KELU_TRY_ASSIGN(CafInfo info, parse_info_payload(payload));
    CafLayout& layout = walk.layout;
    if (!layout.info_chunk_index) {
        // The current chunk is not in the list yet, so the list's size is the index it will get: 1
        // when only the description precedes it.
        layout.info_chunk_index = layout.chunks.size();
        layout.info_entries = std::move(info.entries);
        layout.info_trailing = std::move(info.trailing);
    } else {
        layout.warnings.emplace_back(multiple_info_reason);
        layout.read_only = true;
    }
    return {};
}

Status check_chunk(CafWalk& walk, const CafChunk& chunk) {
    if (walk.layout.chunks.empty() &&
        (chunk.type != "desc" || chunk.size != caf_description_bytes)) {
        return fail("CAF description must be first and 32 bytes");
    }
    if (chunk.type == "desc") return check_description(walk, chunk);
    if (chunk.type == "pakt") return check_packet_table(walk, chunk);
    if (chunk.type == "data") return check_audio_data(walk, chunk);
    if (chunk.type == "info") return take_information(walk, chunk);
    if (chunk.type == "midi") walk.layout.has_midi = true;
    return {};
}

Status walk_chunks(CafWalk& walk) {
    std::uint64_t position = caf_header_bytes;
    while (position < walk.length) {
        KELU_TRY_ASSIGN(CafChunk chunk, read_chunk_head(walk, position));
        KELU_TRY(check_chunk(walk, chunk));
        // The size was checked against the room left, so the position never passes the length and
        // the loop ends exactly on it. An open-ended data chunk lands there at once.
        position += caf_chunk_head_bytes + chunk.size;
        walk.layout.chunks.push_back(std::move(chunk));
    }
    if (!walk.has_description) return fail("Missing CAF Audio Description");
    if (!walk.has_audio_data) return fail("Missing CAF Audio Data");
    // Asked only after the walk, since the table may come before or after the audio data.
    if (walk.variable_packets && !walk.has_packet_table) {
        return fail("Variable CAF packets require a Packet Table");
    }
    return {};
}

// Entries the editor could not rewrite faithfully: a key or value that is not
// UTF-8, or a key that repeats an earlier one.
bool has_unwritable_entries(const std::vector<CafInfoEntry>& entries) {
    // Views into the entries' own strings, compared byte by byte: "Title" and "title" count as two
    // different keys.
    std::set<std::string_view> keys;
    for (const CafInfoEntry& entry : entries) {
        if (!is_valid_utf8(entry.key) || !is_valid_utf8(entry.value)) return true;
        if (!keys.insert(entry.key).second) return true;
    }
    return false;
}

}  // namespace

Result<std::string> read_caf_range(const media_io::CallerStream& stream, std::uint64_t offset,
                                   std::size_t length) {
    return media_io::caller_stream_read_at(stream, offset, length);
}

// The returned view points into payload, which must outlive it. A cursor equal to the payload's
// size passes the first test and fails as a missing terminator; a failure leaves the cursor
// unchanged.
Result<std::string_view> read_caf_string(std::string_view payload, std::size_t& cursor) {
    if (cursor > payload.size()) return fail("Truncated CAF string");
    const std::size_t end = payload.find('\0', cursor);
    if (end == std::string_view::npos) return fail("Missing CAF string terminator");
    const std::string_view text = payload.substr(cursor, end - cursor);
    cursor = end + 1;
    return text;
}

Result<std::string> decode_caf_utf8(std::string_view bytes) {
    if (!is_valid_utf8(bytes)) return fail(std::string(caf_invalid_utf8_text));
    return std::string(bytes);
}

// Looks at the type alone, so a "caff" file of another version is recognised here and then refused
// by check_file_header.
bool recognises_caf(const media_io::StreamSignature& head) {
    return media_io::signature_text(head).starts_with(caf_file_type);
}

Result<CafLayout> parse_caf(const media_io::CallerStream& stream) {
    CafWalk walk{stream};
    KELU_TRY_ASSIGN(walk.length, media_io::caller_stream_reported_length(stream));
    // The lower bound is the smallest file the walk can accept: 8 header bytes, a description of
    // 12 + 32 and an audio data chunk of 12 + 4 make 68.
    if (walk.length < caf_min_file_bytes || walk.length > caf_max_file_bytes) {
        return fail("CAF file length exceeds bounds");
    }
    KELU_TRY(check_file_header(walk));
    KELU_TRY(walk_chunks(walk));

    CafLayout& layout = walk.layout;
    if (has_unwritable_entries(layout.info_entries)) {
        // Only when no earlier reason explains the read-only state already.
        if (!layout.read_only) layout.warnings.emplace_back(entries_reason);
        layout.read_only = true;
    }
    // These two are notes and leave read_only alone. The second is added without a condition, so a
    // parsed file has at least one warning.
    if (layout.has_midi) layout.warnings.emplace_back(caf_midi_note);
    layout.warnings.emplace_back(caf_picture_note);
    return std::move(walk.layout);
}

}  // namespace kelu::containers

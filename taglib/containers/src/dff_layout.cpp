/*
 * Parses a DSDIFF stream into a DffLayout, going from the form header to the chunk list and then
 * through the version, sound properties, sound data, DST index, native texts and ID3 tag. The
 * order matters, because later steps use what earlier ones left: the sound check needs the audio
 * description and the place of "PROP", and the index check needs the DST frames. A fault returns
 * an error and ends the parse, while an oddity adds to read_only_reasons and lets it go on.
 * parse_dff derives the read-only flag from that list at the very end.
 */
#include "dff_layout.hpp"

#include <algorithm>
#include <iterator>

#include "dff_native_texts.hpp"
#include "kelu/byte_reader.hpp"
#include "kelu/id3/legacy.hpp"

namespace kelu::containers {
namespace {

constexpr std::string_view form_type = "DSD ";
constexpr std::size_t form_type_offset = 12;
constexpr std::uint64_t min_file_bytes = 16;
constexpr std::uint32_t max_sample_rate = 50000000;
constexpr std::uint16_t max_channels = 64;
constexpr std::uint64_t dsti_entry_bytes = 12;

bool is_sound_id(std::string_view id) {
    return id == "DSD " || id == "DST ";
}
bool is_id3_id(std::string_view id) {
    return id == "ID3 " || id == "id3 ";
}

// The length bounds come first: they guarantee the 16 header bytes read next and keep the
// subtraction of 12 from wrapping below zero.
Status read_form(const media_io::CallerStream& stream, DffLayout& layout) {
    KELU_TRY_ASSIGN(layout.file_length, media_io::caller_stream_reported_length(stream));
    if (layout.file_length < min_file_bytes || layout.file_length > dff_max_file_bytes) {
        return fail("DFF file size exceeds bounds");
    }
    KELU_TRY_ASSIGN(const std::string head,
                    media_io::caller_stream_read_at(stream, 0, dff_form_header_size));
    ByteReader reader(head);
    const std::string_view form = reader.take(4);
    const std::uint64_t form_size = reader.u64be();
    // The reader stands at byte 12 after the id and the size, so the second take reads the form
    // type.
    if (form != dff_form_id || reader.take(4) != form_type) return fail("Invalid DFF Form");
    // The stored size leaves out the id and the size field, 4 + 8 bytes, so a stream of 1000 bytes
    // should state 988. Another value is noted and the parse goes on with the real length.
    if (form_size != layout.file_length - 12) {
        layout.read_only_reasons.emplace_back("DFF Form/physical size mismatch retained read only");
    }
    return {};
}

Status read_version(const media_io::CallerStream& stream, DffLayout& layout) {
    KELU_TRY_ASSIGN(const DffChunk version, require_single_dff_chunk(layout.chunks, "FVER"));
    // front() relies on the lookup above, which has already failed the parse if the list holds no
    // "FVER".
    if (layout.chunks.front().id != "FVER") {
        add_dff_read_only_reason(layout.read_only_reasons,
                                 "Nonstandard DFF version placement retained read only");
    }
    KELU_TRY_ASSIGN(const std::string bytes, read_dff_chunk_payload(stream, version));
    if (bytes.size() != 4) return fail("Invalid DFF format version");
    // A plain char may be signed, so bytes from 0x80 up are converted before they are compared as
    // numbers.
    const auto byte = [&bytes](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    // Versions 1.0 to 1.5 pass: 01 05 00 00 is accepted, while 01 06 00 00 makes the file read
    // only but still readable.
    if (byte(0) != 1 || byte(1) > 5 || byte(2) != 0 || byte(3) != 0) {
        layout.read_only_reasons.emplace_back("Unknown DFF version retained read only");
    }
    return {};
}

// The count-and-name of "CMPR" is a string padded to an even length, as the
// format's counted strings are: a name whose count byte and text are odd in
// length may be followed by one zero byte.
bool compression_name_fits(std::string_view payload) {
    const std::size_t count = static_cast<unsigned char>(payload[4]);
    if (payload.size() == 5 + count) return true;
    return (1 + count) % 2 == 1 && payload.size() == 6 + count && payload.back() == '\0';
}

struct AudioDescription {
    std::uint16_t channels = 0;
    std::string compression;
};

// Returns the two values that check_sound_data needs, the channel count and the compression id;
// the sample rate is checked and not kept.
Result<AudioDescription> read_audio_description(const media_io::CallerStream& stream,
                                                std::span<const DffChunk> properties) {
    KELU_TRY_ASSIGN(const DffChunk rate_chunk, require_single_dff_chunk(properties, "FS  "));
    KELU_TRY_ASSIGN(const std::string rate, read_dff_chunk_payload(stream, rate_chunk));
    KELU_TRY_ASSIGN(const DffChunk channel_chunk, require_single_dff_chunk(properties, "CHNL"));
    KELU_TRY_ASSIGN(const std::string channels, read_dff_chunk_payload(stream, channel_chunk));
    KELU_TRY_ASSIGN(const DffChunk compression_chunk, require_single_dff_chunk(properties, "CMPR"));
    KELU_TRY_ASSIGN(const std::string compression,
                    read_dff_chunk_payload(stream, compression_chunk));
    // These minimum lengths must be known before the integers are read, the id is cut out and the
    // name's count byte is looked at.
    if (rate.size() != 4 || channels.size() < 2 || compression.size() < 5) {
        return fail("Truncated DFF audio description");
    }
    const std::uint32_t sample_rate = ByteReader(rate).u32be();
    AudioDescription description{ByteReader(channels).u16be(), compression.substr(0, 4)};
    // The channel chunk must fit its own count exactly: two channels take 2 + 4 * 2 = 10 bytes.
    // Refusing zero channels here also protects the division in check_sound_data.
    if (sample_rate == 0 || sample_rate > max_sample_rate || description.channels == 0 ||
        description.channels > max_channels ||
        channels.size() != 2 + 4 * std::size_t{description.channels} ||
        !compression_name_fits(compression)) {
        return fail("Invalid DFF audio description");
    }
    return description;
}

// "PROP": the sound property form and its sub-chunks, which the audio
// description and a nested ID3 chunk are read from.
Result<std::vector<DffChunk>> read_properties(const media_io::CallerStream& stream,
                                              DffLayout& layout) {
    KELU_TRY_ASSIGN(layout.prop, require_single_dff_chunk(layout.chunks, "PROP"));
    const DffChunk& prop = layout.prop;
    // The payload must have room for the 4-byte type, or the read below would run into the next
    // chunk. The sub-chunks start right after that type and end where the payload ends.
    if (prop.size < 4) return fail("Invalid DFF Sound Property");
    KELU_TRY_ASSIGN(const std::string type,
                    media_io::caller_stream_read_at(stream, dff_payload_offset(prop), 4));
    if (type != "SND ") return fail("Invalid DFF Sound Property");
    return read_dff_chunk_list(stream, dff_payload_offset(prop) + 4,
                               dff_payload_offset(prop) + prop.size, layout.read_only_reasons);
}

// Must run after read_properties, whose layout.prop it compares offsets with.
Status check_sound_data(const media_io::CallerStream& stream, const AudioDescription& audio,
                        DffLayout& layout) {
    std::vector<DffChunk> sound;
    std::ranges::copy_if(layout.chunks, std::back_inserter(sound),
                         [](const DffChunk& chunk) { return is_sound_id(chunk.id); });
    // Both sound ids are collected together, so a file with one "DSD " and one "DST " chunk is
    // refused, as is one whose single sound chunk differs from the id in "CMPR".
    if (sound.size() != 1 || sound.front().id != audio.compression || sound.front().size == 0) {
        return fail("DFF sound/compression identity mismatch");
    }
    const DffChunk& chunk = sound.front();
    if (chunk.offset <= layout.prop.offset) {
        add_dff_read_only_reason(layout.read_only_reasons,
                                 "Nonstandard DFF property placement retained read only");
    }
    if (chunk.id == "DSD ") {
        // The data must divide evenly among the channels: with two channels a size of 4096 passes
        // and 4097 fails.
        if (chunk.size % audio.channels != 0) return fail("DFF interleaved DSD length mismatch");
        return {};
    }
    KELU_TRY_ASSIGN(layout.dst_frames, check_dst_chunks(stream, chunk, layout.read_only_reasons));
    return {};
}

// Compares entry by entry in file order, so the right entries in another order do not match. The
// offsets are those of the "DSTF" payloads, not of their chunk headers.
bool index_matches_frames(std::string_view index, std::span<const DstFrame> frames) {
    ByteReader reader(index);
    for (const DstFrame& frame : frames) {
        const std::uint64_t offset = reader.u64be();
        const std::uint32_t length = reader.u32be();
        if (!reader.ok() || offset != frame.offset || length != frame.size) return false;
    }
    return true;
}

Status read_dst_index(const media_io::CallerStream& stream, DffLayout& layout) {
    const std::vector<DffChunk> indexes = dff_chunks_with_id(layout.chunks, "DSTI");
    if (indexes.empty()) return {};
    std::vector<std::string>& reasons = layout.read_only_reasons;
    // With duplicates the first index is still loaded and checked; the reason added here keeps the
    // file from being edited.
    if (indexes.size() >= 2) reasons.emplace_back("Duplicate DFF DST indexes retained read only");
    layout.dsti = indexes.front();
    KELU_TRY_ASSIGN(const std::string index, read_dff_chunk_payload(stream, *layout.dsti));
    // A hundred frames need exactly 1200 bytes. An index beside plain "DSD " data has no frames to
    // describe and ends up here too. The length is settled before index_matches_frames compares
    // entries.
    if (layout.dst_frames.empty() || index.size() != dsti_entry_bytes * layout.dst_frames.size()) {
        reasons.emplace_back("Unmodeled DFF DST index retained read only");
    } else if (!index_matches_frames(index, layout.dst_frames)) {
        reasons.emplace_back("DFF DST index/frame offsets mismatch retained read only");
    }
    return {};
}

// Looks at the top level before the sub-chunks of "PROP", so if both hold a tag, the top-level one
// is loaded and the file becomes read only. The flag in each pair records whether the chunk is
// nested.
Status read_id3_chunk(const media_io::CallerStream& stream, std::span<const DffChunk> properties,
                      DffLayout& layout) {
    std::vector<std::pair<DffChunk, bool>> candidates;
    for (const DffChunk& chunk : layout.chunks) {
        if (is_id3_id(chunk.id)) candidates.emplace_back(chunk, false);
    }
    for (const DffChunk& chunk : properties) {
        if (is_id3_id(chunk.id)) candidates.emplace_back(chunk, true);
    }
    if (candidates.empty()) return {};
    if (candidates.size() >= 2) {
        layout.read_only_reasons.emplace_back(
            "Multiple DFF ID3 tags require explicit source resolution; retained read only");
    }
    std::tie(layout.id3_chunk, layout.id3_nested) = candidates.front();
    KELU_TRY_ASSIGN(std::string payload, read_dff_chunk_payload(stream, layout.id3_chunk));
    if (!payload.starts_with("ID3")) return fail("DFF ID3 chunk lacks an ID3 header");
    KELU_TRY_ASSIGN(const std::uint64_t tag_size, id3::parse_legacy_header(payload));
    // This has to precede the substr below, which throws when its start lies past the end. A tag
    // of 1000 bytes in a payload of 1010 leaves 10 bytes, accepted without a reason if they are
    // zero.
    if (tag_size > payload.size()) return fail("Truncated DFF ID3");
    if (std::ranges::any_of(std::string_view(payload).substr(tag_size),
                            [](char byte) { return byte != '\0'; })) {
        layout.read_only_reasons.emplace_back(
            "Unmodeled DFF ID3 trailing bytes retained read only");
    }
    layout.id3_payload = std::move(payload);
    // Set last, so that it goes with a payload that passed the checks above.
    layout.has_id3 = true;
    return {};
}

}  // namespace

// A stored text of length zero counts as present, so a removal still has its sub-chunk to drop.
bool has_dff_native_text(const DffLayout& layout) {
    return std::ranges::any_of(layout.native_text,
                               [](const auto& text) { return text.has_value(); });
}

// Looks at the two ids alone and skips the form size between them, so a recognised stream can
// still fail parse_dff.
bool recognises_dff(const media_io::StreamSignature& head) {
    const std::string_view text = media_io::signature_text(head);
    return text.starts_with(dff_form_id) && text.substr(form_type_offset).starts_with(form_type);
}

Result<DffLayout> parse_dff(const media_io::CallerStream& stream) {
    DffLayout layout;
    KELU_TRY(read_form(stream, layout));
    KELU_TRY_ASSIGN(layout.chunks,
                    read_dff_chunk_list(stream, dff_form_header_size, layout.file_length,
                                        layout.read_only_reasons));
    KELU_TRY(read_version(stream, layout));
    KELU_TRY_ASSIGN(const std::vector<DffChunk> properties, read_properties(stream, layout));
    KELU_TRY_ASSIGN(const AudioDescription audio, read_audio_description(stream, properties));
    KELU_TRY(check_sound_data(stream, audio, layout));
    KELU_TRY(read_dst_index(stream, layout));
    KELU_TRY(read_dff_native_container(stream, layout));
    KELU_TRY(read_id3_chunk(stream, properties, layout));
    // Worked out once the steps above have run, because nearly all of them can add a reason.
    layout.read_only = !layout.read_only_reasons.empty();
    return layout;
}

}  // namespace kelu::containers

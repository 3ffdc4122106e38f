/*
 * Builds small DSF and DSDIFF files in memory for tests and splits DSDIFF bytes back into chunks.
 * The DSF side writes one fixed little-endian header in front of patterned samples. The DSDIFF
 * side nests big-endian chunks through dff_chunk, and DffFile joins the finished chunks under a
 * FRM8 header. Optional overrides replace only the stored numbers, not the bytes that follow, so a
 * test can make a header disagree with its content.
 */
#include "dsd_files.hpp"

#include "kelu/bytes.hpp"
#include "kelu/test_support/byte_strings.hpp"

namespace kelu::test {

using test_support::be16;
using test_support::be32;

// The i / 251 term keeps the pattern from repeating every 256 bytes: byte 256 is one more than
// byte 0, so data moved by a whole 256 bytes is noticed.
std::string pattern_bytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251 + seed) & 0xFF);
    return bytes;
}

// Rounds up to whole blocks of 4096 bytes per channel, each holding 32768 one-bit samples. For 2
// channels and 32769 samples that is 2 * 2 * 4096 = 16384. The block_size field has no influence.
std::uint64_t DsfFile::sample_bytes() const {
    return std::uint64_t{channels} * ((samples + 32767) / 32768) * 4096;
}

std::string DsfFile::header() const {
    // The stored data size includes the chunk's own 12 header bytes, and 80 is the 28-byte DSD
    // chunk plus the 52-byte fmt chunk. An overridden size also moves the default tag pointer,
    // whereas length keeps counting the real bytes.
    const std::uint64_t data = data_size.value_or(12 + sample_bytes());
    const std::uint64_t data_end = 80 + data;
    const std::uint64_t length =
        80 + 12 + sample_bytes() + gap.size() + tag.size() + trailing.size();
    const std::uint64_t tag_pointer = pointer.value_or(tag.empty() ? 0 : data_end + gap.size());
    return "DSD " + le64(28) + le64(declared_size.value_or(length)) + le64(tag_pointer) + "fmt " +
           le64(52) + le32(format_version) + le32(format_id) + le32(channel_type) + le32(channels) +
           le32(frequency) + le32(bits_per_sample) + le64(samples) + le32(block_size) +
           le32(reserved) + "data" + le64(data);
}

std::string DsfFile::bytes() const {
    return header() + pattern_bytes(sample_bytes(), 7) + gap + tag + trailing;
}

std::string dff_chunk(std::string_view id, std::string_view payload, char pad) {
    std::string chunk = std::string(id) + be64(payload.size()) + std::string(payload);
    // The pad byte follows an odd payload but is not counted in the size field: "xyz" stores size
    // 3 and takes 12 + 3 + 1 = 16 bytes.
    if (payload.size() % 2 == 1) chunk.push_back(pad);
    return chunk;
}

std::string dff_text(std::string_view text) {
    return be32(static_cast<std::uint32_t>(text.size())) + std::string(text);
}

std::string dff_fver(std::uint8_t major, std::uint8_t minor) {
    return dff_chunk("FVER", std::string{static_cast<char>(major), static_cast<char>(minor), 0, 0});
}

std::string dff_cmpr(std::string_view type, std::string_view name) {
    std::string payload = std::string(type) + static_cast<char>(name.size()) + std::string(name);
    // This zero evens out the count byte plus name and, unlike a chunk's pad, belongs to the
    // payload size. "not compressed" gives 1 + 14 = 15, so one is added; "DST Encoded" gives 12
    // and needs none.
    if ((1 + name.size()) % 2 == 1) payload.push_back('\0');
    return dff_chunk("CMPR", payload);
}

std::string dff_prop(std::string_view compression, std::uint16_t channels, std::string_view extra,
                     std::uint32_t rate) {
    std::string ids;
    for (std::uint16_t channel = 0; channel < channels; ++channel)
        ids += channel % 2 == 0 ? "SLFT" : "SRGT";
    const std::string name = compression == "DSD " ? "not compressed" : "DST Encoded";
    return dff_chunk("PROP", "SND " + dff_chunk("FS  ", be32(rate)) +
                                 dff_chunk("CHNL", be16(channels) + ids) +
                                 dff_cmpr(compression, name) + std::string(extra));
}

// A missing optional leaves its chunk out, while an empty text still writes a chunk with a zero
// length.
std::string dff_diin(std::optional<std::string_view> title, std::optional<std::string_view> artist,
                     std::string_view extra) {
    std::string payload;
    if (title) payload += dff_chunk("DITI", dff_text(*title));
    if (artist) payload += dff_chunk("DIAR", dff_text(*artist));
    return dff_chunk("DIIN", payload + std::string(extra));
}

std::string DstSound::chunk() const {
    std::string payload = dff_chunk(
        "FRTE", be32(frame_count.value_or(static_cast<std::uint32_t>(frames.size()))) + be16(75));
    for (const std::string& frame : frames) {
        payload += dff_chunk("DSTF", frame);
        if (crc) payload += dff_chunk("DSTC", "\x01\x02\x03\x04");
    }
    return dff_chunk("DST ", payload);
}

// Takes the file offset of the DST chunk and returns where each frame's payload starts. It must
// mirror the layout in chunk(): 12 header bytes, 18 for FRTE, and 16 for each DSTC. With offset
// 100, frames "abc" and "de" and no crc, the results are 142 and 158.
std::vector<std::uint64_t> DstSound::frame_offsets(std::uint64_t offset) const {
    std::vector<std::uint64_t> offsets;
    std::uint64_t position = offset + 12 + 18;
    for (const std::string& frame : frames) {
        offsets.push_back(position + 12);
        position += 12 + frame.size() + frame.size() % 2 + (crc ? 16 : 0);
    }
    return offsets;
}

// Needs at least as many frames as offsets; the stored length leaves out a frame's pad byte.
std::string dff_dsti(const std::vector<std::uint64_t>& offsets,
                     const std::vector<std::string>& frames) {
    std::string payload;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        payload += be64(offsets[i]) + be32(static_cast<std::uint32_t>(frames[i].size()));
    }
    return dff_chunk("DSTI", payload);
}

std::uint64_t DffFile::offset_of(std::size_t index) const {
    // The first chunk follows FRM8, its 8-byte size and the 4-byte form type. Only the form type
    // counts in that size, hence the 4 in bytes().
    std::uint64_t offset = 16;
    for (std::size_t i = 0; i < index; ++i) offset += chunks[i].size();
    return offset;
}

std::string DffFile::bytes() const {
    std::string body;
    for (const std::string& chunk : chunks) body += chunk;
    return "FRM8" + be64(form_size.value_or(4 + body.size())) + "DSD " + body;
}

// The sound chunk is at index 2, so the first chunk from after is at index 3.
DffFile dsd_dff(std::size_t sound_bytes, std::string_view prop_extra,
                const std::vector<std::string>& after) {
    DffFile file{{dff_fver(), dff_prop("DSD ", 2, prop_extra),
                  dff_chunk("DSD ", pattern_bytes(sound_bytes, 3))},
                 {}};
    file.chunks.insert(file.chunks.end(), after.begin(), after.end());
    return file;
}

std::vector<StoredChunk> walk_chunks(std::string_view bytes, std::uint64_t start,
                                     std::uint64_t end) {
    std::vector<StoredChunk> chunks;
    // Stops when fewer than 12 bytes remain, so a cut-off header at the end yields no entry.
    for (std::uint64_t position = start; position + 12 <= end;) {
        StoredChunk chunk{
            std::string(bytes.substr(position, 4)), position, read_be(bytes, position + 4, 8), {}};
        chunk.payload = bytes.substr(position + 12, chunk.size);
        position += 12 + chunk.size + chunk.size % 2;
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

std::vector<StoredChunk> top_level_chunks(std::string_view file) {
    return walk_chunks(file, 16, file.size());
}

// Returns the first match, or a default chunk when there is none.
StoredChunk find_chunk(const std::vector<StoredChunk>& chunks, std::string_view id) {
    for (const StoredChunk& chunk : chunks) {
        if (chunk.id == id) return chunk;
    }
    return {};
}

// The skip passes over bytes in front of the nested chunks, such as the 4 bytes of "SND " in PROP.
std::vector<StoredChunk> sub_chunks(std::string_view file, const StoredChunk& chunk,
                                    std::size_t skip) {
    return walk_chunks(file, chunk.offset + 12 + skip, chunk.offset + 12 + chunk.size);
}

}  // namespace kelu::test

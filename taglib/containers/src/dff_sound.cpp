// The DST walk of a DSDIFF file's sound data.
#include <string>

#include "dff_layout.hpp"
#include "kelu/byte_reader.hpp"

namespace kelu::containers {
namespace {

// A file at this limit with a CRC after each frame has 2 * 1000000 = 2000000 chunks after "FRTE",
// one below the chunk limit.
constexpr std::uint32_t max_dst_frames = 1000000;
constexpr std::uint16_t dst_frame_rate = 75;
// At most this many chunks follow "FRTE".
constexpr std::size_t max_dst_chunks = 2000001;
constexpr std::uint64_t max_dst_frame_bytes = 4294967295;

// The frame count that "FRTE" announces.
Result<std::uint32_t> read_frame_information(const media_io::CallerStream& stream,
                                             const DffChunk& sound,
                                             std::vector<std::string>& reasons) {
    const std::uint64_t end = dff_payload_offset(sound) + sound.size;
    KELU_TRY_ASSIGN(const DffChunk first,
                    read_dff_chunk_header(stream, dff_payload_offset(sound), end, reasons));
    // The six bytes are exactly the u32 count and the u16 rate read below, so the reader cannot
    // run out of bytes.
    if (first.id != "FRTE" || first.size != 6)
        return fail("DFF DST must start with one Frame Information chunk");
    KELU_TRY_ASSIGN(const std::string bytes, read_dff_chunk_payload(stream, first));
    ByteReader reader(bytes);
    const std::uint32_t frame_count = reader.u32be();
    const std::uint16_t frame_rate = reader.u16be();
    if (frame_count < 1 || frame_count > max_dst_frames || frame_rate != dst_frame_rate) {
        return fail("Unsupported DFF DST frame count/rate");
    }
    return frame_count;
}

}  // namespace

// Walks the local chunks once and returns the payload offset and size of each "DSTF" in stored
// order. Damage to the frame sequence is an error; odd CRC or unknown chunks only add a read-only
// reason and the walk goes on.
Result<std::vector<DstFrame>> check_dst_chunks(const media_io::CallerStream& stream,
                                               const DffChunk& sound,
                                               std::vector<std::string>& reasons) {
    KELU_TRY_ASSIGN(const std::uint32_t frame_count,
                    read_frame_information(stream, sound, reasons));
    const std::uint64_t end = dff_payload_offset(sound) + sound.size;
    // The walk starts behind the "FRTE" header and its six payload bytes, whose size has been
    // checked by now.
    std::uint64_t position = dff_payload_offset(sound) + dff_chunk_header_size + 6;
    std::vector<DstFrame> frames;
    std::string previous = "FRTE";
    std::size_t chunks = 0;
    std::size_t crc_chunks = 0;
    for (; position < end; ++chunks) {
        if (chunks == max_dst_chunks) return fail("DFF DST chunk count exceeds bounds");
        KELU_TRY_ASSIGN(DffChunk chunk, read_dff_chunk_header(stream, position, end, reasons));
        if (chunk.id == "DSTF") {
            // Testing the count before the push keeps the list from growing past the announced
            // number of frames.
            if (chunk.size < 1 || chunk.size > max_dst_frame_bytes ||
                frames.size() >= frame_count) {
                return fail("DFF DST frame count/size exceeds bounds");
            }
            frames.push_back({dff_payload_offset(chunk), chunk.size});
        } else if (chunk.id == "DSTC") {
            // A CRC belongs to the frame right before it: in DSTF, DSTC, DSTC the second DSTC adds
            // the reason, because the previous chunk is no frame.
            if (chunk.size != 4 || previous != "DSTF") {
                add_dff_read_only_reason(reasons,
                                         "Unmodeled DFF DST CRC ordering/size retained read only");
            }
            ++crc_chunks;
        } else if (chunk.id == "FRTE") {
            return fail("Duplicate DFF DST Frame Information");
        } else {
            add_dff_read_only_reason(reasons, "Unknown DFF DST local chunk retained read only");
        }
        position += dff_chunk_extent(chunk);
        previous = std::move(chunk.id);
    }
    if (frames.size() != frame_count) return fail("DFF DST frame count mismatch");
    // CRCs are optional, but once one appears there must be one per frame and the sound data must
    // end with one. Three frames stored as F C F C F give two CRCs for three frames, so the reason
    // is added.
    if (crc_chunks > 0 && (previous != "DSTC" || crc_chunks != frame_count)) {
        add_dff_read_only_reason(reasons, "Incomplete DFF DST CRC sequence retained read only");
    }
    return frames;
}

}  // namespace kelu::containers

/*
 * Serves files that may be far too large to hold in memory: a head, a unit repeated many times and
 * a tail, with each byte worked out when it is read. The builders assemble WAV, AIFF and FLAC
 * files with long runs of small chunks or blocks. The callback answers reads, seeks and length
 * queries and counts calls and bytes, so a test can measure how much work a parser does.
 */
#include "kelu/test_support/pattern_stream.hpp"

#include <algorithm>

#include "kelu/test_support/byte_strings.hpp"

namespace kelu::test {
namespace {

std::int64_t read(PatternStream& host, std::uint8_t* buffer, std::int64_t count) {
    if (count < 0 || (buffer == nullptr && count > 0)) return -1;
    const std::uint64_t end = host.size();
    if (host.position >= end) return 0;
    const std::uint64_t placed =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(count), end - host.position);
    for (std::uint64_t i = 0; i < placed; ++i)
        buffer[i] = static_cast<std::uint8_t>(host.at(host.position + i));
    host.position += placed;
    host.bytes_read += placed;
    return static_cast<std::int64_t>(placed);
}

std::int64_t seek(PatternStream& host, std::int64_t offset, std::int64_t whence) {
    const auto size = static_cast<std::int64_t>(host.size());
    const auto here = static_cast<std::int64_t>(host.position);
    if (whence < 0 || whence > 2) return -1;
    const std::int64_t base = whence == 0 ? 0 : whence == 1 ? size : here;
    // Refuses a target before the start and keeps the old position. A target past the end is
    // accepted, and reads from there return 0.
    if (offset < -base) return -1;
    host.position = static_cast<std::uint64_t>(base + offset);
    return base + offset;
}

}  // namespace

char PatternStream::at(std::uint64_t offset) const {
    if (offset < head.size()) return head[offset];
    offset -= head.size();
    // With a head of 12 bytes and a unit of 8, offset 30 becomes 18, which is byte 2 of the third
    // unit. An empty unit makes this zero, so the modulo below is not reached. The offset must be
    // less than the size of the whole.
    const std::uint64_t units = unit.size() * repeats;
    if (offset < units) return unit[offset % unit.size()];
    return tail[offset - units];
}

// The AIFF rate is 40 0B FA and zeros: exponent 400B less 3FFF is 12, and 1.953125 * 4096 = 8000.
// Each unit must be a complete chunk with its own header.
PatternStream form_of_units(bool aiff, const std::string& unit, std::uint64_t units) {
    using namespace test_support;
    const auto size = [aiff](std::uint64_t value) {
        // Chunk sizes are 32 bits wide, so the body has to stay below 4 GiB for the header to
        // match.
        const auto bytes = static_cast<std::uint32_t>(value);
        return aiff ? be32(bytes) : le32(bytes);
    };
    // 8 kHz mono 16-bit PCM; the AIFF rate is an 80-bit float.
    const std::string format = aiff ? "COMM" + size(18) + be16(1) + be32(0) + be16(16) +
                                          "\x40\x0B\xFA" + std::string(7, '\0')
                                    : "fmt " + size(16) + le16(1) + le16(1) + le32(8000) +
                                          le32(16000) + le16(2) + le16(16);
    const std::string sound =
        aiff ? "SSND" + size(8) + std::string(8, '\0') : "data" + size(4) + std::string(4, '\0');
    // The 4 is the form type, AIFF or WAVE. The outer id and size field, eight bytes, are not part
    // of the size.
    const std::uint64_t body = 4 + format.size() + unit.size() * units + sound.size();
    return PatternStream{
        .head = (aiff ? "FORM" : "RIFF") + size(body) + (aiff ? "AIFF" : "WAVE") + format,
        .unit = unit,
        .repeats = units,
        .tail = sound};
}

PatternStream wav_of_empty_chunks(std::uint64_t empty) {
    return form_of_units(false, "JUNK" + test_support::le32(0), empty);
}

PatternStream aiff_of_empty_chunks(std::uint64_t empty) {
    return form_of_units(true, "FVER" + test_support::be32(0), empty);
}

PatternStream flac_of_padding(std::uint64_t padding, std::uint8_t body_bytes) {
    using namespace std::string_literals;
    // The block header gives 0x22 = 34 bytes: 2 + 2 + 6 + 4 + 20. The bytes 01 F4 00 F0 pack 8000
    // Hz, one channel and 16 bits.
    const std::string streaminfo = "\x00\x00\x00\x22"s + test_support::be16(4096) +
                                   test_support::be16(4096) + std::string(6, '\0') +
                                   "\x01\xF4\x00\xF0"s + std::string(20, '\0');
    return PatternStream{
        .head = "fLaC" + streaminfo,
        .unit = "\x01\x00\x00"s + static_cast<char>(body_bytes) + std::string(body_bytes, '\0'),
        .repeats = padding,
        .tail = "\x81\x00\x00\x00\xFF\xF8"s + std::string(16, '\0')};
}

PatternStream flac_of_empty_padding(std::uint64_t padding) {
    return flac_of_padding(padding, 0);
}

media_io::CallerStream PatternStream::stream() {
    return media_io::CallerStream{pattern_stream_callback, this, false};
}

std::int64_t pattern_stream_callback(void* context, std::int32_t op, std::int64_t offset,
                                     std::uint8_t* buffer, std::int64_t length_or_whence) {
    auto& host = *static_cast<PatternStream*>(context);
    // Counts refused operations too. Writing and resizing fall to the default branch, as the
    // contents are fixed.
    ++host.calls;
    switch (op) {
        case 0:
            return read(host, buffer, length_or_whence);
        case 2:
            return seek(host, offset, length_or_whence);
        case 3:
            return static_cast<std::int64_t>(host.size());
        case 5:
            return 0;
        default:
            return -1;
    }
}

}  // namespace kelu::test

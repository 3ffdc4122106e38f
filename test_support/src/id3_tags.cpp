/*
 * Builds ID3 tags and frames as byte strings for tests. Functions such as chap, uslt and sylt make
 * frame bodies, frame puts a header in front of a body, and tag_bytes joins finished frames and
 * has the encoder wrap them. legacy_tag and v22_frame lay out their headers by hand instead.
 * tag_from_input passes ready tags through and reads other bytes as a description of frames to
 * encode.
 */
#include "kelu/test_support/id3_tags.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "kelu/id3/tag.hpp"
#include "kelu/id3/tag_encoder.hpp"

namespace kelu::test_support {
namespace {

using namespace std::literals;

// An encoder error prints its message and aborts the process, so callers receive a finished tag
// and have no failure to handle.
std::string plain_tag(int version, std::string_view area) {
    auto tag = id3::encode_id3v2_tag(static_cast<std::uint8_t>(version), area);
    if (!tag) {
        std::fprintf(stderr, "test tag: %s\n", tag.error().message.c_str());
        std::abort();
    }
    return std::move(*tag);
}

// ASCII text as UTF-16 little-endian after its mark.
std::string marked_utf16(std::string_view ascii) {
    // The text "Hi" becomes FF FE 48 00 69 00. No terminator is added: a caller appends two zero
    // bytes where a field needs one.
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// Frames with these ids keep a zero flag word in tag_from_description, whatever the input asks
// for.
bool is_primary_frame(std::string_view id) {
    return id == "TIT2" || id == "TPE1" || id == "TYER" || id == "COMM" || id == "TDRC";
}

}  // namespace

std::string syncsafe(std::uint64_t value) {
    const auto bytes = id3::write_syncsafe_int(value);
    return std::string(bytes.data(), bytes.size());
}

std::string frame(std::string_view id, std::string_view body, int version, std::uint16_t flags) {
    return id3::encode_frame_with_flags(id, body, flags, static_cast<std::uint8_t>(version));
}

std::string tag_bytes(int version, const std::vector<std::string>& frames,
                      std::string_view padding) {
    std::string area;
    for (const std::string& f : frames) area += f;
    // Padding joins the area behind the last frame, so it lies inside what the encoder wraps.
    area += padding;
    return plain_tag(version, area);
}

std::string chap(std::string_view id, std::uint32_t start, std::uint32_t end,
                 std::string_view subframes, std::uint32_t start_offset, std::uint32_t end_offset) {
    // The zero byte ends the element id; sixteen bytes of times and offsets follow, then subframes
    // that are already encoded.
    return std::string(id) + '\0' + be32(start) + be32(end) + be32(start_offset) +
           be32(end_offset) + std::string(subframes);
}

std::string ctoc(std::string_view id, int flags, const std::vector<std::string>& children,
                 std::string_view subframes) {
    std::string body = std::string(id) + '\0';
    body.push_back(static_cast<char>(flags));
    // The count is a single byte, so it agrees with the list up to 255 children.
    body.push_back(static_cast<char>(children.size()));
    for (const auto& child : children) body += child + '\0';
    return body + std::string(subframes);
}

std::string uslt(std::string_view language, std::string_view descriptor, std::string_view text) {
    // Encoding byte 3 is UTF-8, so one zero byte is enough to end the descriptor.
    return "\x03"s + std::string(language) + std::string(descriptor) + '\0' + std::string(text);
}

std::string sylt(std::string_view language, int format, int content_type,
                 std::string_view descriptor,
                 const std::vector<std::pair<std::string, std::uint32_t>>& cues, char encoding) {
    std::string body(1, encoding);
    body += language;
    body.push_back(static_cast<char>(format));
    body.push_back(static_cast<char>(content_type));
    body += descriptor;
    body.push_back('\0');
    // Each cue is its text, one zero byte and a four-byte time, with nothing between cues.
    for (const auto& [text, time] : cues) body += text + '\0' + be32(time);
    return body;
}

std::string lame_tag(const LameTexts& texts) {
    // The s suffix keeps zero bytes that a plain literal would lose. In COMM the encoding byte
    // stands in a literal of its own, since "\x01eng" would take the e as a third hex digit.
    std::vector<std::string> frames = {
        frame("TSSE", "\0LAME 64bits version 3.100 (http://lame.sf.net)"s, 3),
        frame("TIT2", "\x01" + marked_utf16(texts.title), 3),
        frame("TPE1", "\x01" + marked_utf16(texts.artist), 3),
        frame("COMM",
              "\x01"
              "eng"
              "\0\0"s +
                  marked_utf16(texts.comment),
              3),
    };
    for (const auto& [name, value] : texts.user_texts) {
        frames.push_back(
            frame("TXXX", "\x01" + marked_utf16(name) + "\0\0"s + marked_utf16(value), 3));
    }
    // The literal is split because "\050" is one octal escape, the character "(", and not a zero
    // byte followed by 50.
    frames.push_back(frame("TLEN",
                           "\0"
                           "50"s,
                           3));
    return tag_bytes(3, frames);
}

// The size covers the body alone, not the ten header bytes. Nothing checks the version or flags
// against the body, so a test can combine them freely.
std::string legacy_tag(int version, int flags, std::string_view body) {
    std::string out = "ID3";
    out.push_back(static_cast<char>(version));
    out.push_back('\0');
    out.push_back(static_cast<char>(flags));
    return out + syncsafe(body.size()) + std::string(body);
}

std::string v22_frame(std::string_view id, std::string_view data) {
    // The size takes three bytes, highest first: 300 bytes of data give 00 01 2C. Data has to stay
    // below 16 MiB to fit.
    const std::size_t n = data.size();
    return std::string(id) + static_cast<char>(n >> 16 & 0xFF) + static_cast<char>(n >> 8 & 0xFF) +
           static_cast<char>(n & 0xFF) + std::string(data);
}

std::string mpeg_frames(int count) {
    std::string frame = "\xFF\xFB\x90\x00";
    // The literal ends at its first zero byte, so the string holds three bytes here and resize
    // supplies the fourth header byte too. At 128 kbit/s and 44.1 kHz a frame is 144 * 128000 /
    // 44100 = 417 bytes, rounded down.
    frame.resize(417, '\0');
    std::string out;
    for (int i = 0; i < count; ++i) out += frame;
    return out;
}

std::string unsynchronise(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(bytes[i]);
        if (static_cast<unsigned char>(bytes[i]) != 0xFF) continue;
        // The test for the last byte comes first, as there is no next byte to look at then. FF E0
        // becomes FF 00 E0, FF 00 becomes FF 00 00, and FF 41 stays as it is.
        if (i + 1 == bytes.size() || bytes[i + 1] == '\0' ||
            static_cast<unsigned char>(bytes[i + 1]) >= 0xE0) {
            out.push_back('\0');
        }
    }
    return out;
}

std::string tag_from_description(std::string_view input) {
    // The low bit of the first byte picks the version: odd gives 4, even gives 3. Empty input
    // gives a version 4 tag without frames.
    const int version = input.empty() || (input[0] & 1) ? 4 : 3;
    std::size_t pos = input.empty() ? 0 : 1;
    std::string area;
    // Each record is a selector, a flag byte, a two-byte length and the body. After the version
    // byte, 02 00 00 03 61 62 63 gives the third listed id the body "abc". Fewer than four bytes
    // left over are ignored.
    while (pos + 4 <= input.size()) {
        const auto selector = static_cast<unsigned char>(input[pos]);
        const auto flags = static_cast<unsigned char>(input[pos + 1]);
        std::size_t length = static_cast<unsigned char>(input[pos + 2]) << 8 |
                             static_cast<unsigned char>(input[pos + 3]);
        pos += 4;
        // A length past the end is cut to what remains, so every record header yields a frame and
        // pos never passes the input's size.
        length = std::min(length, input.size() - pos);
        const std::string_view body = input.substr(pos, length);
        pos += length;
        const std::string_view id = described_frame_ids[selector % described_frame_ids.size()];
        const std::uint16_t flag_word = (flags & 1) && !is_primary_frame(id) ? 0x0040 : 0;
        const std::string described = frame(id, body, version, flag_word);
        // A tag holds at most 16 MiB: frames past that are not described.
        if (area.size() + described.size() > id3::max_tag_size) break;
        area += described;
    }
    return plain_tag(version, area);
}

std::string tag_from_input(std::string_view input) {
    return input.starts_with("ID3") ? std::string(input) : tag_from_description(input);
}

}  // namespace kelu::test_support

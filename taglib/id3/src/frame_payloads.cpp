/*
 * Builds the bodies of user text, comment and picture frames for ID3 versions 3 and 4, and reads
 * picture frames back. One encoding byte at the front governs the encoded texts of a body, so the
 * builders take it from an encoded text and leave it off where text follows later.
 */
#include "kelu/id3/frame_payloads.hpp"

#include "kelu/id3/text.hpp"
#include "kelu/text.hpp"

namespace kelu::id3 {
namespace {

// A UTF-16 text, as written for version 3, needs a two-byte terminator.
std::string_view text_terminator(std::uint8_t major_version) {
    return major_version == 4 ? std::string_view("\0", 1) : std::string_view("\0\0", 2);
}

}  // namespace

// The values "a" and "b" give three bytes: a, NUL, b. A single value gets no separator.
std::string join_frame_values(std::span<const std::string> values) {
    std::string joined;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) joined.push_back('\0');
        joined += values[i];
    }
    return joined;
}

std::string user_text_frame_payload(std::string_view description, std::string_view joined,
                                    std::uint8_t major_version) {
    std::string payload = encode_id3_text(description, major_version);
    payload += text_terminator(major_version);
    // The temporary string lives until the end of the statement, by which time its bytes have been
    // copied.
    payload += std::string_view(encode_id3_text(joined, major_version)).substr(1);
    return payload;
}

std::string comment_frame_payload(std::string_view joined, std::uint8_t major_version) {
    const std::string encoded = encode_id3_text(joined, major_version);
    std::string payload(1, encoded[0]);
    // The language code has a fixed length of three bytes and so needs no terminator.
    payload += "eng";
    // The empty descriptor: its terminator, after the byte-order mark that
    // every UTF-16 text of version 3 carries.
    payload += major_version == 4 ? std::string_view("\0", 1) : std::string_view("\xFF\xFE\0\0", 4);
    payload += std::string_view(encoded).substr(1);
    return payload;
}

std::string picture_frame_payload(std::string_view mime, std::uint8_t type,
                                  std::string_view description, std::string_view data,
                                  std::uint8_t major_version) {
    const std::string encoded = encode_id3_text(description, major_version);
    std::string payload(1, encoded[0]);
    payload += mime;
    // The MIME type is not in the frame's text encoding, so one zero byte ends it in both
    // versions.
    payload.push_back('\0');
    payload.push_back(static_cast<char>(type));
    payload += std::string_view(encoded).substr(1);
    payload += text_terminator(major_version);
    payload += data;
    return payload;
}

Result<PictureFrame> read_picture_frame(const Id3Frame& frame) {
    if (frame.flagged()) return fail("Flagged picture preserved without preview");
    const std::string_view body = frame.body();
    if (body.empty()) return fail("Empty picture");
    const auto encoding = static_cast<Id3TextEncoding>(body[0]);
    const std::string_view after_encoding = body.substr(1);
    const std::size_t mime_end = after_encoding.find('\0');
    if (mime_end == std::string_view::npos) return fail("Missing text terminator");
    const std::string_view mime = after_encoding.substr(0, mime_end);
    if (!is_valid_utf8(mime)) return fail("Invalid picture MIME");
    // For "image/png" the type byte is at index 11 of the body, after the encoding byte, nine
    // characters and the terminator.
    const std::string_view after_mime = after_encoding.substr(mime_end + 1);
    if (after_mime.empty()) return fail("Missing picture type");
    KELU_TRY_ASSIGN(const TerminatedText parts,
                    split_text_terminator(after_mime.substr(1), encoding));
    KELU_TRY_ASSIGN(const std::string description, decode_descriptor(parts.before, encoding));
    return PictureFrame{std::string(mime), static_cast<std::uint8_t>(after_mime[0]),
                        std::string(trim_unicode_whitespace(description)), parts.after};
}

}  // namespace kelu::id3

// The payloads of the frames an editor writes into a tag of major version 3
// or 4, and the parts of a stored picture frame. Every writer of these frames
// (the rich edits and the media adapter's ID3v2 editor) goes through them, so
// that a field is stored the same way whoever writes it.
//
// Texts are UTF-8 and are written in the version's encoding
// (encode_id3_text); the values of a list travel as one text with U+0000
// between them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kelu/id3/frame.hpp"
#include "kelu/result.hpp"

namespace kelu::id3 {

// The values joined with U+0000, the form every text frame stores a list in.
std::string join_frame_values(std::span<const std::string> values);

// TXXX: the encoding, the description, its terminator, then the values.
std::string user_text_frame_payload(std::string_view description, std::string_view joined,
                                    std::uint8_t major_version);

// COMM: the encoding, language "eng", an empty descriptor, then the text.
std::string comment_frame_payload(std::string_view joined, std::uint8_t major_version);

// APIC: the encoding, the MIME text, 00, the picture type, the description,
// its terminator, then the picture data.
std::string picture_frame_payload(std::string_view mime, std::uint8_t type,
                                  std::string_view description, std::string_view data,
                                  std::uint8_t major_version);

// The parts of a stored APIC frame; `data` views the frame's bytes.
struct PictureFrame {
    std::string mime;
    std::uint8_t type = 0;
    std::string description;  // trimmed of white space
    std::string_view data;
};

// Errors: "Flagged picture preserved without preview" (the payload of a
// flagged frame may be compressed or encrypted), "Empty picture", "Missing
// text terminator", "Invalid picture MIME", "Missing picture type", and the
// text codec's errors for the description.
Result<PictureFrame> read_picture_frame(const Id3Frame& frame);

}  // namespace kelu::id3

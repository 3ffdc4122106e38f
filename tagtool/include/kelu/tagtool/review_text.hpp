// The text a compatibility review shows for a frame, so that the user sees
// what a decision keeps or loses.
#pragma once

#include <cstddef>
#include <string>

#include "kelu/id3/frame.hpp"

namespace kelu::tagtool {

// Longer texts are cut to this many characters (Unicode scalar values).
inline constexpr std::size_t max_review_characters = 65536;

struct ReviewText {
    std::string text;
    bool limited = false;  // the text was cut
};

// TXXX: the description, a line feed, the values one a line. Other text
// frames and IPLS: the values one a line. COMM and USLT: the description, a
// line feed, the text. Every other frame, and any of those that is empty or
// does not decode: "<payload length> encoded bytes; original raw frame".
ReviewText review_frame_text(const id3::Id3Frame& frame);

}  // namespace kelu::tagtool

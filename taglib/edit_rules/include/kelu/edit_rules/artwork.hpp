// Pictures in edit requests and reports: the header check that decides which
// pictures an edit may write, the reading of an artwork edit record, and the
// one shape in which every reader reports a picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kelu/json.hpp"
#include "kelu/result.hpp"

namespace kelu::edit_rules {

inline constexpr std::size_t max_picture_bytes = 8 * 1024 * 1024;
inline constexpr std::size_t max_picture_data_text = 12'582'912;  // Base64 of 9 MiB
inline constexpr std::size_t max_picture_description_bytes = 4096;
inline constexpr std::uint32_t max_picture_side = 4096;
inline constexpr std::uint64_t max_picture_pixels = 16'000'000;
inline constexpr std::uint64_t max_picture_type = 20;

// A picture an edit asks for.
struct ArtworkEdit {
    std::string mime;         // as given; only image/png and image/jpeg pass
    std::string description;  // at most 4096 bytes, no U+0000
    std::uint8_t type = 0;    // picture type code, 0 to 20
    std::string data;         // the decoded picture, at most 8 MiB
};

// A picture's size in pixels as its header states it.
struct PictureDimensions {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// The size a PNG ("image/png": the IHDR chunk after the signature) or JPEG
// ("image/jpeg": the first frame header among the marker segments) states;
// none for any other MIME text or a header that is not there.
std::optional<PictureDimensions> picture_dimensions(std::string_view data, std::string_view mime);

// What a picture's header states of its colours, as a FLAC picture structure
// stores it beside the size: the bits per pixel (a PNG's bit depth times the
// channels of its colour type; a JPEG's sample precision times its
// components) and the number of colours of a PNG with a palette (its PLTE
// chunk's entries; 0 for every other picture).
struct PictureHeader {
    PictureDimensions size;
    std::uint32_t depth = 0;
    std::uint32_t colors = 0;
};

// The header of a PNG or JPEG as picture_dimensions reads it, with its
// colours; for a palette PNG the chunks before the image data are looked
// through for the PLTE chunk (colours 0 when there is none). A colour type
// that PNG does not define gives depth 0.
std::optional<PictureHeader> read_picture_header(std::string_view data, std::string_view mime);

// True when the MIME text is exactly "image/png" or "image/jpeg" and the
// picture's header gives a width and a height each from 1 to 4096 pixels
// whose product is at most 16,000,000. Reads only the PNG signature and IHDR
// chunk, or the JPEG marker segments up to the first frame header.
bool check_picture_dimensions(std::string_view data, std::string_view mime);

// An artwork edit record: an object with `mime` (text), `type` (integer 0 to
// 20), `description` (text) and `data` (the picture in Base64); other members
// are not read. Errors, in this order: "Picture MIME required", "Invalid
// picture type", "Picture description required", "Invalid picture
// description", "Picture exceeds bounds", "Invalid picture encoding", "Use a
// PNG or JPEG up to 8 MiB, 4096 pixels per side and 16 megapixels".
Result<ArtworkEdit> parse_artwork_edit(const JsonValue& record);

// The reported picture: `mime`, `type`, `description`, `data` (Base64),
// `sourceIndex`, `readOnly`, in this order. `readOnly` is false only for a
// picture an edit could write back unchanged: at most 8 MiB and passing
// check_picture_dimensions for its MIME text.
JsonValue artwork_entry(std::string_view mime, std::uint8_t type, std::string_view description,
                        std::string_view data, std::uint64_t source_index);

}  // namespace kelu::edit_rules

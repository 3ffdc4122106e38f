/*
 * Reads the size and colours of a PNG or JPEG from its header bytes alone, without decoding the
 * image, and applies one set of limits to pictures coming in and going out. The MIME text picks
 * the parser; the data is not sniffed. An edit record passes through its member checks, Base64
 * decoding and the limits before it becomes an ArtworkEdit. A reported picture goes through the
 * same size and dimension check, which sets its readOnly member.
 */
#include "kelu/edit_rules/artwork.hpp"

#include <array>
#include <optional>

#include "kelu/base64.hpp"
#include "kelu/bytes.hpp"

namespace kelu::edit_rules {
namespace {

constexpr std::string_view png_signature = "\x89PNG\r\n\x1A\n";

// The 24 bytes are the signature (8), the chunk length (4), the type (4), the width (4) and the
// height (4). The chunk length and the CRC are not checked.
std::optional<PictureDimensions> png_dimensions(std::string_view data) {
    if (data.size() < 24 || data.substr(0, 8) != png_signature || data.substr(12, 4) != "IHDR") {
        return std::nullopt;
    }
    return PictureDimensions{read_be32(data, 16), read_be32(data, 20)};
}

// The samples a pixel of each PNG colour type holds: greyscale, -, truecolour,
// indexed, greyscale with alpha, -, truecolour with alpha.
constexpr std::array<std::uint32_t, 7> png_channels = {1, 0, 3, 1, 2, 0, 4};

// The entries of the PLTE chunk, which stands before the first IDAT chunk.
std::uint32_t png_palette_entries(std::string_view data) {
    std::size_t pos = 8;
    // The first test keeps the unsigned subtraction from wrapping: a last chunk whose CRC is cut
    // off moves pos up to 4 bytes past the end.
    while (pos <= data.size() && data.size() - pos >= 8) {
        const std::uint32_t length = read_be32(data, pos);
        const std::string_view type = data.substr(pos + 4, 4);
        if (type == "IDAT" || type == "IEND" || length > data.size() - pos - 8) return 0;
        // An entry is three bytes (red, green, blue), so a chunk of 9 bytes holds 3 colours.
        if (type == "PLTE") return length / 3;
        // 12 covers the length, type and CRC fields, which the chunk's length does not count.
        pos += 12 + std::size_t{length};
    }
    return 0;
}

std::optional<PictureHeader> png_header(std::string_view data) {
    const auto size = png_dimensions(data);
    if (!size) return std::nullopt;
    PictureHeader header{*size, 0, 0};
    // With 24 or 25 bytes the size is known but the bit depth and colour type are not both there,
    // so depth stays 0.
    if (data.size() < 26) return header;
    const auto bit_depth = static_cast<unsigned char>(data[24]);
    const auto colour_type = static_cast<unsigned char>(data[25]);
    // 16 bits of colour type 6 give 16 * 4 = 64. The undefined types 1 and 5 give 0 through the
    // table, and those above 6 keep the initial 0.
    if (colour_type < png_channels.size()) header.depth = bit_depth * png_channels[colour_type];
    if (colour_type == 3) header.colors = png_palette_entries(data);
    return header;
}

// C4 (Huffman tables), C8 (reserved) and CC (arithmetic coding conditioning) lie within the range
// but do not start a frame.
bool is_jpeg_frame_header(unsigned char code) {
    return (code >= 0xC0 && code <= 0xCF) && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Walks the marker segments up to the first frame header and gives the
// position of its marker code; the header's precision, height, width and
// component count follow the segment length there. Every read is preceded by
// a check that the bytes are there.
std::optional<std::size_t> jpeg_frame_header(std::string_view data) {
    const std::size_t size = data.size();
    if (size < 6 || data[0] != '\xFF' || data[1] != '\xD8') return std::nullopt;
    const auto byte = [&data](std::size_t pos) { return static_cast<unsigned char>(data[pos]); };
    std::size_t pos = 2;
    while (true) {
        if (pos >= size || byte(pos) != 0xFF) return std::nullopt;
        while (pos < size && byte(pos) == 0xFF) ++pos;  // fill bytes
        if (pos >= size) return std::nullopt;
        const std::size_t m = pos;
        const unsigned char code = byte(m);
        // End of image or start of scan: no frame header came before it, so the size is unknown.
        if (code == 0xD9 || code == 0xDA) return std::nullopt;
        // These markers carry no length field, so the walk goes on right after the code. The size
        // test asks for 4 more bytes, as the one at the end of the loop does.
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            if (m + 5 > size) return std::nullopt;
            pos = m + 1;
            continue;
        }
        if (m + 3 > size) return std::nullopt;
        const std::size_t length = read_be16(data, m + 1);
        // The length counts its own two bytes, so a value below 2 is malformed. It starts at m +
        // 1, which makes m + 1 + length the first byte after the segment.
        if (length < 2 || m + 1 + length > size) return std::nullopt;
        // length >= 8 and the segment inside the data: m + 8 < size.
        if (is_jpeg_frame_header(code) && length >= 8) return m;
        pos = m + 1 + length;
        if (pos + 4 > size) return std::nullopt;
    }
}

std::optional<PictureHeader> jpeg_header(std::string_view data) {
    const auto m = jpeg_frame_header(data);
    if (!m) return std::nullopt;
    // Offsets from the marker code m: length at 1, precision at 3, height at 4, width at 6,
    // component count at 8. Height comes before width in the data, hence the swapped reads below.
    const auto precision = static_cast<unsigned char>(data[*m + 3]);
    const auto components = static_cast<unsigned char>(data[*m + 8]);
    return PictureHeader{{read_be16(data, *m + 6), read_be16(data, *m + 4)},
                         std::uint32_t{precision} * components,
                         0};
}

bool within_limits(const PictureDimensions& d) {
    // Each side is bounded before the product is taken.
    if (d.width < 1 || d.width > max_picture_side || d.height < 1 || d.height > max_picture_side) {
        return false;
    }
    // The sides alone would let 4096 x 4096 = 16,777,216 pixels through; 4096 x 3906 = 15,998,976
    // still passes.
    return d.width * d.height <= max_picture_pixels;
}

}  // namespace

std::optional<PictureDimensions> picture_dimensions(std::string_view data, std::string_view mime) {
    if (mime == "image/png") return png_dimensions(data);
    if (mime == "image/jpeg") {
        const auto header = jpeg_header(data);
        if (!header) return std::nullopt;
        return header->size;
    }
    return std::nullopt;
}

std::optional<PictureHeader> read_picture_header(std::string_view data, std::string_view mime) {
    if (mime == "image/png") return png_header(data);
    if (mime == "image/jpeg") return jpeg_header(data);
    return std::nullopt;
}

bool check_picture_dimensions(std::string_view data, std::string_view mime) {
    const std::optional<PictureDimensions> dimensions = picture_dimensions(data, mime);
    return dimensions && within_limits(*dimensions);
}

// The order of the checks decides which error a record with several faults gets. A text member of
// another JSON kind counts as absent.
Result<ArtworkEdit> parse_artwork_edit(const JsonValue& record) {
    const auto text_member = [&record](std::string_view key) {
        return find_json_member(record, key, JsonValue::value_t::string);
    };
    const JsonValue* mime = text_member("mime");
    if (!mime) return fail("Picture MIME required");
    const JsonValue* type = find_json_member(record, "type");
    const auto type_code = type ? json_non_negative_integer(*type) : std::nullopt;
    if (!type_code || *type_code > max_picture_type) return fail("Invalid picture type");
    const JsonValue* description = text_member("description");
    if (!description) return fail("Picture description required");
    const auto& description_text = description->get_ref<const std::string&>();
    if (description_text.size() > max_picture_description_bytes || contains_nul(description_text)) {
        return fail("Invalid picture description");
    }
    const JsonValue* data = text_member("data");
    // The text's length is tested before decoding, so an oversized text costs no decoding. The
    // limit admits up to 9 MiB of picture, which is why the decoded size is tested again below.
    if (!data || data->get_ref<const std::string&>().size() > max_picture_data_text) {
        return fail("Picture exceeds bounds");
    }
    auto picture = base64_decode(data->get_ref<const std::string&>());
    if (!picture) return fail("Invalid picture encoding");
    const auto& mime_text = mime->get_ref<const std::string&>();
    if (picture->size() > max_picture_bytes || !check_picture_dimensions(*picture, mime_text)) {
        return fail("Use a PNG or JPEG up to 8 MiB, 4096 pixels per side and 16 megapixels");
    }
    return ArtworkEdit{mime_text, description_text, static_cast<std::uint8_t>(*type_code),
                       std::move(*picture)};
}

JsonValue artwork_entry(std::string_view mime, std::uint8_t type, std::string_view description,
                        std::string_view data, std::uint64_t source_index) {
    const bool writable = data.size() <= max_picture_bytes && check_picture_dimensions(data, mime);
    JsonValue entry = JsonValue::object();
    entry["mime"] = std::string(mime);
    // Widened to 64 bits unsigned so that the number has the same kind as one parsed from JSON,
    // and json_equal can match a list sent back.
    entry["type"] = std::uint64_t{type};
    entry["description"] = std::string(description);
    entry["data"] = base64_encode(data);
    entry["sourceIndex"] = source_index;
    entry["readOnly"] = !writable;
    return entry;
}

}  // namespace kelu::edit_rules

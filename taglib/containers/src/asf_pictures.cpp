#include "asf_pictures.hpp"

#include "asf_values.hpp"
#include "kelu/bytes.hpp"

namespace kelu::containers {
namespace {

constexpr std::size_t picture_head_bytes = 5;  // type and data length
constexpr std::uint8_t picture_type_count = 21;

}  // namespace

Result<AsfPicture> parse_asf_picture(const AsfAttribute& attribute) {
    const std::string_view value = attribute.value;
    if (attribute.data_type != asf_byte_array || value.size() < 9) {
        return fail("Invalid ASF picture record");
    }
    ByteReader reader(value);
    AsfPicture picture;
    picture.type = reader.u8();
    if (picture.type >= picture_type_count) return fail("Unknown ASF picture type");
    const std::uint32_t length = reader.u32le();
    KELU_TRY_ASSIGN(auto mime, read_asf_picture_string(value, picture_head_bytes));
    KELU_TRY_ASSIGN(auto description, read_asf_picture_string(value, mime.second));
    if (value.size() - description.second != length) {
        return fail("ASF picture data-length mismatch");
    }
    picture.mime = std::move(mime.first);
    picture.description = std::move(description.first);
    picture.data = std::string(value.substr(description.second));
    return picture;
}

std::string encode_asf_picture(const AsfPicture& picture) {
    std::string value(1, static_cast<char>(picture.type));
    append_le32(value, static_cast<std::uint32_t>(picture.data.size()));
    value += encode_asf_utf16z(picture.mime);
    value += encode_asf_utf16z(picture.description);
    value += picture.data;
    return value;
}

}  // namespace kelu::containers

/*
 * Assembles ASF bytes from the inside out: records go into attribute objects, objects into a
 * header, and the header is joined with a data object into a file. Each level is a plain string
 * whose size is measured once its content is complete, so children are built before their parents.
 * Counts and lengths are cast to the width of their fields, so callers must keep them within 16 or
 * 32 bits. The total file size is known only at the end and is patched into the finished bytes.
 */
#include "asf_builder.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "kelu/text.hpp"

namespace kelu::test {
namespace {

std::uint8_t hex_pair(std::string_view text, std::size_t at) {
    return static_cast<std::uint8_t>(std::stoi(std::string(text.substr(at, 2)), nullptr, 16));
}

}  // namespace

std::string guid(std::string_view text) {
    // The first three groups are stored little-endian, the rest as written.
    static constexpr std::size_t positions[16] = {6,  4,  2,  0,  11, 9,  16, 14,
                                                  19, 21, 24, 26, 28, 30, 32, 34};
    std::string bytes;
    // The text "75B22630-668E-..." gives 30 26 B2 75 from positions 6, 4, 2, 0 and then 8E 66 from
    // positions 11 and 9.
    for (std::size_t at : positions) bytes.push_back(static_cast<char>(hex_pair(text, at)));
    return bytes;
}

std::string utf16z(std::string_view text) {
    std::string bytes;
    append_utf16(bytes, text, Utf16Order::LittleEndian);
    // The terminator is built by count, because a literal "\0\0" would convert to an empty string.
    return bytes + std::string(2, '\0');
}

std::string asf_object(std::string_view guid_text, std::string_view content) {
    // The 24 bytes are the GUID (16) and the size field itself (8), so 10 bytes of content store a
    // size of 34.
    std::string object = guid(guid_text) + le64(24 + content.size());
    object.append(content);
    return object;
}

std::string file_properties(std::uint64_t file_size, std::uint32_t flags) {
    std::string content(test_file_id);
    // The file size stands right behind the 16-byte File ID; asf_file relies on that place when it
    // patches the value.
    content += le64(file_size) + le64(0) + le64(1);    // size, creation date, packets
    content += le64(500000) + le64(500000) + le64(0);  // play and send duration, preroll
    content += le32(flags) + le32(400) + le32(400) + le32(24000);
    return asf_object(asf::file_properties, content);
}

std::string content_description(std::string_view title, std::string_view author,
                                std::string_view copyright, std::string_view description,
                                std::string_view rating) {
    std::string content;
    // All five lengths come before the first text, so both loops must use the same order.
    for (std::string_view text : {title, author, copyright, description, rating})
        content += le16(static_cast<std::uint16_t>(text.size()));
    for (std::string_view text : {title, author, copyright, description, rating})
        content += std::string(text);
    return asf_object(asf::content_description, content);
}

std::string extended_record(std::string_view name, std::uint16_t type, std::string_view value) {
    const std::string stored = utf16z(name);
    // The name's length is in bytes with its terminator: "Mood" stores 10.
    return le16(static_cast<std::uint16_t>(stored.size())) + stored + le16(type) +
           le16(static_cast<std::uint16_t>(value.size())) + std::string(value);
}

std::string metadata_record(std::string_view name, std::uint16_t type, std::string_view value,
                            std::uint16_t language, std::uint16_t stream) {
    const std::string stored = utf16z(name);
    // Unlike an extended record, the name's bytes follow all the lengths, and the value's length
    // takes 32 bits.
    return le16(language) + le16(stream) + le16(static_cast<std::uint16_t>(stored.size())) +
           le16(type) + le32(static_cast<std::uint32_t>(value.size())) + stored +
           std::string(value);
}

std::string attribute_object(std::string_view guid_text, const std::vector<std::string>& records) {
    std::string content = le16(static_cast<std::uint16_t>(records.size()));
    for (const std::string& record : records) content += record;
    return asf_object(guid_text, content);
}

std::string header_extension(const std::vector<std::string>& children, std::string_view reserved,
                             std::uint16_t version) {
    std::string inner;
    for (const std::string& child : children) inner += child;
    // The stored 32-bit size covers the children alone, not the 22 bytes of GUID, version and size
    // before them.
    return asf_object(
        asf::header_extension,
        guid(reserved) + le16(version) + le32(static_cast<std::uint32_t>(inner.size())) + inner);
}

std::string header_object(const std::vector<std::string>& children) {
    std::string inner;
    for (const std::string& child : children) inner += child;
    // The 30 bytes are GUID (16), size (8), child count (4) and two reserved bytes, so 100 bytes
    // of children store 130.
    return guid(asf::header) + le64(30 + inner.size()) +
           le32(static_cast<std::uint32_t>(children.size())) + "\x01\x02" + inner;
}

std::string asf_file(const std::vector<std::string>& children, std::string_view packets,
                     std::string_view trailing) {
    const std::string data = asf_object(
        asf::data, std::string(test_file_id) + le64(1) + "\x01\x01" + std::string(packets));
    std::string file = header_object(children);
    file += data;
    file += trailing;
    const std::string head = guid(asf::file_properties);
    std::size_t at = 30;
    for (const std::string& child : children) {
        // The sum skips the child's 24-byte head and its File ID; with File Properties as the
        // first child the size lands at byte 30 + 24 + 16 = 70. Eight bytes replace eight, so the
        // file's length and the later offsets stay valid.
        if (child.compare(0, 16, head) == 0) file.replace(at + 24 + 16, 8, le64(file.size()));
        at += child.size();
    }
    return file;
}

std::string asf_fixture(std::string_view name) {
    const std::string path =
        std::string(KELU_SOURCE_DIR) + "/taglib/containers/tests/fixtures/asf/" + std::string(name);
    std::ifstream in(path, std::ios::binary);
    // A missing fixture throws, so that it cannot pass for an empty file.
    if (!in) throw std::runtime_error("missing fixture " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace kelu::test

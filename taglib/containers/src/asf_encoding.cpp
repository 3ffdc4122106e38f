/*
 * Turns a tree of header objects back into bytes and builds the records of new attributes. Both
 * public encoders go through append_objects, which picks an append_content overload by the type
 * held in each body; the Header Extension overload calls append_objects again for its children.
 * Sizes are not computed ahead: a blank field is written first and filled in once the content
 * behind it is in place. All these helpers append to one shared string, which is left half written
 * when one of them fails, so the encoders return only the error then.
 */
#include "asf_encoding.hpp"

#include <limits>
#include <utility>

#include "asf_guids.hpp"
#include "asf_object_lists.hpp"
#include "asf_tree.hpp"
#include "asf_values.hpp"
#include "kelu/bytes.hpp"

namespace kelu::containers {
namespace {

// The largest length or count a 16-bit field can hold. Sizes are compared with it before they are
// narrowed for such a field, since the cast alone would silently wrap.
constexpr std::size_t max_word = std::numeric_limits<std::uint16_t>::max();
constexpr std::string_view header_too_large = "ASF header exceeds 16 MiB";
constexpr std::uint16_t standard_extension_version = 6;

void append_guid(std::string& out, const Guid& guid) {
    out.append(reinterpret_cast<const char*>(guid.bytes.data()), guid.bytes.size());
}

Status append_content(std::string& out, const AsfRawBody& raw) {
    out += raw.content;
    return {};
}

// The five lengths stand together in front of the five texts, hence two passes over the strings.
// An empty string still writes its zero length.
Status append_content(std::string& out, const AsfContentDescription& description) {
    for (const std::string& text : description.strings) {
        if (text.size() > max_word) return fail("ASF content string exceeds WORD length");
        append_le16(out, static_cast<std::uint16_t>(text.size()));
    }
    for (const std::string& text : description.strings) out += text;
    return {};
}

Status append_content(std::string& out, const AsfAttributeList& list) {
    if (list.attributes.size() > max_word) return fail("Too many ASF attributes");
    append_le16(out, static_cast<std::uint16_t>(list.attributes.size()));
    for (const AsfAttribute& attribute : list.attributes) out += attribute.record;
    return {};
}

// Declared ahead because a Header Extension's content is itself an object list, so the two
// functions call each other.
Status append_objects(std::string& out, const std::vector<AsfObject>& objects);

Status append_content(std::string& out, const AsfHeaderExtension& extension) {
    append_guid(out, extension.reserved_1);
    append_le16(out, extension.reserved_2);
    const std::size_t data_size_at = out.size();
    append_le32(out, 0);
    KELU_TRY(append_objects(out, extension.children));
    // The size field does not count its own four bytes: with 60 bytes of children the string has
    // grown by 64 since data_size_at, and 60 is stored.
    write_le(out, data_size_at, out.size() - data_size_at - 4, 4);
    return {};
}

// Each object is written in place: its head with a blank size, its content,
// then the size. The bytes of one list may not pass 16 MiB.
Status append_objects(std::string& out, const std::vector<AsfObject>& objects) {
    const std::size_t list_start = out.size();
    for (const AsfObject& object : objects) {
        const std::size_t head = out.size();
        append_guid(out, object.guid);
        append_le64(out, 0);
        KELU_TRY(std::visit([&out](const auto& body) { return append_content(out, body); },
                            object.body));
        // The stored size covers the 24-byte head as well, so an object with 10 content bytes
        // stores 34.
        const std::size_t size = out.size() - head;
        // Measured from the start of this list, so the Header Object's own 30 bytes are not
        // counted here; encode_asf_header checks the total again. A nested list also counts
        // towards the list around it.
        if (out.size() - list_start > max_asf_header_bytes) {
            return fail(std::string(header_too_large));
        }
        write_le(out, head + 16, size, 8);
    }
    return {};
}

}  // namespace

Result<std::string> encode_asf_objects(const std::vector<AsfObject>& objects) {
    std::string bytes;
    KELU_TRY(append_objects(bytes, objects));
    return bytes;
}

Result<std::string> encode_asf_header(const std::vector<AsfObject>& objects,
                                      const std::array<std::uint8_t, 2>& reserved) {
    if (count_asf_objects(objects) > max_asf_header_entries) {
        return fail("ASF object/attribute count exceeds bounds");
    }
    std::string header;
    append_guid(header, asf_header_guid);
    append_le64(header, 0);
    append_le32(header, static_cast<std::uint32_t>(objects.size()));
    header.push_back(static_cast<char>(reserved[0]));
    header.push_back(static_cast<char>(reserved[1]));
    KELU_TRY(append_objects(header, objects));
    if (header.size() > max_asf_header_bytes) return fail(std::string(header_too_large));
    // The total includes the 30 bytes in front of the children, and its field sits right behind
    // the 16-byte GUID.
    write_le(header, 16, header.size(), 8);
    return header;
}

Result<AsfAttribute> encode_asf_attribute(std::string_view name, std::uint16_t data_type,
                                          std::string_view value, AsfAttributeKind kind) {
    const std::string name_bytes = encode_asf_utf16z(name);
    if (name_bytes.size() > max_word) return fail("ASF name exceeds WORD length");
    AsfAttribute attribute;
    attribute.name = std::string(name);
    attribute.value = std::string(value);
    attribute.data_type = data_type;
    attribute.kind = kind;
    std::string& record = attribute.record;
    if (kind == AsfAttributeKind::ExtendedContentDescription) {
        // Only this record kind has a 16-bit value length: 65,535 bytes still fit, while one more
        // must be stored under another kind.
        if (value.size() > max_word) return fail("ASF value needs metadata-library storage");
        append_le16(record, static_cast<std::uint16_t>(name_bytes.size()));
        record += name_bytes;
        append_le16(record, data_type);
        append_le16(record, static_cast<std::uint16_t>(value.size()));
    } else {
        // Here the fixed-size fields all come first and the name follows them, whereas the record
        // above puts the name between its length and the data type.
        append_le16(record, 0);  // language index
        append_le16(record, 0);  // stream number
        append_le16(record, static_cast<std::uint16_t>(name_bytes.size()));
        append_le16(record, data_type);
        append_le32(record, static_cast<std::uint32_t>(value.size()));
        record += name_bytes;
    }
    record += value;
    return attribute;
}

void append_asf_attribute(std::vector<AsfObject>& objects, AsfAttribute attribute) {
    if (attribute.kind == AsfAttributeKind::ExtendedContentDescription) {
        first_or_new_asf_object(objects, asf_extended_content_description_guid,
                                AsfAttributeList{AsfAttributeKind::ExtendedContentDescription, {}})
            .attributes.push_back(std::move(attribute));
        return;
    }
    // The reference points into the objects vector. It stays valid below because the second call
    // can only grow the extension's own child list.
    AsfHeaderExtension& extension = first_or_new_asf_object(
        objects, asf_header_extension_guid,
        AsfHeaderExtension{asf_reserved_1_guid, standard_extension_version, {}});
    first_or_new_asf_object(extension.children, asf_metadata_library_guid,
                            AsfAttributeList{AsfAttributeKind::MetadataLibrary, {}})
        .attributes.push_back(std::move(attribute));
}

}  // namespace kelu::containers

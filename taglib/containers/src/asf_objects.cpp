// The Header Object's children: each object's head, then the body of the
// objects the editor models (the three attribute objects, the Content
// Description and the Header Extension); every other object stays raw.
#include <utility>

#include "asf_guids.hpp"
#include "asf_layout.hpp"
#include "asf_values.hpp"

namespace kelu::containers {
namespace {

constexpr std::string_view truncated_word = "Truncated ASF WORD";
constexpr std::string_view truncated_dword = "Truncated ASF DWORD";
constexpr std::string_view truncated_qword = "Truncated ASF QWORD";
constexpr std::string_view truncated_value = "Truncated ASF value";
constexpr std::uint64_t max_object_bytes = max_asf_header_bytes;
constexpr std::size_t header_extension_prefix_bytes = 22;

// The reader's first error, as the failure of a result of any type.
std::unexpected<Error> failure_of(const ByteReader& reader) {
    return fail(*reader.error());
}

// The decoded, non-empty name of a record; the reader has just taken its bytes.
Result<std::string> record_name(std::string_view bytes) {
    KELU_TRY_ASSIGN(std::string name, decode_asf_utf16(bytes));
    if (name.empty()) return fail("Empty ASF attribute name");
    return name;
}

// An Extended Content Description record: name length, name, data type,
// value length, value.
Result<AsfAttribute> read_extended_record(ByteReader& reader) {
    AsfAttribute attribute;
    const std::uint16_t name_length = reader.u16le(truncated_word);
    const std::string_view name = reader.take(name_length, truncated_value);
    if (!reader.ok()) return failure_of(reader);
    KELU_TRY_ASSIGN(attribute.name, record_name(name));
    attribute.data_type = reader.u16le(truncated_word);
    const std::uint16_t value_length = reader.u16le(truncated_word);
    attribute.value = std::string(reader.take(value_length, truncated_value));
    if (!reader.ok()) return failure_of(reader);
    attribute.kind = AsfAttributeKind::ExtendedContentDescription;
    return attribute;
}

// A Metadata or Metadata Library record: language index (or the reserved
// word), stream number, name length, data type, 32-bit value length, name,
// value.
Result<AsfAttribute> read_metadata_record(ByteReader& reader, AsfAttributeKind kind) {
    AsfAttribute attribute;
    attribute.kind = kind;
    attribute.language_index = reader.u16le(truncated_word);
    attribute.stream_number = reader.u16le(truncated_word);
    const std::uint16_t name_length = reader.u16le(truncated_word);
    attribute.data_type = reader.u16le(truncated_word);
    const std::uint32_t value_length = reader.u32le(truncated_dword);
    const std::string_view name = reader.take(name_length, truncated_value);
    if (!reader.ok()) return failure_of(reader);
    KELU_TRY_ASSIGN(attribute.name, record_name(name));
    attribute.value = std::string(reader.take(value_length, truncated_value));
    if (!reader.ok()) return failure_of(reader);
    return attribute;
}

Result<AsfAttributeList> read_attribute_list(std::string_view content, AsfAttributeKind kind,
                                             std::size_t& counter) {
    ByteReader reader(content);
    const std::uint16_t count = reader.u16le(truncated_word);
    if (!reader.ok()) return failure_of(reader);
    AsfAttributeList list{kind, {}};
    list.attributes.reserve(count);
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t start = reader.position();
        KELU_TRY_ASSIGN(AsfAttribute attribute, kind == AsfAttributeKind::ExtendedContentDescription
                                                    ? read_extended_record(reader)
                                                    : read_metadata_record(reader, kind));
        attribute.record = std::string(content.substr(start, reader.position() - start));
        list.attributes.push_back(std::move(attribute));
    }
    if (reader.remaining() != 0) return fail("Unmodeled ASF attribute trailing bytes");
    counter += count;
    if (counter > max_asf_header_entries) return fail("ASF object/attribute count exceeds bounds");
    return list;
}

// Five lengths, then the five strings, which must end exactly at the end of
// the object. The lengths are read through the checked reader, so an object
// too short to hold all five fails before any string is looked at.
Result<AsfContentDescription> read_content_description(std::string_view content) {
    ByteReader reader(content);
    std::array<std::uint16_t, 5> lengths{};
    for (std::uint16_t& length : lengths) length = reader.u16le(truncated_word);
    AsfContentDescription description;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        description.strings[i] = std::string(reader.take(lengths[i], truncated_value));
    }
    if (!reader.ok()) return failure_of(reader);
    if (reader.remaining() != 0) return fail("Unmodeled ASF content description tail");
    return description;
}

Result<AsfHeaderExtension> read_header_extension(std::string_view content, int depth,
                                                 std::size_t& counter) {
    const std::size_t size = content.size() + asf_object_head_bytes;
    if (size <= 41) return fail("Truncated ASF header extension");
    if (size <= 45) return fail(std::string(truncated_dword));
    ByteReader reader(content);
    AsfHeaderExtension extension;
    extension.reserved_1 = reader.guid();
    extension.reserved_2 = reader.u16le();
    const std::uint32_t data_size = reader.u32le();
    if (data_size != size - asf_object_head_bytes - header_extension_prefix_bytes) {
        return fail("ASF extension extent mismatch");
    }
    KELU_TRY_ASSIGN(extension.children, parse_asf_objects(reader.rest(), depth + 1, counter));
    return extension;
}

bool is_attribute_object(const Guid& guid) {
    return guid == asf_extended_content_description_guid || guid == asf_metadata_guid ||
           guid == asf_metadata_library_guid;
}

AsfAttributeKind attribute_kind_of(const Guid& guid) {
    if (guid == asf_metadata_guid) return AsfAttributeKind::Metadata;
    if (guid == asf_metadata_library_guid) return AsfAttributeKind::MetadataLibrary;
    return AsfAttributeKind::ExtendedContentDescription;
}

Result<AsfObject> read_object_body(const Guid& guid, std::string_view content, int depth,
                                   std::size_t& counter) {
    const std::size_t size = content.size() + asf_object_head_bytes;
    AsfObject object{guid, AsfRawBody{}};
    if (is_attribute_object(guid)) {
        if (size <= 25) return fail(std::string(truncated_word));
        KELU_TRY_ASSIGN(object.body,
                        read_attribute_list(content, attribute_kind_of(guid), counter));
    } else if (guid == asf_header_extension_guid) {
        KELU_TRY_ASSIGN(object.body, read_header_extension(content, depth, counter));
    } else if (guid == asf_content_description_guid) {
        if (size <= 25) return fail(std::string(truncated_word));
        KELU_TRY_ASSIGN(object.body, read_content_description(content));
    } else {
        object.body = AsfRawBody{std::string(content)};
    }
    return object;
}

}  // namespace

Result<std::vector<AsfObject>> parse_asf_objects(std::string_view bytes, int depth,
                                                 std::size_t& counter) {
    std::vector<AsfObject> objects;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (depth >= max_asf_depth || ++counter > max_asf_header_entries) {
            return fail("ASF object bounds exceeded");
        }
        ByteReader head(bytes.substr(at));
        const Guid guid = head.guid(truncated_value);
        const std::uint64_t size = head.u64le(truncated_qword);
        if (!head.ok()) return failure_of(head);
        if (size < asf_object_head_bytes || size > max_object_bytes) {
            return fail("Invalid ASF object size");
        }
        if (size > bytes.size() - at) return fail(std::string(truncated_value));
        const std::string_view content =
            bytes.substr(at + asf_object_head_bytes, size - asf_object_head_bytes);
        KELU_TRY_ASSIGN(AsfObject object, read_object_body(guid, content, depth, counter));
        objects.push_back(std::move(object));
        at += size;
    }
    return objects;
}

}  // namespace kelu::containers

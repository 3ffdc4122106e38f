// The Header Object read whole, its checks, and the walk over the top-level
// objects behind it, of which only the heads (and the start of the Data
// Object) are read.
#include "asf_layout.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "asf_guids.hpp"
#include "asf_values.hpp"
#include "kelu/bytes.hpp"

namespace kelu::containers {
namespace {

// The 24-byte object head plus the 26 identity bytes that check_data_object reads.
constexpr std::uint64_t min_data_object_bytes = 50;
constexpr std::size_t data_identity_bytes = 26;  // File ID, Total Data Packets, reserved

constexpr std::string_view protected_warning = "Protected/signed ASF is read only";
constexpr std::string_view marker_warning =
    "ASF markers need offset-aware review; retained read only";

// The flag is only ever raised, so findings can come in any order. Equal warnings are not merged:
// two protected objects add the same text twice.
void mark_read_only(std::string_view warning, bool& read_only, std::vector<std::string>& warnings) {
    read_only = true;
    warnings.emplace_back(warning);
}

bool is_protection_guid(const Guid& guid) {
    return guid == asf_content_encryption_guid || guid == asf_extended_content_encryption_guid ||
           guid == asf_digital_signature_guid || guid == asf_advanced_content_encryption_guid;
}

// The checks that hold wherever an object stands, the top level included.
void check_object_guid(const Guid& guid, bool& read_only, std::vector<std::string>& warnings) {
    if (is_protection_guid(guid)) mark_read_only(protected_warning, read_only, warnings);
    if (guid == asf_marker_guid) mark_read_only(marker_warning, read_only, warnings);
}

// The span covers everything from the offset to the end of the string. It is valid only until the
// string is resized or moved, and the offset must not exceed the size.
std::span<std::uint8_t> writable(std::string& bytes, std::size_t from) {
    return {reinterpret_cast<std::uint8_t*>(bytes.data()) + from, bytes.size() - from};
}

// Looks at the given list alone, not inside Header Extensions. Absent objects pass; a missing File
// Properties Object is reported by check_file_properties.
Status check_unique_children(const std::vector<AsfObject>& objects) {
    constexpr std::array<Guid, 4> unique = {asf_file_properties_guid, asf_content_description_guid,
                                            asf_extended_content_description_guid,
                                            asf_header_extension_guid};
    for (const Guid& guid : unique) {
        const auto count = std::ranges::count_if(
            objects, [&guid](const AsfObject& object) { return object.guid == guid; });
        if (count > 1) return fail("Ambiguous duplicate ASF header object");
    }
    return {};
}

Status check_file_properties(AsfLayout& layout, std::uint64_t stream_length) {
    const AsfObject* properties = find_asf_file_properties(layout.objects);
    if (!properties) return fail("Missing ASF file properties");
    const std::string& content = std::get<AsfRawBody>(properties->body).content;
    // This exact length is what makes the fixed offsets readable, here and later in
    // check_data_object; the furthest field, the flags, ends at byte 68 of 80.
    if (content.size() != asf_file_properties_bytes) {
        return fail("Unsupported ASF file properties length");
    }
    // The whole field is compared, not just the one bit: 0 makes the file read-only, and so does
    // 3, where another bit is set beside the seekable one.
    if (read_le32(content, asf_flags_offset) != asf_seekable_flags) {
        mark_read_only("Broadcast/non-seekable or unmodeled ASF flags are read only",
                       layout.read_only, layout.warnings);
    }
    KELU_TRY_ASSIGN(const std::uint64_t file_size, read_asf_qword(content, asf_file_size_offset));
    if (file_size != stream_length) {
        mark_read_only("ASF declared file size differs from its physical size; read only",
                       layout.read_only, layout.warnings);
    }
    return {};
}

// The first object behind the header: the Data Object, whose identity must be
// the one the File Properties Object announces.
Status check_data_object(const media_io::CallerStream& stream, const Guid& guid, std::uint64_t size,
                         AsfLayout& layout) {
    // A wrong first object fails the parse rather than making the file read-only, because the
    // header must be directly followed by its data. The size includes the object's head.
    if (guid != asf_data_guid || size < min_data_object_bytes) {
        return fail("ASF Data must follow Header");
    }
    std::array<std::uint8_t, data_identity_bytes> identity{};
    // No seek is needed: the caller has just read the 24-byte head, so the stream stands at the
    // first content byte.
    KELU_TRY(media_io::caller_stream_read_exact(stream, identity));
    const std::string_view bytes(reinterpret_cast<const char*>(identity.data()), identity.size());
    // The pointer is not tested because parse_asf_header has already failed for a layout without
    // File Properties. This function must therefore run after it.
    const std::string& properties =
        std::get<AsfRawBody>(find_asf_file_properties(layout.objects)->body).content;
    KELU_TRY_ASSIGN(const std::uint64_t packets, read_asf_qword(bytes, 16));
    KELU_TRY_ASSIGN(const std::uint64_t announced,
                    read_asf_qword(properties, asf_packet_count_offset));
    // Both contents begin with the 16-byte File ID. The packet count follows it directly in the
    // Data Object but stands at offset 32 in File Properties.
    if (bytes.substr(0, 16) != std::string_view(properties).substr(0, 16) || packets != announced) {
        return fail("ASF Data/File properties identity mismatch");
    }
    if (identity[24] != 0x01 || identity[25] != 0x01) {
        mark_read_only("Unmodeled ASF Data reserved bytes; read only", layout.read_only,
                       layout.warnings);
    }
    return {};
}

// The objects behind the header must tile the stream exactly.
Status walk_trailing_objects(const media_io::CallerStream& stream, std::uint64_t length,
                             AsfLayout& layout) {
    // The header was read whole from offset 0, so its length is the offset of the first object
    // behind it. parse_asf has made sure that at least 50 bytes remain there, so the loop runs at
    // least once and the Data Object is always checked.
    const std::uint64_t data_offset = layout.header.size();
    std::size_t count = 0;
    for (std::uint64_t at = data_offset; at < length;) {
        // A tail too short for a head, such as 10 stray bytes, fails instead of being ignored. The
        // subtraction cannot wrap because the loop condition keeps the position below the length.
        if (++count > max_asf_trailing_objects || length - at < asf_object_head_bytes) {
            return fail("ASF trailing object bounds exceeded");
        }
        KELU_TRY(media_io::caller_stream_seek(stream, media_io::SeekFromStart{at}));
        std::array<std::uint8_t, asf_object_head_bytes> head{};
        KELU_TRY(media_io::caller_stream_read_exact(stream, head));
        const std::string_view head_bytes(reinterpret_cast<const char*>(head.data()), head.size());
        const Guid guid = guid_from_bytes(head_bytes.substr(0, 16));
        KELU_TRY_ASSIGN(const std::uint64_t size, read_asf_qword(head_bytes, 16));
        // Compared with the bytes left instead of adding the size to the position, which could
        // overflow 64 bits. With a length of 1000 and an object at 900, sizes from 24 to 100 pass,
        // and 100 ends the walk. The lower bound also guarantees that each round moves forward.
        if (size < asf_object_head_bytes || size > length - at) {
            return fail("Invalid ASF trailing object extent");
        }
        if (at == data_offset) {
            KELU_TRY(check_data_object(stream, guid, size, layout));
        } else if (guid == asf_data_guid) {
            return fail("Multiple ASF Data objects are unsupported");
        }
        check_object_guid(guid, layout.read_only, layout.warnings);
        at += size;
    }
    return {};
}

}  // namespace

// The result points into the vector, so it holds only as long as the vector is not changed. When
// there are several matches the first is returned.
const AsfObject* find_asf_file_properties(const std::vector<AsfObject>& objects) {
    const auto found = std::ranges::find(objects, asf_file_properties_guid, &AsfObject::guid);
    return found == objects.end() ? nullptr : &*found;
}

AsfObject* find_asf_file_properties(std::vector<AsfObject>& objects) {
    const auto found = std::ranges::find(objects, asf_file_properties_guid, &AsfObject::guid);
    return found == objects.end() ? nullptr : &*found;
}

void check_asf_header_objects(const std::vector<AsfObject>& objects, bool& read_only,
                              std::vector<std::string>& warnings) {
    for (const AsfObject& object : objects) {
        check_object_guid(object.guid, read_only, warnings);
        const auto* extension = std::get_if<AsfHeaderExtension>(&object.body);
        if (!extension) continue;
        if (extension->reserved_1 != asf_reserved_1_guid || extension->reserved_2 != 6) {
            mark_read_only("Unmodeled ASF extension version; read only", read_only, warnings);
        }
        // An object's own warnings come before those of its children, and both go into the same
        // flag and list.
        check_asf_header_objects(extension->children, read_only, warnings);
    }
}

bool recognises_asf(const media_io::StreamSignature& head) {
    return head == asf_header_guid.bytes;
}

Result<AsfLayout> parse_asf_header(std::string header, std::uint64_t stream_length) {
    const std::string_view bytes = header;
    // The length test must stay first, since the reads behind it rely on 30 bytes being there. A
    // size that cannot be read becomes 0, which never equals a length that passed that test.
    if (bytes.size() < asf_header_head_bytes ||
        guid_from_bytes(bytes.substr(0, 16)) != asf_header_guid ||
        read_asf_qword(bytes, 16).value_or(0) != bytes.size() ||
        bytes.size() > max_asf_header_bytes) {
        return fail("Invalid ASF header extent");
    }
    // Only this pair is accepted, and it is also the default of the layout's reserved field, which
    // is therefore not assigned below.
    if (bytes[28] != '\x01' || bytes[29] != '\x02') {
        return fail("Unsupported ASF header reserved bytes");
    }
    std::size_t counter = 0;
    KELU_TRY_ASSIGN(std::vector<AsfObject> objects,
                    parse_asf_objects(bytes.substr(asf_header_head_bytes), 0, counter));
    // The stored number covers direct children only; objects nested in a Header Extension are not
    // part of it.
    if (objects.size() != read_le32(bytes, 24)) return fail("ASF header object count mismatch");
    KELU_TRY(check_unique_children(objects));

    AsfLayout layout;
    layout.objects = std::move(objects);
    // Runs before the recursive check, so the flag and file size warnings come first in the list.
    KELU_TRY(check_file_properties(layout, stream_length));
    check_asf_header_objects(layout.objects, layout.read_only, layout.warnings);
    // Moved only now because the view used for the checks above refers to this string and may not
    // outlive the move.
    layout.header = std::move(header);
    return layout;
}

// The header is read in two steps: its fixed 30 bytes give the declared size, and the rest is read
// once that size has been checked.
Result<AsfLayout> parse_asf(const media_io::CallerStream& stream) {
    KELU_TRY_ASSIGN(const std::uint64_t length, media_io::caller_stream_reported_length(stream));
    KELU_TRY(media_io::caller_stream_rewind(stream));
    std::string header(asf_header_head_bytes, '\0');
    KELU_TRY(media_io::caller_stream_read_exact(stream, writable(header, 0)));
    KELU_TRY_ASSIGN(const std::uint64_t declared, read_asf_qword(header, 16));
    // The largest header that leaves space for a minimal Data Object: 950 for a stream of 1000
    // bytes. A stream of 40 bytes gives 0, where a plain unsigned subtraction would wrap to a huge
    // number.
    const std::uint64_t room = length < min_data_object_bytes ? 0 : length - min_data_object_bytes;
    if (declared < asf_header_head_bytes || declared > max_asf_header_bytes || declared > room) {
        return fail("ASF header exceeds bounds or missing Data object");
    }
    // Resizing keeps the 30 bytes already read, and the next read continues behind them. The
    // bounds test comes first so that a false size cannot request more than 16 MiB.
    header.resize(declared);
    KELU_TRY(media_io::caller_stream_read_exact(stream, writable(header, asf_header_head_bytes)));
    KELU_TRY_ASSIGN(AsfLayout layout, parse_asf_header(std::move(header), length));
    KELU_TRY(walk_trailing_objects(stream, length, layout));
    return layout;
}

}  // namespace kelu::containers

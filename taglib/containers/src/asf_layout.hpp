// The structure of an ASF (WMA) file: its whole Header Object, the parsed
// tree of the header's child objects with their metadata attributes, and the
// reasons for which the file is kept read-only.
//
// Parsing is strict: a structural fault fails with one message and no layout.
// A structure that is understood but that the editor does not model (broadcast
// flags, a stale file size, protection, markers, an unknown extension version,
// odd Data reserved bytes) sets `read_only` and adds one warning per finding;
// the file is still reported. All integers are little-endian; GUIDs are
// compared as their 16 stored bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kelu/byte_reader.hpp"
#include "kelu/media_io/caller_stream.hpp"
#include "kelu/media_io/format_adapter.hpp"
#include "kelu/result.hpp"

namespace kelu::containers {

// Where an attribute is stored. ContentDescription marks only the entries
// made from the Content Description Object's five strings.
enum class AsfAttributeKind : std::uint8_t {
    ExtendedContentDescription = 0,
    Metadata = 1,
    MetadataLibrary = 2,
    ContentDescription = 3,
};

// Stored data types of attribute values.
enum AsfDataType : std::uint16_t {
    asf_unicode = 0,
    asf_byte_array = 1,
    asf_bool = 2,
    asf_dword = 3,
    asf_qword = 4,
    asf_word = 5,
    asf_guid_value = 6,
};

// One named value. `record` is the complete stored record (first byte through
// the last value byte); the encoder writes it back verbatim, so an attribute
// that is not edited keeps its bytes exactly.
struct AsfAttribute {
    std::string name;  // decoded, never empty
    std::string value;
    std::string record;
    // The Metadata Library's language list index; the Metadata Object's first,
    // reserved word; 0 for Extended Content Description records.
    std::uint16_t language_index = 0;
    std::uint16_t stream_number = 0;  // 0 for Extended Content Description records
    std::uint16_t data_type = asf_unicode;
    AsfAttributeKind kind = AsfAttributeKind::ExtendedContentDescription;
    bool operator==(const AsfAttribute&) const = default;
};

struct AsfObject;

// The content of any object the parser does not open, after its 24-byte head.
struct AsfRawBody {
    std::string content;
    bool operator==(const AsfRawBody&) const = default;
};

// The five stored strings (UTF-16LE, terminator included when the file has
// one), decoded only when read.
enum AsfContentField : std::size_t {
    asf_title = 0,
    asf_author = 1,
    asf_copyright = 2,
    asf_description = 3,
    asf_rating = 4,
};
inline constexpr std::array<std::string_view, 5> asf_content_field_names = {
    "Title", "Author", "Copyright", "Description", "Rating"};

struct AsfContentDescription {
    std::array<std::string, 5> strings;
    bool operator==(const AsfContentDescription&) const = default;
};

// The records of an Extended Content Description, Metadata or Metadata
// Library Object.
struct AsfAttributeList {
    AsfAttributeKind kind = AsfAttributeKind::ExtendedContentDescription;
    std::vector<AsfAttribute> attributes;
    bool operator==(const AsfAttributeList&) const = default;
};

struct AsfHeaderExtension {
    Guid reserved_1;
    std::uint16_t reserved_2 = 0;
    std::vector<AsfObject> children;
    bool operator==(const AsfHeaderExtension&) const;
};

struct AsfObject {
    Guid guid;
    std::variant<AsfRawBody, AsfContentDescription, AsfAttributeList, AsfHeaderExtension> body;
    bool operator==(const AsfObject&) const = default;
};

inline bool AsfHeaderExtension::operator==(const AsfHeaderExtension&) const = default;

// Owned by the caller of parse_asf; nothing in it refers back to the stream.
struct AsfLayout {
    std::string header;                 // the Header Object as read; its length is the Data offset
    std::vector<AsfObject> objects;     // the header's direct children, in stored order
    std::vector<std::string> warnings;  // in the order the checks found them
    std::array<std::uint8_t, 2> reserved{0x01, 0x02};
    bool read_only = false;  // set by any read-only finding, never cleared
};

// Bounds of the whole structure.
inline constexpr std::uint64_t max_asf_header_bytes = 16777216;
inline constexpr std::size_t max_asf_header_entries = 65536;  // objects and attributes together
inline constexpr std::size_t max_asf_trailing_objects = 65536;
inline constexpr int max_asf_depth = 3;  // header children 0, extension children 1 and 2

inline constexpr std::size_t asf_object_head_bytes = 24;
inline constexpr std::size_t asf_header_head_bytes = 30;
inline constexpr std::size_t asf_file_properties_bytes = 80;
inline constexpr std::size_t asf_file_size_offset = 16;  // in the File Properties content
inline constexpr std::size_t asf_packet_count_offset = 32;
inline constexpr std::size_t asf_flags_offset = 64;
inline constexpr std::uint32_t asf_seekable_flags = 2;  // the seekable bit alone

// Whether a stream begins with the Header Object's GUID.
bool recognises_asf(const media_io::StreamSignature& head);

// Reads the stream from offset 0: the Header Object whole, then the heads of
// the top-level objects that follow (and the first 26 content bytes of the
// Data Object), which must tile the stream exactly. The audio packets are
// never read; the stream's position afterwards is unspecified.
Result<AsfLayout> parse_asf(const media_io::CallerStream& stream);

// The Header Object's bytes (kept as the layout's `header`) and the stream
// length: every check of the header and its children.
Result<AsfLayout> parse_asf_header(std::string header, std::uint64_t stream_length);

// The objects of a byte range at a nesting depth (the header's children are
// depth 0). `counter` counts objects and attribute records; all calls made
// for one Header Object share it.
Result<std::vector<AsfObject>> parse_asf_objects(std::string_view bytes, int depth,
                                                 std::size_t& counter);

// Sets the flag and adds a warning for every protected or signed object, every
// Marker Object and every Header Extension of an unknown version, recursively.
void check_asf_header_objects(const std::vector<AsfObject>& objects, bool& read_only,
                              std::vector<std::string>& warnings);

// The File Properties Object among the direct children, or nullptr.
const AsfObject* find_asf_file_properties(const std::vector<AsfObject>& objects);
AsfObject* find_asf_file_properties(std::vector<AsfObject>& objects);

}  // namespace kelu::containers

// A parsed Header Object written back. Everything that was not edited is
// copied as it was read (raw contents and attribute records verbatim), so an
// unedited layout encodes to exactly the Header Object that was parsed.
// Objects are never reordered, merged or dropped.
//
// Limits, each failing the encoding with its message: 65,536 objects and
// attributes in all ("ASF object/attribute count exceeds bounds"); 65,535
// bytes per Content Description string ("ASF content string exceeds WORD
// length"); 65,535 attributes per attribute object ("Too many ASF
// attributes"); 16 MiB per encoded object list and per Header Object ("ASF
// header exceeds 16 MiB"); 65,535 bytes per encoded name ("ASF name exceeds
// WORD length"); 65,535 bytes per Extended Content Description value ("ASF
// value needs metadata-library storage").
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "asf_layout.hpp"
#include "kelu/result.hpp"

namespace kelu::containers {

// The Header Object: GUID, total size, the number of direct children, the two
// reserved bytes, then the children.
Result<std::string> encode_asf_header(const std::vector<AsfObject>& objects,
                                      const std::array<std::uint8_t, 2>& reserved);

// Each object's GUID, size and content, in list order.
Result<std::string> encode_asf_objects(const std::vector<AsfObject>& objects);

// A new attribute with language index 0 and stream number 0, its record built
// for its kind: an Extended Content Description record (16-bit lengths) or a
// Metadata / Metadata Library record (32-bit value length). The name is
// stored as encode_asf_utf16z of the text.
Result<AsfAttribute> encode_asf_attribute(std::string_view name, std::uint16_t data_type,
                                          std::string_view value, AsfAttributeKind kind);

// Adds the attribute after those already present in the object that holds its
// kind: the first top-level Extended Content Description Object, or the first
// Metadata Library Object of the first top-level Header Extension. A missing
// object is created at the end of its list (a new Header Extension with the
// standard reserved fields).
void append_asf_attribute(std::vector<AsfObject>& objects, AsfAttribute attribute);

}  // namespace kelu::containers

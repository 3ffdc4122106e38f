// The APEv2 byte format, read and written by the system itself: the 32-byte
// footer (and the header that copies it), the items between them, and the
// whole tag as the editors write it. Integers are little-endian.
//
//   footer and header: "APETAGEX", version 2000, size (the items plus the
//   footer, not the header), item count, flags, 8 zero bytes. Flag bit 0: the
//   tag is read-only; bit 31: a header precedes the items; bit 29: this is the
//   header. Bits 1-29 must be clear in a footer; bit 30 is ignored.
//   item: value size, item flags (bit 0 read-only, bits 1-2 the kind, nothing
//   else), the key, one NUL byte, the value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ape_items.hpp"
#include "kelu/result.hpp"

namespace kelu::media {

inline constexpr std::size_t ape_footer_bytes = 32;
inline constexpr std::uint64_t max_ape_tag_bytes = 16777216;
inline constexpr std::uint32_t max_ape_items = 65536;

struct ApeFooter {
    std::uint32_t size = 0;  // the items and the footer
    std::uint32_t item_count = 0;
    std::uint32_t flags = 0;

    bool has_header() const { return (flags & 0x80000000u) != 0; }
    bool read_only() const { return (flags & 1u) != 0; }
};

// Whether the bytes begin with "APETAGEX".
bool is_ape_footer(std::string_view bytes);

// A footer (32 bytes beginning "APETAGEX") of a tag that ends at `tag_end`:
// version 2000, a size of at least 32, at most 16 MiB and at most `tag_end`,
// at most 65,536 items, flag bits 1-29 clear and zero reserved bytes; else
// "Unsupported APEv2 footer".
Result<ApeFooter> parse_ape_footer(std::string_view footer, std::uint64_t tag_end);

// The header before the items must repeat the footer's first 20 bytes, carry
// its flags with bit 29 set, and zero reserved bytes; else "APEv2
// header/footer mismatch".
Status check_ape_header(std::string_view header, std::string_view footer);

// `count` items from the region between header and footer, which they must
// use up exactly. Errors, per item in this order: "Truncated APEv2 item",
// "Unsupported APEv2 item flags", "Missing APEv2 key terminator", "Invalid
// APEv2 key length", "Invalid APEv2 key" (not UTF-8), "Ambiguous/truncated
// APEv2 item" (a key that an earlier item has in any ASCII letter case, or a
// value longer than the bytes left), "Invalid APEv2 UTF-8" (a text value),
// "Invalid APEv2 locator", then check_ape_item_key's messages; after the
// last item "Unexpected bytes inside APEv2 span".
Result<std::vector<ApeTagItem>> parse_ape_items(std::string_view region, std::uint32_t count);

// The tag as the editors write it: header (flags 0xE0000000), the items in
// list order (flags 0 text, 2 binary, 4 locator), footer (flags 0xC0000000),
// each flag word plus 1 for what is read-only. No items give no bytes at all.
// Items whose key, value and 9 bytes add up to more than 16 MiB less 64 fail
// with "APE metadata exceeds 16 MiB"; more than 65,536 items, which no
// reader would take back, with "APE metadata exceeds 65,536 items".
Result<std::string> write_ape_tag(const ApeTagItems& tag);

// The length of what write_ape_tag writes for the list: 0 without items,
// else the items plus header and footer.
std::uint64_t written_ape_tag_bytes(const ApeTagItems& tag);

}  // namespace kelu::media

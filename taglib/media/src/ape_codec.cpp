/*
 * Reads and writes APEv2 tags in memory. For reading, parse_ape_footer bounds the size and item
 * count, check_ape_header compares a header with that footer, and parse_ape_items cuts the items
 * one by one off the front of the region, ending at the first failure. Writing sums the item sizes
 * first, so that header and footer can carry the same size and count around the items.
 */
#include "ape_codec.hpp"

#include <unordered_set>

#include "kelu/byte_reader.hpp"
#include "kelu/text.hpp"

namespace kelu::media {
namespace {

constexpr std::string_view preamble = "APETAGEX";
constexpr std::uint32_t ape_version = 2000;
constexpr std::uint32_t is_header_flag = 0x20000000u;
constexpr std::uint32_t footer_reserved_flags = 0x3FFFFFFEu;  // bits 1-29
constexpr std::uint32_t written_footer_flags = 0xC0000000u;
constexpr std::size_t item_head_bytes = 8;
// The preamble (8) and the version, size and count (4 each); the flags that follow differ between
// header and footer.
constexpr std::size_t compared_header_bytes = 20;
constexpr std::uint32_t max_item_flags = 7;
// Leaves room for both 32-byte blocks, so that a whole written tag stays within 16 MiB: 16777216 -
// 64 = 16777152.
constexpr std::uint64_t max_written_item_bytes = max_ape_tag_bytes - 2 * ape_footer_bytes;

constexpr std::string_view unsupported_footer_text = "Unsupported APEv2 footer";
constexpr std::string_view header_mismatch_text = "APEv2 header/footer mismatch";

std::unexpected<Error> failure(std::string_view text) {
    return fail(std::string(text));
}

bool zero_bytes(std::string_view bytes) {
    return bytes.find_first_not_of('\0') == std::string_view::npos;
}

struct StoredFields {
    std::uint32_t version = 0;
    ApeFooter footer;
};

// Takes the four words at bytes 8 to 23. Both callers check for a 32-byte block first, since
// substr throws when the block is shorter than the preamble.
StoredFields read_fields(std::string_view block) {
    ByteReader reader(block.substr(preamble.size(), 16));
    StoredFields fields;
    fields.version = reader.u32le();
    fields.footer.size = reader.u32le();
    fields.footer.item_count = reader.u32le();
    fields.footer.flags = reader.u32le();
    return fields;
}

void append_le32(std::string& out, std::uint32_t value) {
    // The cast keeps the low byte of each shift: 2000 (0x7D0) goes out as D0 07 00 00.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
}

std::string footer_block(std::uint32_t size, std::uint32_t count, std::uint32_t flags) {
    std::string block(preamble);
    append_le32(block, ape_version);
    append_le32(block, size);
    append_le32(block, count);
    append_le32(block, flags);
    block.append(8, '\0');
    return block;
}

// Each item is its 8-byte head, its key, a NUL byte and its value.
std::uint64_t item_region_bytes(const ApeTagItems& tag) {
    std::uint64_t bytes = 0;
    for (const ApeTagItem& item : tag.items)
        bytes += item_head_bytes + item.key.size() + 1 + item.value.size();
    return bytes;
}

// One item from the front of `rest`, which moves past it. `seen` holds the
// lower-cased keys of the earlier items.
Result<ApeTagItem> take_item(std::string_view& rest, std::unordered_set<std::string>& seen) {
    if (rest.size() < item_head_bytes) return failure("Truncated APEv2 item");
    ByteReader head(rest.substr(0, item_head_bytes));
    const std::uint32_t value_size = head.u32le();
    const std::uint32_t flags = head.u32le();
    rest.remove_prefix(item_head_bytes);
    // Kind 3 is not accepted, so 6 and 7 are refused and the cast below yields 0 to 2; flags 5 are
    // a read-only locator (5 >> 1 = 2).
    if (flags > max_item_flags || (flags >> 1) == 3) return failure("Unsupported APEv2 item flags");

    const std::size_t terminator = rest.find('\0');
    if (terminator == std::string_view::npos) return failure("Missing APEv2 key terminator");
    const std::string_view key = rest.substr(0, terminator);
    if (key.size() < 2 || key.size() > 255) return failure("Invalid APEv2 key length");
    if (!is_valid_utf8(key)) return failure("Invalid APEv2 key");
    rest.remove_prefix(terminator + 1);
    // The length must be checked before the value is cut, since substr would silently shorten it
    // to the bytes left.
    if (!seen.insert(ascii_lowercase(key)).second || value_size > rest.size()) {
        return failure("Ambiguous/truncated APEv2 item");
    }
    ApeTagItem item{std::string(key), static_cast<ApeItemKind>(flags >> 1),
                    std::string(rest.substr(0, value_size)), (flags & 1u) != 0};
    rest.remove_prefix(value_size);
    if (item.kind == ApeItemKind::Text && !is_valid_utf8(item.value)) {
        return failure("Invalid APEv2 UTF-8");
    }
    if (item.kind == ApeItemKind::Locator && !is_valid_utf8(item.value)) {
        return failure("Invalid APEv2 locator");
    }
    KELU_TRY(check_ape_item_key(item.key));
    return item;
}

}  // namespace

bool is_ape_footer(std::string_view bytes) {
    return bytes.starts_with(preamble);
}

Result<ApeFooter> parse_ape_footer(std::string_view footer, std::uint64_t tag_end) {
    if (footer.size() != ape_footer_bytes || !is_ape_footer(footer)) {
        return failure(unsupported_footer_text);
    }
    const StoredFields fields = read_fields(footer);
    const ApeFooter& parsed = fields.footer;
    // The size may not exceed the bytes before the tag's end, so an accepted size can be
    // subtracted from `tag_end` without wrapping.
    if (fields.version != ape_version || parsed.size < ape_footer_bytes ||
        parsed.size > max_ape_tag_bytes || parsed.size > tag_end ||
        parsed.item_count > max_ape_items || (parsed.flags & footer_reserved_flags) != 0 ||
        !zero_bytes(footer.substr(24))) {
        return failure(unsupported_footer_text);
    }
    return parsed;
}

Status check_ape_header(std::string_view header, std::string_view footer) {
    // The lengths come first because the later terms cut into both blocks. Footer flags 0x80000000
    // call for header flags 0xA0000000.
    if (header.size() != ape_footer_bytes || footer.size() != ape_footer_bytes ||
        header.substr(0, compared_header_bytes) != footer.substr(0, compared_header_bytes) ||
        read_fields(header).footer.flags != (read_fields(footer).footer.flags | is_header_flag) ||
        !zero_bytes(header.substr(24))) {
        return failure(header_mismatch_text);
    }
    return {};
}

Result<std::vector<ApeTagItem>> parse_ape_items(std::string_view region, std::uint32_t count) {
    std::vector<ApeTagItem> items;
    std::unordered_set<std::string> seen;
    std::string_view rest = region;
    for (std::uint32_t i = 0; i < count; ++i) {
        KELU_TRY_ASSIGN(ApeTagItem item, take_item(rest, seen));
        items.push_back(std::move(item));
    }
    // With a count of 0 the loop does not run, and only an empty region passes.
    if (!rest.empty()) return failure("Unexpected bytes inside APEv2 span");
    return items;
}

std::uint64_t written_ape_tag_bytes(const ApeTagItems& tag) {
    if (tag.items.empty()) return 0;
    // One item with key "Title" and value "Song" takes 8 + 5 + 1 + 4 = 18 bytes, so its tag is 18
    // + 64 = 82 bytes long.
    return item_region_bytes(tag) + 2 * ape_footer_bytes;
}

Result<std::string> write_ape_tag(const ApeTagItems& tag) {
    if (tag.items.empty()) return std::string();
    if (tag.items.size() > max_ape_items) return failure("APE metadata exceeds 65,536 items");
    const std::uint64_t item_bytes = item_region_bytes(tag);
    // Checked on the 64-bit sum, before it and the value sizes are narrowed to 32 bits.
    if (item_bytes > max_written_item_bytes) return failure("APE metadata exceeds 16 MiB");

    // Leaves the header out: for 18 bytes of items it is 50, while the whole tag is 82.
    const auto size = static_cast<std::uint32_t>(item_bytes + ape_footer_bytes);
    const auto count = static_cast<std::uint32_t>(tag.items.size());
    const std::uint32_t footer_flags = written_footer_flags | (tag.read_only ? 1u : 0u);
    std::string bytes = footer_block(size, count, footer_flags | is_header_flag);
    bytes.reserve(static_cast<std::size_t>(size) + ape_footer_bytes);
    for (const ApeTagItem& item : tag.items) {
        append_le32(bytes, static_cast<std::uint32_t>(item.value.size()));
        append_le32(bytes, static_cast<std::uint32_t>(item.kind) << 1 | (item.read_only ? 1u : 0u));
        bytes += item.key;
        bytes.push_back('\0');
        bytes += item.value;
    }
    // Same size and count as the header, and flags that differ in bit 29 alone, as
    // check_ape_header requires.
    bytes += footer_block(size, count, footer_flags);
    return bytes;
}

}  // namespace kelu::media

// The APEv2 codec on arbitrary bytes: byte 0 gives the item count (with the
// next byte as its high part when bit 7 is set), bit 6 the tag's read-only
// flag, the rest is an item region. Items that parse must write as a tag whose
// footer and header pass the reader's checks and whose items read back equal,
// and writing what was read back must give the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <source_location>
#include <string>
#include <string_view>

#include "ape_codec.hpp"

namespace {

using namespace kelu::media;

void require(bool condition, std::source_location where = std::source_location::current()) {
    if (condition) return;
    std::fprintf(stderr, "check failed at line %u\n", static_cast<unsigned>(where.line()));
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool wide = (data[0] & 0x80) != 0;
    const std::uint32_t count = wide ? (data[0] & 0x3Fu) << 8 | data[1] : data[0] & 0x3Fu;
    const std::size_t skip = wide ? 2 : 1;
    const std::string_view region(reinterpret_cast<const char*>(data) + skip, size - skip);
    auto items = parse_ape_items(region, count);
    if (!items) return 0;

    const ApeTagItems tag{std::move(*items), (data[0] & 0x40) != 0};
    const auto bytes = write_ape_tag(tag);
    require(bytes.has_value());
    require(bytes->size() == written_ape_tag_bytes(tag));
    if (tag.items.empty()) {
        require(bytes->empty());
        return 0;
    }
    const std::string_view written = *bytes;
    const std::string_view footer = written.substr(written.size() - ape_footer_bytes);
    const auto parsed = parse_ape_footer(footer, written.size());
    require(parsed.has_value());
    require(parsed->has_header() && parsed->read_only() == tag.read_only);
    require(parsed->item_count == tag.items.size());
    require(parsed->size == written.size() - ape_footer_bytes);
    require(check_ape_header(written.substr(0, ape_footer_bytes), footer).has_value());
    const auto again = parse_ape_items(
        written.substr(ape_footer_bytes, parsed->size - ape_footer_bytes), parsed->item_count);
    require(again.has_value() && *again == tag.items);
    const auto rewritten = write_ape_tag({*again, tag.read_only});
    require(rewritten.has_value() && *rewritten == *bytes);
    return 0;
}

// Structured input and output on arbitrary bytes: whatever decodes must render
// alike whether the value is lent or handed over, its QXT rendering must read
// back equal, and so must its automatic rendering.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kelu/structured_io.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool same(const kelu::Result<std::string>& a, const kelu::Result<std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    return a ? *a == *b : a.error().message == b.error().message;
}

constexpr std::size_t limit = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto value = kelu::decode_structured_input(bytes, limit);
    if (!value) return 0;
    require(kelu::json_text_equal(kelu::write_compact_json(*value), *value));

    for (const auto format : {kelu::StructuredFormat::Json, kelu::StructuredFormat::Qxt,
                              kelu::StructuredFormat::Auto}) {
        const auto lent = kelu::render_structured_output(*value, format);
        require(same(lent, kelu::render_structured_output(kelu::JsonValue(*value), format)));
        if (format == kelu::StructuredFormat::Qxt && !lent) continue;
        require(lent.has_value());
        const auto back = kelu::decode_structured_input(*lent, limit);
        require(back.has_value() && kelu::json_equal(*back, *value));
    }
    return 0;
}

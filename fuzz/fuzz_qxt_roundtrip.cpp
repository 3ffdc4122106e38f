// Decodes arbitrary UTF-8 as a QXT document; whatever decodes must encode
// (in both attachment modes), the text must decode again, and the value read
// back must equal the first one exactly when it holds no float with an
// integral value below 2^53: such a float is written like an integer and
// must then read back unequal, as an integer.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "kelu/json.hpp"
#include "kelu/qxt/decode.hpp"
#include "kelu/qxt/encode.hpp"
#include "kelu/text.hpp"

namespace {

bool has_integral_float(const kelu::JsonValue& root) {
    std::vector<const kelu::JsonValue*> pending{&root};
    while (!pending.empty()) {
        const kelu::JsonValue* value = pending.back();
        pending.pop_back();
        if (value->is_number_float()) {
            const double x = value->get<double>();
            if (std::trunc(x) == x && std::fabs(x) < 9007199254740992.0) return true;
        }
        if (!value->is_structured()) continue;
        for (const auto& child : *value) pending.push_back(&child);
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!kelu::is_valid_utf8(text)) return 0;
    const auto value = kelu::qxt::decode_qxt(text);
    if (!value) return 0;
    const bool exact = !has_integral_float(*value);
    for (const bool nested_as_attachments : {true, false}) {
        kelu::qxt::EncodeOptions options;
        options.nested_as_attachments = nested_as_attachments;
        // A decoded value nests within the reader's limit and holds no
        // integer beyond the signed range, so it can always be written.
        const auto written = kelu::qxt::encode_qxt(*value, options);
        if (!written) std::abort();
        const auto read = kelu::qxt::decode_qxt(*written);
        if (!read) std::abort();
        if (kelu::json_equal(*read, *value) != exact) std::abort();
    }
    return 0;
}

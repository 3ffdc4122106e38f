// Decodes arbitrary bytes as a QXT document. Beyond not crashing, hanging or
// overflowing the stack, every error text must be valid UTF-8, a size budget
// that is not exceeded must not change what is read, and a budget of exactly
// the value's compact JSON size must be enough.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kelu/qxt/decode.hpp"
#include "kelu/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kelu::qxt::DecodeOptions options;
    options.byte_limit = std::uint64_t{1} << 22;
    const auto budgeted = kelu::qxt::decode_qxt(text, options);
    if (!budgeted) {
        if (!kelu::is_valid_utf8(budgeted.error().message)) std::abort();
        if (budgeted.error().message == "Decoded input exceeds byte limit") return 0;
    }
    const auto plain = kelu::qxt::decode_qxt(text);
    if (budgeted.has_value() != plain.has_value()) std::abort();
    if (!plain) {
        if (plain.error().message != budgeted.error().message) std::abort();
        return 0;
    }
    // Texts in the value are valid UTF-8, so writing it cannot throw.
    const std::string json = plain->dump();
    if (json != budgeted->dump()) std::abort();
    // The running size count never exceeds the real compact size.
    options.byte_limit = json.size();
    if (!kelu::qxt::decode_qxt(text, options)) std::abort();
    return 0;
}

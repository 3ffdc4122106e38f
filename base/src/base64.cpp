#include "kelu/base64.hpp"

#include <array>
#include <cstdint>

namespace kelu {
namespace {

constexpr std::string_view base64_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int invalid_digit = -1;

constexpr std::array<int, 256> make_decode_table() {
    std::array<int, 256> table{};
    for (auto& entry : table) entry = invalid_digit;
    for (std::size_t i = 0; i < base64_alphabet.size(); ++i) {
        table[static_cast<unsigned char>(base64_alphabet[i])] = static_cast<int>(i);
    }
    return table;
}

constexpr std::array<int, 256> base64_digit_values = make_decode_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
    // Written through a pointer into the sized text: pictures of megabytes
    // pass here on every view.
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    char* o = out.data();
    const auto byte = [&bytes](std::size_t k) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
    };
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        *o++ = base64_alphabet[v >> 18];
        *o++ = base64_alphabet[(v >> 12) & 0x3F];
        *o++ = base64_alphabet[(v >> 6) & 0x3F];
        *o++ = base64_alphabet[v & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = byte(i) << 16;
        if (rest == 2) v |= byte(i + 1) << 8;
        *o++ = base64_alphabet[v >> 18];
        *o++ = base64_alphabet[(v >> 12) & 0x3F];
        if (rest == 2) *o = base64_alphabet[(v >> 6) & 0x3F];  // the rest stays '='
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const std::size_t padding = !last ? 0 : text[i + 3] != '=' ? 0 : text[i + 2] != '=' ? 1 : 2;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4 - padding; ++k) {
            const int digit = base64_digit_values[static_cast<unsigned char>(text[i + k])];
            if (digit == invalid_digit) return std::nullopt;
            v = v << 6 | static_cast<std::uint32_t>(digit);
        }
        v <<= 6 * padding;
        // The bits that padding leaves over must be zero, or two texts would
        // stand for the same bytes.
        if (padding == 1 && (v & 0xFF) != 0) return std::nullopt;
        if (padding == 2 && (v & 0xFFFF) != 0) return std::nullopt;
        out.push_back(static_cast<char>(v >> 16));
        if (padding < 2) out.push_back(static_cast<char>((v >> 8) & 0xFF));
        if (padding < 1) out.push_back(static_cast<char>(v & 0xFF));
    }
    return out;
}

}  // namespace kelu

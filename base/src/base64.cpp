#include "kelu/base64.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kelu {
namespace {

constexpr std::string_view base64_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value: a group of three bytes is two
// lookups.
constexpr std::array<std::array<char, 2>, 4096> make_pair_table() {
    std::array<std::array<char, 2>, 4096> table{};
    for (std::size_t v = 0; v < table.size(); ++v)
        table[v] = {base64_alphabet[v >> 6], base64_alphabet[v & 0x3F]};
    return table;
}

constexpr std::array<std::array<char, 2>, 4096> base64_pairs = make_pair_table();

// A digit's value shifted into its place in a group of four (first digit
// highest); every byte that is no digit sets bit 24 in all four tables, so
// one test of the combined group finds any of them.
constexpr std::uint32_t not_a_digit = 1u << 24;

constexpr std::array<std::uint32_t, 256> make_digit_table(unsigned shift) {
    std::array<std::uint32_t, 256> table{};
    for (auto& entry : table) entry = not_a_digit;
    for (std::size_t i = 0; i < base64_alphabet.size(); ++i) {
        table[static_cast<unsigned char>(base64_alphabet[i])] = static_cast<std::uint32_t>(i)
                                                                << shift;
    }
    return table;
}

constexpr std::array<std::array<std::uint32_t, 256>, 4> base64_digits = {
    make_digit_table(18), make_digit_table(12), make_digit_table(6), make_digit_table(0)};

std::uint32_t group_value(const char* group, std::size_t digits) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < digits; ++k)
        value |= base64_digits[k][static_cast<unsigned char>(group[k])];
    return value;
}

// The padding of a text of whole groups when its last group is canonical:
// digits before its padding, and no set bits that padding leaves over (or two
// texts would stand for the same bytes).
std::optional<std::size_t> last_group_padding(std::string_view text) {
    const std::size_t padding = text[text.size() - 1] != '='   ? 0
                                : text[text.size() - 2] != '=' ? 1
                                                               : 2;
    const std::uint32_t v = group_value(text.data() + text.size() - 4, 4 - padding);
    const std::uint32_t spare = padding == 0 ? 0 : padding == 1 ? 0xFF : 0xFFFF;
    if ((v & not_a_digit) || (v & spare) != 0) return std::nullopt;
    return padding;
}

#if defined(__x86_64__)
// Whether every byte of `blocks` blocks of 32 is a digit, where the processor
// has AVX2. A byte's high half picks the set of low halves a digit may have
// with it (2: '+' and '/'; 3: '0'-'9'; 4 and 6: 'A'-'O' and 'a'-'o'; 5 and 7:
// 'P'-'Z' and 'p'-'z'; any other: none), each set a bit of its own; its low
// half picks the bits of the sets it lies outside. A digit's two picks share
// no bit.
__attribute__((target("avx2"))) bool all_digits_avx2(const char* text, std::size_t blocks) {
    const __m256i outside =
        _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                         0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                         0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i set_of =
        _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i half = _mm256_set1_epi8(0x0F);
    __m256i shared = _mm256_setzero_si256();
    for (std::size_t i = 0; i < blocks; ++i) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 32 * i));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), half);
        const __m256i low = _mm256_and_si256(v, half);
        shared = _mm256_or_si256(shared, _mm256_and_si256(_mm256_shuffle_epi8(outside, low),
                                                          _mm256_shuffle_epi8(set_of, high)));
    }
    return _mm256_testz_si256(shared, shared) != 0;
}

bool has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// Whether every byte is a digit of the alphabet: 32 tested at a time where
// the processor allows, else sixteen.
bool all_digits(std::string_view text) {
#if defined(__x86_64__)
    if (has_avx2()) {
        const std::size_t blocks = text.size() / 32;
        if (!all_digits_avx2(text.data(), blocks)) return false;
        text.remove_prefix(blocks * 32);
    }
#endif
    using Bytes = unsigned char __attribute__((vector_size(16)));
    const auto within = [](Bytes v, unsigned char low, unsigned char high) {
        return (v >= low) & (v <= high);
    };
    std::size_t i = 0;
    for (; text.size() - i >= 16; i += 16) {
        Bytes v;
        std::memcpy(&v, text.data() + i, sizeof v);
        const auto digit = within(v, 'A', 'Z') | within(v, 'a', 'z') | within(v, '0', '9') |
                           (v == '+') | (v == '/');
        std::uint64_t halves[2];
        std::memcpy(halves, &digit, sizeof halves);
        if ((halves[0] & halves[1]) != ~std::uint64_t{0}) return false;
    }
    std::uint32_t seen = 0;
    for (; i < text.size(); ++i) seen |= base64_digits[0][static_cast<unsigned char>(text[i])];
    return (seen & not_a_digit) == 0;
}

void put_pair(char* out, std::uint32_t twelve_bits) {
    std::memcpy(out, base64_pairs[twelve_bits].data(), 2);
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    // Written in place into the sized text: pictures of megabytes pass here
    // on every view.
    // The size is taken from here: g++ 12's library hands the lambda the
    // capacity in its place.
    const std::size_t size = (bytes.size() + 2) / 3 * 4;
    std::string out;
    out.resize_and_overwrite(size, [&bytes, size](char* o, std::size_t) {
        const auto byte = [&bytes](std::size_t k) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
        };
        std::size_t i = 0;
        for (; i + 3 <= bytes.size(); i += 3, o += 4) {
            const std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
            put_pair(o, v >> 12);
            put_pair(o + 2, v & 0xFFF);
        }
        const std::size_t rest = bytes.size() - i;
        if (rest > 0) {
            const std::uint32_t v = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
            put_pair(o, v >> 12);
            o[2] = rest == 2 ? base64_alphabet[(v >> 6) & 0x3F] : '=';
            o[3] = '=';
        }
        return size;
    });
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    if (text.empty()) return std::string();
    const auto padding = last_group_padding(text);
    if (!padding) return std::nullopt;
    bool valid = true;
    const std::size_t size = text.size() / 4 * 3 - *padding;
    std::string out;
    out.resize_and_overwrite(size, [&](char* o, std::size_t) {
        const std::size_t last = text.size() - 4;
        const auto* in = reinterpret_cast<const unsigned char*>(text.data());
        for (std::size_t i = 0; i < last; i += 4, o += 3) {
            const std::uint32_t v = base64_digits[0][in[i]] | base64_digits[1][in[i + 1]] |
                                    base64_digits[2][in[i + 2]] | base64_digits[3][in[i + 3]];
            if (v & not_a_digit) {
                valid = false;
                return std::size_t{0};
            }
            o[0] = static_cast<char>(v >> 16);
            o[1] = static_cast<char>(v >> 8);
            o[2] = static_cast<char>(v);
        }
        const std::uint32_t v = group_value(text.data() + last, 4 - *padding);
        o[0] = static_cast<char>(v >> 16);
        if (*padding < 2) o[1] = static_cast<char>(v >> 8);
        if (*padding < 1) o[2] = static_cast<char>(v);
        return size;
    });
    if (!valid) return std::nullopt;
    return out;
}

std::optional<std::size_t> base64_decoded_size(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    if (text.empty()) return 0;
    const auto padding = last_group_padding(text);
    if (!padding || !all_digits(text.substr(0, text.size() - 4))) return std::nullopt;
    return text.size() / 4 * 3 - *padding;
}

}  // namespace kelu

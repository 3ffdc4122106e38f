/*
 * Computes the CRC-32C checksum of a byte string, with the processor's SSE4.2 instruction where an
 * x86-64 machine has it and with tables built at compile time otherwise. Both paths start from all
 * ones and invert the result, and they must agree for every input.
 */
#include "kelu/crc32c.hpp"

#include <array>
#include <cstddef>

namespace kelu {
namespace {

// Tables for eight bytes at a time: crc_tables[0] is the byte-wise table,
// crc_tables[k] advances a byte's remainder over k further zero bytes.
constexpr std::array<std::array<std::uint32_t, 256>, 8> crc_tables = [] {
    std::array<std::array<std::uint32_t, 256>, 8> tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        // The polynomial is in bit-reversed form, so the remainder shifts right and its low bit
        // decides the xor.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0x82F63B78u : 0u);
        tables[0][i] = crc;
    }
    // Row k is derived from row k - 1, so the rows must be filled in ascending order.
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i)
            tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
    return tables;
}();

#if defined(__x86_64__)
// The processor's own CRC-32C instruction, eight bytes at a time, where it has one.
__attribute__((target("sse4.2"))) std::uint32_t hardware_crc32c(std::string_view bytes) {
    std::uint64_t crc = 0xFFFFFFFFu;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        __builtin_memcpy(&word, bytes.data() + i, sizeof word);
        crc = __builtin_ia32_crc32di(crc, word);
    }
    auto crc32 = static_cast<std::uint32_t>(crc);
    for (; i < bytes.size(); ++i)
        crc32 = __builtin_ia32_crc32qi(crc32, static_cast<unsigned char>(bytes[i]));
    return crc32 ^ 0xFFFFFFFFu;
}

bool has_hardware_crc32c() {
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}
#endif

std::uint32_t table_crc32c(std::string_view bytes);

}  // namespace

std::uint32_t crc32c(std::string_view bytes) {
#if defined(__x86_64__)
    // This test must come first, as the instruction faults on a processor without SSE4.2.
    if (has_hardware_crc32c()) return hardware_crc32c(bytes);
#endif
    return table_crc32c(bytes);
}

namespace {

std::uint32_t table_crc32c(std::string_view bytes) {
    const auto& t = crc_tables;
    auto byte_at = [&bytes](std::size_t i) {
        // Without the unsigned cast, a byte such as 0x80 could sign-extend to 0xFFFFFF80 and spoil
        // the higher bits.
        return std::uint32_t{static_cast<std::uint8_t>(bytes[i])};
    };
    auto word_at = [&byte_at](std::size_t i) {
        return byte_at(i) | byte_at(i + 1) << 8 | byte_at(i + 2) << 16 | byte_at(i + 3) << 24;
    };
    std::uint32_t crc = 0xFFFFFFFFu;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        // The running remainder overlaps only the first four bytes. Each byte then uses the table
        // for the number of bytes after it in the block: the first has seven behind it and takes
        // t[7], the last takes t[0].
        const std::uint32_t low = crc ^ word_at(i);
        const std::uint32_t high = word_at(i + 4);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
              t[4][low >> 24] ^ t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^
              t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; i < bytes.size(); ++i) crc = (crc >> 8) ^ t[0][(crc ^ byte_at(i)) & 0xFF];
    // Empty input skips both loops and gives 0.
    return crc ^ 0xFFFFFFFFu;
}

}  // namespace
}  // namespace kelu

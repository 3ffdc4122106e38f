/*
 * Turns the edit text of a tempo, track or disc field into a finished atom. The text is split at
 * its first slash, both sides go through the same 16-bit parser, and the numbers are packed
 * big-endian in the layout the atom needs. An error returns before an atom is built, so a caller
 * replaces stored data only with a complete one.
 */
#include "ilst_numbers.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "kelu/bytes.hpp"

namespace kelu::media {
namespace {

constexpr std::string_view number_text = "MP4 numeric values must be 0–65535";
constexpr std::string_view bpm_total_text = "BPM cannot have a total";
constexpr std::string_view total_text = "MP4 totals must be 0–65535";
constexpr std::uint32_t max_number = 65535;
// The largest value a signed 16-bit integer holds.
constexpr std::uint32_t max_two_byte_tempo = 32767;
constexpr std::uint32_t integer_type = 21;
constexpr std::uint32_t implicit_type = 0;

// An optional "+" and one or more ASCII digits worth at most 65,535; the
// value is capped as it grows, so any number of digits is safe.
std::optional<std::uint16_t> parse_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Testing after each digit keeps the value at or below 65,535 before the next step, which
        // can then reach at most 655,359 and cannot overflow 32 bits.
        if (value > max_number) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::string be16(std::uint16_t value) {
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

std::string tempo_bytes(std::uint16_t value) {
    // In two bytes 40,000 would read back as -25,536, so it is written as 00 00 9C 40.
    if (value <= max_two_byte_tempo) return be16(value);
    std::string bytes;
    append_be32(bytes, value);
    return bytes;
}

std::string pair_bytes(std::uint16_t number, std::uint16_t total) {
    // Number 3 with total 12 gives 00 00 00 03 00 0C 00 00.
    return be16(0) + be16(number) + be16(total) + be16(0);
}

}  // namespace

bool is_mp4_numeric_field(std::string_view field) {
    return field == "bpm" || field == "track" || field == "disc";
}

Result<IlstAtom> mp4_numeric_atom(std::string_view field, std::string_view text) {
    const std::size_t slash = text.find('/');
    // Without a slash the position is npos, and substr takes the whole text.
    const std::optional<std::uint16_t> number = parse_number(text.substr(0, slash));
    if (!number) return fail(std::string(number_text));
    std::uint16_t total = 0;
    if (slash != std::string_view::npos) {
        if (field == "bpm") return fail(std::string(bpm_total_text));
        // "3/" fails here on an empty total, and "1/2/3" on its second slash, which is not a
        // digit.
        const std::optional<std::uint16_t> parsed = parse_number(text.substr(slash + 1));
        if (!parsed) return fail(std::string(total_text));
        total = *parsed;
    }
    if (field == "bpm")
        return IlstAtom{{"tmpo", {}, {}}, {make_mp4_data(integer_type, tempo_bytes(*number))}};
    // Anything but "track" is taken as the disc, so callers must first check the field with
    // is_mp4_numeric_field.
    const std::string code = field == "track" ? "trkn" : "disk";
    return IlstAtom{{code, {}, {}}, {make_mp4_data(implicit_type, pair_bytes(*number, total))}};
}

}  // namespace kelu::media

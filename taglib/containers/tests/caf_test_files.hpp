// CAF files spelled out byte by byte for the tests, written from the file
// format alone (never through the code under test), and the adapter run over
// them on an in-memory host.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "caf_adapter.hpp"
#include "kelu/json.hpp"
#include "kelu/test_support/byte_strings.hpp"
#include "kelu/test_support/memory_stream.hpp"

namespace kelu::containers::test {

using test_support::be16;
using test_support::be32;
using test_support::be64;

inline std::string chunk_sized(std::string_view type, std::uint64_t size,
                               std::string_view payload) {
    return std::string(type) + be64(size) + std::string(payload);
}

inline std::string chunk(std::string_view type, std::string_view payload) {
    return chunk_sized(type, payload.size(), payload);
}

struct Description {
    double sample_rate = 8000;
    std::uint32_t bytes_per_packet = 2;
    std::uint32_t frames_per_packet = 1;
    std::uint32_t channels = 1;
};

// A "desc" chunk: linear PCM, 16 bits, big-endian unless the fields say otherwise.
inline std::string desc(const Description& d = {}) {
    return chunk("desc", be64(std::bit_cast<std::uint64_t>(d.sample_rate)) + "lpcm" + be32(0) +
                             be32(d.bytes_per_packet) + be32(d.frames_per_packet) +
                             be32(d.channels) + be32(16));
}

inline std::string pakt(std::int64_t packets = 1, std::int64_t valid_frames = 4096,
                        std::int32_t priming = 0, std::int32_t remainder = 0) {
    return chunk("pakt", be64(static_cast<std::uint64_t>(packets)) +
                             be64(static_cast<std::uint64_t>(valid_frames)) +
                             be32(static_cast<std::uint32_t>(priming)) +
                             be32(static_cast<std::uint32_t>(remainder)) + "\x01");
}

// A "data" chunk: the edit count and `samples` bytes of audio.
inline std::string data(std::size_t samples = 8) {
    return chunk("data", be32(0) + std::string(samples, '\x11'));
}

using Entries = std::vector<std::pair<std::string, std::string>>;

inline std::string info_payload(const Entries& entries, std::string_view trailing = {},
                                std::optional<std::uint32_t> count = std::nullopt) {
    std::string payload = be32(count.value_or(static_cast<std::uint32_t>(entries.size())));
    for (const auto& [key, value] : entries) {
        payload += key;
        payload.push_back('\0');
        payload += value;
        payload.push_back('\0');
    }
    return payload + std::string(trailing);
}

inline std::string info(const Entries& entries, std::string_view trailing = {}) {
    return chunk("info", info_payload(entries, trailing));
}

// The file header and the chunks as given.
inline std::string caf_file(std::string_view chunks, std::uint16_t flags = 0) {
    return "caff" + be16(1) + be16(flags) + std::string(chunks);
}

// The smallest accepted file: a description and four bytes of audio data (68 bytes).
inline std::string minimal_caf() {
    return caf_file(desc() + data(0));
}

// A host over the bytes of a file.
inline kelu::test::MemoryStream host_of(std::string bytes) {
    kelu::test::MemoryStream host;
    host.data = std::move(bytes);
    return host;
}

// The adapter's answer over a host: the report, or {"error": text}.
inline JsonValue run_adapter(kelu::test::MemoryStream& host,
                             const std::optional<JsonValue>& edits = std::nullopt) {
    const auto answer = run_caf_adapter(host.stream(edits.has_value()), edits);
    if (!answer) return JsonValue{{"error", answer.error().message}};
    return *answer;
}

inline std::string outcome(const JsonValue& answer) {
    return answer.contains("error") ? answer["error"].get<std::string>() : std::string("ok");
}

}  // namespace kelu::containers::test

// The byte layout of keys.fst's nodes: what the map's reader and its builder
// (which reads back nodes it wrote to compare them with new ones) share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kelu/indexer/fst.hpp"
#include "kelu/result.hpp"

namespace kelu::indexer::fst_layout {

inline constexpr std::size_t fst_header_size = 16;
inline constexpr std::size_t footer_size = 16;  // key count and root address
inline constexpr std::size_t checksum_size = 4;
inline constexpr std::size_t min_file_size = fst_header_size + footer_size + checksum_size;
static_assert(min_file_size == fst_min_file_size);
inline constexpr std::size_t node_index_size = 256;
// Any node: up to this many transitions their inputs are scanned; above it a
// 256-byte index finds them.
inline constexpr std::uint32_t max_scanned_transitions = 32;
// Any node: a count of 1 to 63 fits the state byte; 0 and 64 to 256 take a byte of
// their own, with 256 stored as 1.
inline constexpr std::uint32_t max_state_count = 63;
inline constexpr std::uint8_t state_next = 0xC0;
inline constexpr std::uint8_t state_one = 0x80;
inline constexpr std::uint8_t state_final = 0x40;
inline constexpr std::uint8_t low_bits = 0x3F;
// Stands for a target that cannot be computed (a delta beyond the node's start).
inline constexpr std::uint64_t bad_address = UINT64_MAX;

static_assert(fst_common_bytes.size() == 63);

inline constexpr std::array<std::uint8_t, 256> common_codes = [] {
    std::array<std::uint8_t, 256> codes{};
    for (std::size_t i = 0; i < fst_common_bytes.size(); ++i)
        codes[static_cast<std::uint8_t>(fst_common_bytes[i])] = static_cast<std::uint8_t>(i + 1);
    return codes;
}();

inline std::uint64_t target_of(std::uint64_t first, std::uint64_t delta) {
    if (delta == 0) return fst_empty_final;
    return delta > first ? bad_address : first - delta;
}

inline std::uint64_t read_uint(std::string_view bytes, std::uint64_t offset, unsigned size) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i)
        value |= std::uint64_t{static_cast<std::uint8_t>(bytes[offset + i])} << (8 * i);
    return value;
}

// Why a node's bytes cannot be read.
enum class NodeFault { None, RunsPast, InvalidSizes };

// Where a next node or a one-transition node keeps its transition, unless its
// bytes break a rule.
struct SingleTransitionLayout {
    NodeFault fault = NodeFault::None;
    FstNodeKind kind = FstNodeKind::Next;
    FstTransition transition{};
    std::uint64_t first = 0;
    std::uint8_t tsize = 0;
    std::uint8_t osize = 0;
};

// Reads nodes from a map's bytes: a loaded map its file, the builder the nodes it
// has written so far, to compare a node with one in its cache.
struct NodeReader {
    std::string_view bytes;
    std::uint64_t nodes_end;  // nodes lie in [16, nodes_end)
    std::uint64_t version;

    kelu::Result<FstNode> node(std::uint64_t address) const;
    FstTransition transition(const FstNode& node, std::uint32_t i) const;

    // The two layouts, told apart by the state byte at the node's address.
    kelu::Result<FstNode> single_transition_node(std::uint64_t address, std::uint8_t state) const;
    kelu::Result<FstNode> any_node(std::uint64_t address, std::uint8_t state) const;
    SingleTransitionLayout single_transition_layout(std::uint64_t address,
                                                    std::uint8_t state) const;

    std::uint8_t byte_at(std::uint64_t offset) const {
        return static_cast<std::uint8_t>(bytes[offset]);
    }
};

// Bytes a node may take before its state byte without reaching into the header.
inline std::uint64_t room_before(std::uint64_t address) {
    return address - fst_header_size;
}

// Each size holds at most 8 bytes, and a node with transitions stores deltas.
inline bool valid_sizes(unsigned tsize, unsigned osize, bool has_transitions) {
    return tsize <= 8 && osize <= 8 && !(has_transitions && tsize == 0);
}

// A next node or a one-transition node: one transition, not final.
// Inlined: the builder's cache compares most nodes through it.
[[gnu::always_inline]] inline SingleTransitionLayout NodeReader::single_transition_layout(
    std::uint64_t address, std::uint8_t state) const {
    const std::uint64_t room = room_before(address);
    const std::uint8_t code = state & low_bits;
    const std::uint64_t input_size = code == 0 ? 1 : 0;
    if (input_size > room) return {.fault = NodeFault::RunsPast};
    SingleTransitionLayout layout;
    layout.transition.input =
        code == 0 ? byte_at(address - 1) : static_cast<std::uint8_t>(fst_common_bytes[code - 1]);
    if ((state & state_next) == state_next) {
        layout.first = address - input_size;
        layout.transition.target = layout.first - 1;
        return layout;
    }
    layout.kind = FstNodeKind::OneTransition;
    if (input_size + 1 > room) return {.fault = NodeFault::RunsPast};
    const std::uint8_t sizes = byte_at(address - input_size - 1);
    layout.tsize = sizes >> 4;
    layout.osize = sizes & 0x0F;
    if (!valid_sizes(layout.tsize, layout.osize, true)) return {.fault = NodeFault::InvalidSizes};
    if (input_size + 1 + layout.tsize + layout.osize > room) return {.fault = NodeFault::RunsPast};
    const std::uint64_t delta_at = address - input_size - 1 - layout.tsize;
    layout.first = delta_at - layout.osize;
    layout.transition.output = read_uint(bytes, layout.first, layout.osize);
    layout.transition.target = target_of(layout.first, read_uint(bytes, delta_at, layout.tsize));
    return layout;
}

}  // namespace kelu::indexer::fst_layout

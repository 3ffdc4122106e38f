/*
 * Decodes one node of the key map from its bytes, backwards from the state byte at the node's
 * address, which is its last byte. node() checks the address, then the state byte picks the
 * single-transition or the general layout; each checks a length against the room above the header
 * before reading there. A node that breaks a rule comes back as an error naming its address.
 * transition() then works from the offsets saved in the FstNode and checks nothing again.
 */
#include "fst_layout.hpp"

#include <string>

namespace kelu::indexer::fst_layout {
namespace {

kelu::Error node_error(std::uint64_t address, const char* what) {
    return kelu::Error{"key map format error: node at " + std::to_string(address) + " " + what};
}

std::unexpected<kelu::Error> runs_past_node_bytes(std::uint64_t address) {
    return std::unexpected(node_error(address, "runs past the node bytes"));
}

std::unexpected<kelu::Error> has_invalid_sizes(std::uint64_t address) {
    return std::unexpected(node_error(address, "has invalid sizes"));
}

}  // namespace

kelu::Result<FstNode> NodeReader::node(std::uint64_t address) const {
    if (address == fst_empty_final) return FstNode{};
    // Must come before the layouts are read: room_before subtracts the header size and would wrap
    // for a smaller address.
    if (address < fst_header_size || address >= nodes_end)
        return std::unexpected(node_error(address, "lies outside the node bytes"));
    const std::uint8_t state = byte_at(address);
    return (state & state_one) != 0 ? single_transition_node(address, state)
                                    : any_node(address, state);
}

kelu::Result<FstNode> NodeReader::single_transition_node(std::uint64_t address,
                                                         std::uint8_t state) const {
    const SingleTransitionLayout layout = single_transition_layout(address, state);
    if (layout.fault == NodeFault::RunsPast) return runs_past_node_bytes(address);
    if (layout.fault == NodeFault::InvalidSizes) return has_invalid_sizes(address);
    FstNode node;
    node.address = address;
    node.kind = layout.kind;
    node.final = false;
    node.count = 1;
    node.first = layout.first;
    node.tsize = layout.tsize;
    node.osize = layout.osize;
    node.single = layout.transition;
    return node;
}

// Any other node: a count of transitions, final or not, with an index of its
// inputs when it has many.
kelu::Result<FstNode> NodeReader::any_node(std::uint64_t address, std::uint8_t state) const {
    const std::uint64_t room = room_before(address);
    FstNode node;
    node.address = address;
    node.kind = FstNodeKind::Any;
    node.final = (state & state_final) != 0;
    std::uint64_t count_size = 0;
    if ((state & low_bits) != 0) {
        node.count = state & low_bits;
    } else {
        if (room < 1) return runs_past_node_bytes(address);
        const std::uint8_t stored = byte_at(address - 1);
        // A stored 1 is free to mean 256, since a real count of 1 sits in the state byte.
        node.count = stored == 1 ? 256 : stored;
        count_size = 1;
    }
    node.has_index = version >= 2 && node.count > max_scanned_transitions;
    const std::uint64_t index_size = node.has_index ? node_index_size : 0;
    if (count_size + 1 + index_size > room) return runs_past_node_bytes(address);
    const std::uint8_t sizes = byte_at(address - count_size - 1);
    node.tsize = sizes >> 4;
    node.osize = sizes & 0x0F;
    if (!valid_sizes(node.tsize, node.osize, node.count > 0)) return has_invalid_sizes(address);
    node.inputs_end = address - count_size - 1 - index_size;
    // For example, a final node with 2 transitions, tsize 1 and osize 2 takes 2 * (1 + 1 + 2) + 2
    // = 10 bytes.
    const std::uint64_t body =
        std::uint64_t{node.count} * (1 + node.tsize + node.osize) + (node.final ? node.osize : 0);
    if (count_size + 1 + index_size + body > room) return runs_past_node_bytes(address);
    node.first = node.inputs_end - body;
    if (node.final) node.final_output = read_uint(bytes, node.first, node.osize);
    return node;
}

// Needs i below node.count and a node decoded from these same bytes.
FstTransition NodeReader::transition(const FstNode& node, std::uint32_t i) const {
    if (node.kind != FstNodeKind::Any) return node.single;
    const std::uint64_t b = node.inputs_end;
    const std::uint64_t n = node.count;
    FstTransition transition;
    transition.input = static_cast<std::uint8_t>(bytes[b - 1 - i]);
    // Inputs, deltas and outputs are each stored last transition first, so transition 0 lies
    // nearest the state byte. With b = 100, n = 3, tsize 2 and osize 1, transition 0 has its input
    // at 99, delta at 95 and output at 90.
    const std::uint64_t delta = read_uint(bytes, b - n - (i + 1) * node.tsize, node.tsize);
    transition.output = read_uint(bytes, b - n - n * node.tsize - (i + 1) * node.osize, node.osize);
    // A delta reaching before the start of the bytes gives bad_address, not an error.
    transition.target = target_of(node.first, delta);
    return transition;
}

}  // namespace kelu::indexer::fst_layout

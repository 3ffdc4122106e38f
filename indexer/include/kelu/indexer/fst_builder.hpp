// The builder of keys.fst: the complete file bytes from keys inserted in
// ascending byte order, each with its value.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/indexer/fst.hpp"
#include "kelu/platform/growable_bytes.hpp"
#include "kelu/result.hpp"

namespace kelu::indexer {

// Builds the complete file bytes from keys inserted in ascending byte order.
class FstBuilder {
public:
    FstBuilder();
    // Fails when the key is not greater, in byte order, than the previous one;
    // the builder is then as it was.
    kelu::Status insert(std::string_view key, std::uint64_t value);
    // The complete file: header, nodes, footer and checksum.
    kelu::GrowableBytes finish() &&;

private:
    // A node on the path of the previous key, not written yet. Its finished
    // transitions lie in transitions_ from first_transition up to where those
    // of the next deeper node begin: a node only gains transitions once every
    // node below it is written, so the path's transitions form one stack.
    // Every node but the deepest has one more, pending transition, on the
    // previous key's next byte, whose target is still being built.
    struct UnfinishedNode {
        bool final = false;
        std::uint64_t final_output = 0;
        std::uint64_t pending_output = 0;
        std::size_t first_transition = 0;
        // The pending outputs of the nodes above it on the path, summed.
        std::uint64_t output_above = 0;
    };
    // A node complete but for its address, as it is cached and written.
    struct Node {
        bool final = false;
        std::uint64_t final_output = 0;
        std::span<const FstTransition> transitions;
    };
    // A cell of the node cache: the key and address of a node written earlier.
    // Most nodes (not final, one transition with a small output and an early
    // target) are held whole in their key, so a cell with their key holds
    // exactly them. Any other node is keyed by its hash, and a node whose key
    // matches is compared with the bytes at the address, which hold the node
    // exactly. Address 0, the empty final node, is never cached and so marks an
    // empty cell.
    struct CacheCell {
        std::uint64_t key;
        std::uint64_t address;
    };
    // The cache has 10000 buckets of 2 cells in one mapping of zero pages (320
    // KB), each page made present when a node first falls into it: a small map
    // touches only a few, and a large one finds any bucket without a further
    // load.
    static constexpr std::size_t cache_buckets = 10000;

    std::uint64_t share_prefix_outputs(std::size_t shared, std::uint64_t value);
    void add_to_outputs(std::size_t level, std::uint64_t surplus);
    std::uint64_t compile_path(std::size_t top);
    std::uint64_t compile(const Node& node, bool to_last_written);
    static std::uint64_t cell_key(const Node& node, std::uint64_t hash);
    CacheCell* cache_bucket(std::uint64_t hash);
    bool is_written_node(std::uint64_t address, const Node& node) const;
    bool is_written_any_node(std::uint64_t address, const Node& node) const;
    std::uint64_t write_node(const Node& node);

    kelu::GrowableBytes bytes_;
    std::vector<UnfinishedNode> stack_;  // stack_[0] is the root; only depth_ are in use
    std::size_t depth_ = 1;
    std::vector<FstTransition> transitions_;
    // The previous key; its byte i is the input of stack_[i]'s pending transition.
    std::string previous_;
    bool has_previous_ = false;
    std::uint64_t key_count_ = 0;
    kelu::GrowableBytes cache_;  // the cells, bucket by bucket
};

}  // namespace kelu::indexer

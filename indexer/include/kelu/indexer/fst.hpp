// keys.fst: the index's keys with their key ids as an ordered finite-state map.
//
// The map is an acyclic automaton whose paths spell the keys byte by byte; the
// outputs along a key's path plus the final output of the node where it ends
// add up to the key's value. Equal sub-automata are shared where the builder's
// node cache finds them. The file is read in place: nothing is decoded into
// another structure, and every read is checked against the file's bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/crc32c.hpp"
#include "kelu/result.hpp"

namespace kelu::indexer {

inline constexpr std::uint64_t fst_version = 3;
// Address 0 is the empty final node, which is never written.
inline constexpr std::uint64_t fst_empty_final = 0;

// The 63 bytes that a next node or one-transition node stores as a 6-bit code
// in its state byte; code k is the byte at position k - 1.
inline constexpr std::string_view fst_common_bytes =
    "te/oasripcnw.hlm-du012g=:bf3y5&_4v9678k%?xCDASFIBEjPTzRNM+LOqHG";

// The common code of a byte, 0 when it has none.
std::uint8_t fst_common_code(std::uint8_t byte);

struct FstTransition {
    std::uint8_t input = 0;
    std::uint64_t output = 0;
    std::uint64_t target = 0;  // an address; may lie outside a damaged file, then reading it fails
    bool operator==(const FstTransition&) const = default;
};

enum class FstNodeKind { Next, OneTransition, Any };

// A node as it stands in the file, with where its transitions are. Produced by
// FstMap::node, which has checked that every byte of the node lies in the file.
struct FstNode {
    std::uint64_t address = fst_empty_final;
    FstNodeKind kind = FstNodeKind::Any;
    bool final = true;
    std::uint64_t final_output = 0;
    std::uint32_t count = 0;  // number of transitions, 0 to 256
    // Layout: the node's first byte, the offset just after its input bytes, the
    // bytes per delta and per output, and whether the 256-byte index is there.
    std::uint64_t first = 0;
    std::uint64_t inputs_end = 0;
    std::uint8_t tsize = 0;
    std::uint8_t osize = 0;
    bool has_index = false;
    // The transition of a next node or one-transition node.
    FstTransition single;
};

// A loaded key map over its file bytes.
class FstMap {
public:
    std::uint64_t version() const { return version_; }
    std::uint64_t key_count() const { return key_count_; }
    std::uint64_t root() const { return root_; }
    std::string_view bytes() const { return bytes_; }
    // The number of bytes between the header and the footer, where nodes lie.
    std::uint64_t node_area_size() const { return nodes_end_ - 16; }

    // Reads the node whose state byte is at the address; fails when any of its
    // bytes would lie outside the node area of the file.
    kelu::Result<FstNode> node(std::uint64_t address) const;
    // Transition i (0 = the smallest input) of a node; i must be below its count.
    FstTransition transition(const FstNode& node, std::uint32_t i) const;
    // The transition on a byte, through the index when the node has one.
    std::optional<FstTransition> find_transition(const FstNode& node, std::uint8_t input) const;

private:
    friend kelu::Result<FstMap> load_fst(std::string_view bytes, std::shared_ptr<const void> owner);

    std::shared_ptr<const void> owner_;  // what holds the bytes
    std::string_view bytes_;
    std::uint64_t version_ = 0;
    std::uint64_t key_count_ = 0;
    std::uint64_t root_ = 0;
    std::uint64_t nodes_end_ = 16;  // nodes lie in [16, nodes_end_)
};

// The shortest file a map can be: header, footer and checksum.
inline constexpr std::size_t fst_min_file_size = 36;

// Checks the header and footer and opens the map over the bytes.
kelu::Result<FstMap> load_fst(std::string bytes);
// The same over bytes that `owner` keeps in place for as long as the map lives.
kelu::Result<FstMap> load_fst(std::string_view bytes, std::shared_ptr<const void> owner);

// Whether the bytes begin with a version that load_fst takes (1, 2 or 3).
bool is_fst_version(std::string_view bytes);

// Whether a version-3 map's checksum matches its bytes; versions 1 and 2 carry
// none and always match.
bool fst_checksum_matches(const FstMap& map);

// The value of a key, or nothing when the map does not hold it.
kelu::Result<std::optional<std::uint64_t>> fst_get(const FstMap& map, std::string_view key);

// The masked form of a CRC-32C (kelu/crc32c.hpp), as stored in the file.
std::uint32_t mask_crc32c(std::uint32_t crc);

}  // namespace kelu::indexer

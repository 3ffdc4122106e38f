/*
 * Opens an FST key map held in memory and looks up single keys in it. load_fst checks only the
 * size, version and root address; nodes are decoded when a walk reaches them, so damage there
 * shows up as an error of node(). The checksum is a separate call. A map views its bytes and
 * shares ownership of whatever holds them.
 */
#include "kelu/indexer/fst.hpp"

#include <bit>
#include <utility>

#include "fst_layout.hpp"

namespace kelu::indexer {

using namespace fst_layout;

std::uint8_t fst_common_code(std::uint8_t byte) {
    return common_codes[byte];
}

// Rotates right by 15 bits, then adds modulo 2^32: a crc of 1 becomes 0x00020000 and then
// 0xA284EAD8.
std::uint32_t mask_crc32c(std::uint32_t crc) {
    return std::rotr(crc, 15) + 0xA282EAD8u;
}

kelu::Result<FstMap> load_fst(std::string bytes) {
    auto owner = std::make_shared<const std::string>(std::move(bytes));
    // Taken only once the string is in its shared place, since moving a short string can move its
    // characters and leave an earlier view dangling.
    const std::string_view view = *owner;
    return load_fst(view, std::move(owner));
}

kelu::Result<FstMap> load_fst(std::string_view bytes, std::shared_ptr<const void> owner) {
    // Must come first: the reads of version and footer below rely on this length.
    if (bytes.size() < min_file_size)
        return kelu::fail("key map format error: the file is shorter than 36 bytes");
    FstMap map;
    map.owner_ = std::move(owner);
    map.bytes_ = bytes;
    map.version_ = read_uint(map.bytes_, 0, 8);
    if (!is_fst_version(map.bytes_))
        return kelu::fail("key map version error: version " + std::to_string(map.version_) +
                          " is not 1, 2 or 3");
    const std::uint64_t size = map.bytes_.size();
    // A version 3 file ends with a checksum, so its footer stops before that; in versions 1 and 2
    // the footer is the end of the file.
    const std::uint64_t footer_end = map.version_ == 3 ? size - checksum_size : size;
    map.nodes_end_ = footer_end - footer_size;
    map.key_count_ = read_uint(map.bytes_, map.nodes_end_, 8);
    map.root_ = read_uint(map.bytes_, map.nodes_end_ + 8, 8);
    // A root at address 0 is the map of the empty key alone; only a version-3 file
    // without any node bytes may hold it.
    if (map.root_ == fst_empty_final && !(map.version_ == 3 && size == min_file_size))
        return kelu::fail("key map format error: the root address is 0");
    return map;
}

bool is_fst_version(std::string_view bytes) {
    if (bytes.size() < 8) return false;
    const std::uint64_t version = read_uint(bytes, 0, 8);
    return version >= 1 && version <= 3;
}

// True for versions 1 and 2 means only that there is no checksum to compare. In version 3 the sum
// covers everything before it, version and footer included.
bool fst_checksum_matches(const FstMap& map) {
    if (map.version() != 3) return true;
    const std::string_view bytes = map.bytes();
    const std::size_t body = bytes.size() - checksum_size;
    return mask_crc32c(crc32c(bytes.substr(0, body))) == read_uint(bytes, body, checksum_size);
}

kelu::Result<FstNode> FstMap::node(std::uint64_t address) const {
    return NodeReader{bytes_, nodes_end_, version_}.node(address);
}

FstTransition FstMap::transition(const FstNode& node, std::uint32_t i) const {
    return NodeReader{bytes_, nodes_end_, version_}.transition(node, i);
}

std::optional<FstTransition> FstMap::find_transition(const FstNode& node,
                                                     std::uint8_t input) const {
    if (node.kind != FstNodeKind::Any) {
        if (node.single.input == input) return node.single;
        return std::nullopt;
    }
    // Input bytes lie in reverse order just below inputs_end, and the index, if there is one,
    // starts at it. With b = 100, transition 2 has its byte at 97, and the index entry for byte 65
    // is at 165.
    const std::uint64_t b = node.inputs_end;
    auto input_of = [&](std::uint32_t i) { return static_cast<std::uint8_t>(bytes_[b - 1 - i]); };
    if (node.has_index) {
        const std::uint8_t position = static_cast<std::uint8_t>(bytes_[b + input]);
        // A damaged index can name a position that does not hold the byte.
        if (position < node.count && input_of(position) == input) return transition(node, position);
        return std::nullopt;
    }
    for (std::uint32_t i = 0; i < node.count; ++i)
        if (input_of(i) == input) return transition(node, i);
    return std::nullopt;
}

// A key's value is the sum of the outputs along its path plus the last node's final output: 5, 2
// and a final 1 give 8. An absent key gives an empty optional, an unreadable node an error.
kelu::Result<std::optional<std::uint64_t>> fst_get(const FstMap& map, std::string_view key) {
    KELU_TRY_ASSIGN(FstNode node, map.node(map.root()));
    std::uint64_t value = 0;
    for (char c : key) {
        const auto transition = map.find_transition(node, static_cast<std::uint8_t>(c));
        if (!transition) return std::nullopt;
        value += transition->output;
        KELU_TRY_ASSIGN(node, map.node(transition->target));
    }
    // The path can end at a node that is not final: the key is then only a prefix of longer ones.
    if (!node.final) return std::nullopt;
    return value + node.final_output;
}

}  // namespace kelu::indexer

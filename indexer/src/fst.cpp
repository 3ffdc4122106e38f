#include "kelu/indexer/fst.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace kelu::indexer {

namespace {

constexpr std::size_t fst_header_size = 16;
constexpr std::size_t footer_size = 16;  // key count and root address
constexpr std::size_t checksum_size = 4;
constexpr std::size_t min_file_size = fst_header_size + footer_size + checksum_size;
static_assert(min_file_size == fst_min_file_size);
constexpr std::size_t node_index_size = 256;
constexpr std::uint64_t fnv_offset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnv_prime = 0x100000001b3ULL;
// Any node: up to this many transitions their inputs are scanned; above it a
// 256-byte index finds them.
constexpr std::uint32_t max_scanned_transitions = 32;
// Any node: a count of 1 to 63 fits the state byte; 0 and 64 to 256 take a byte of
// their own, with 256 stored as 1.
constexpr std::uint32_t max_state_count = 63;
constexpr std::uint8_t state_next = 0xC0;
constexpr std::uint8_t state_one = 0x80;
constexpr std::uint8_t state_final = 0x40;
constexpr std::uint8_t low_bits = 0x3F;
// Stands for a target that cannot be computed (a delta beyond the node's start).
constexpr std::uint64_t bad_address = UINT64_MAX;

static_assert(fst_common_bytes.size() == 63);

constexpr std::array<std::uint8_t, 256> common_codes = [] {
    std::array<std::uint8_t, 256> codes{};
    for (std::size_t i = 0; i < fst_common_bytes.size(); ++i)
        codes[static_cast<std::uint8_t>(fst_common_bytes[i])] = static_cast<std::uint8_t>(i + 1);
    return codes;
}();

// The fewest bytes, 1 to 8, that hold the number.
unsigned pack_size(std::uint64_t value) {
    return value == 0 ? 1 : static_cast<unsigned>((64 - std::countl_zero(value) + 7) / 8);
}

// Bytes that put_uint may write past the end of the number it stores.
constexpr std::size_t put_slack = 8;

// Stores the number's `size` low bytes, little-endian, at p and returns the end.
// On a little-endian machine all 8 bytes are stored at once, so p must have
// put_slack bytes of room beyond the number; the extra ones are overwritten by
// what follows or cut off.
char* put_uint(char* p, std::uint64_t value, unsigned size) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &value, sizeof value);
    } else {
        for (unsigned i = 0; i < size; ++i) p[i] = static_cast<char>(value >> (8 * i));
    }
    return p + size;
}

// Appends at most `most` bytes to the output, written by `write` from the old
// end on; `write` returns where its bytes end.
template <class Write>
void append(kelu::GrowableBytes& out, std::size_t most, Write write) {
    out.reserve(out.size() + most + put_slack);
    out.resize(static_cast<std::size_t>(write(out.data() + out.size()) - out.data()));
}

void append_uint(kelu::GrowableBytes& out, std::uint64_t value, unsigned size) {
    append(out, size, [&](char* p) { return put_uint(p, value, size); });
}

std::uint8_t byte_of(std::string_view text, std::size_t i) {
    return static_cast<std::uint8_t>(text[i]);
}

// The stored delta from a node's first byte to a target written before it; 0 is
// the empty final node.
std::uint64_t delta_to(std::uint64_t first, std::uint64_t target) {
    return target == fst_empty_final ? 0 : first - target;
}

std::uint64_t target_of(std::uint64_t first, std::uint64_t delta) {
    if (delta == 0) return fst_empty_final;
    return delta > first ? bad_address : first - delta;
}

kelu::Error node_error(std::uint64_t address, const char* what) {
    return kelu::Error{"key map format error: node at " + std::to_string(address) + " " + what};
}

std::uint64_t read_uint(std::string_view bytes, std::uint64_t offset, unsigned size) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i)
        value |= std::uint64_t{static_cast<std::uint8_t>(bytes[offset + i])} << (8 * i);
    return value;
}

// Stores a node that is not final and has one transition, whose first byte is
// at `first`, and returns where its bytes end: a next node when the transition
// leads, without output, to the node written just before it; else a
// one-transition node.
inline char* put_single_transition_node(char* p, std::uint64_t first,
                                        const FstTransition& transition) {
    const std::uint8_t code = common_codes[transition.input];
    if (transition.output == 0 && transition.target == first - 1) {
        if (code == 0) *p++ = static_cast<char>(transition.input);
        *p++ = static_cast<char>(state_next | code);
        return p;
    }
    const std::uint64_t delta = delta_to(first, transition.target);
    const unsigned tsize = pack_size(delta);
    const unsigned osize = transition.output == 0 ? 0 : pack_size(transition.output);
    p = put_uint(p, transition.output, osize);
    p = put_uint(p, delta, tsize);
    *p++ = static_cast<char>(tsize << 4 | osize);
    if (code == 0) *p++ = static_cast<char>(transition.input);
    *p++ = static_cast<char>(state_one | code);
    return p;
}

// Stores any other node, whose first byte is at `first`, and returns where its
// bytes end.
[[gnu::noinline]] char* put_any_node(char* p, std::uint64_t first, bool final,
                                     std::uint64_t final_output,
                                     std::span<const FstTransition> transitions) {
    const std::size_t count = transitions.size();
    unsigned tsize = 0;
    std::uint64_t outputs = final_output;  // all outputs or'ed: 0 when none is stored
    for (const FstTransition& transition : transitions) {
        tsize = std::max(tsize, pack_size(delta_to(first, transition.target)));
        outputs |= transition.output;
    }
    const unsigned osize = outputs == 0 ? 0 : pack_size(outputs);

    if (final) p = put_uint(p, final_output, osize);
    for (std::size_t i = count; i-- > 0;) p = put_uint(p, transitions[i].output, osize);
    for (std::size_t i = count; i-- > 0;)
        p = put_uint(p, delta_to(first, transitions[i].target), tsize);
    for (std::size_t i = count; i-- > 0;) *p++ = static_cast<char>(transitions[i].input);
    if (count > max_scanned_transitions) {
        std::memset(p, 0xFF, node_index_size);
        for (std::size_t i = 0; i < count; ++i) p[transitions[i].input] = static_cast<char>(i);
        p += node_index_size;
    }
    *p++ = static_cast<char>(tsize << 4 | osize);
    const bool count_in_state = count >= 1 && count <= max_state_count;
    if (!count_in_state) *p++ = static_cast<char>(count == 256 ? 1 : count);
    *p++ = static_cast<char>((final ? state_final : 0) | (count_in_state ? count : 0));
    return p;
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
std::uint64_t room_before(std::uint64_t address) {
    return address - fst_header_size;
}

// Each size holds at most 8 bytes, and a node with transitions stores deltas.
bool valid_sizes(unsigned tsize, unsigned osize, bool has_transitions) {
    return tsize <= 8 && osize <= 8 && !(has_transitions && tsize == 0);
}

std::unexpected<kelu::Error> runs_past_node_bytes(std::uint64_t address) {
    return std::unexpected(node_error(address, "runs past the node bytes"));
}

std::unexpected<kelu::Error> has_invalid_sizes(std::uint64_t address) {
    return std::unexpected(node_error(address, "has invalid sizes"));
}

kelu::Result<FstNode> NodeReader::node(std::uint64_t address) const {
    if (address == fst_empty_final) return FstNode{};
    if (address < fst_header_size || address >= nodes_end)
        return std::unexpected(node_error(address, "lies outside the node bytes"));
    const std::uint8_t state = byte_at(address);
    return (state & state_one) != 0 ? single_transition_node(address, state)
                                    : any_node(address, state);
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
    const std::uint64_t body =
        std::uint64_t{node.count} * (1 + node.tsize + node.osize) + (node.final ? node.osize : 0);
    if (count_size + 1 + index_size + body > room) return runs_past_node_bytes(address);
    node.first = node.inputs_end - body;
    if (node.final) node.final_output = read_uint(bytes, node.first, node.osize);
    return node;
}

FstTransition NodeReader::transition(const FstNode& node, std::uint32_t i) const {
    if (node.kind != FstNodeKind::Any) return node.single;
    const std::uint64_t b = node.inputs_end;
    const std::uint64_t n = node.count;
    FstTransition transition;
    transition.input = static_cast<std::uint8_t>(bytes[b - 1 - i]);
    const std::uint64_t delta = read_uint(bytes, b - n - (i + 1) * node.tsize, node.tsize);
    transition.output = read_uint(bytes, b - n - n * node.tsize - (i + 1) * node.osize, node.osize);
    transition.target = target_of(node.first, delta);
    return transition;
}

}  // namespace

std::uint8_t fst_common_code(std::uint8_t byte) {
    return common_codes[byte];
}

std::uint32_t mask_crc32c(std::uint32_t crc) {
    return std::rotr(crc, 15) + 0xA282EAD8u;
}

// ---------------------------------------------------------------------------
// Builder

FstBuilder::FstBuilder() : stack_(1) {
    append_uint(bytes_, fst_version, 8);
    append_uint(bytes_, 0, 8);  // map type
}

kelu::Status FstBuilder::insert(std::string_view key, std::uint64_t value) {
    // A greater key goes on past the prefix it shares with the previous one,
    // where the previous key ends or has a smaller byte.
    const std::size_t shared =
        static_cast<std::size_t>(std::ranges::mismatch(key, previous_).in1 - key.begin());
    const bool follows = shared < key.size() && (shared == previous_.size() ||
                                                 byte_of(key, shared) > byte_of(previous_, shared));
    if (has_previous_ && !follows)
        return kelu::fail("key map keys must be inserted in strictly ascending byte order");
    has_previous_ = true;
    if (key.empty()) {
        stack_[0].final = true;
        stack_[0].final_output = value;
        key_count_ = 1;
        return {};
    }

    value = share_prefix_outputs(shared, value);
    ++key_count_;
    // The previous key's nodes past the shared prefix are complete.
    if (shared < previous_.size()) {
        const std::uint64_t address = compile_path(shared + 1);
        transitions_.push_back(
            {byte_of(previous_, shared), stack_[shared].pending_output, address});
    }
    stack_[shared].pending_output = value;
    // The rest of the key: a node for each further byte, the last one final.
    depth_ = key.size() + 1;
    if (stack_.size() < depth_) stack_.resize(depth_);
    const std::size_t first_transition = transitions_.size();
    for (std::size_t level = shared + 1; level < depth_; ++level)
        stack_[level] = {.final = level == key.size(), .first_transition = first_transition};
    previous_.resize(shared);
    previous_.append(key.substr(shared));
    return {};
}

// Walks the prefix shared with the previous key, keeping on each shared
// transition only what both keys can use and pushing the rest one node down;
// returns what is left of the value.
std::uint64_t FstBuilder::share_prefix_outputs(std::size_t shared, std::uint64_t value) {
    for (std::size_t i = 0; i < shared; ++i) {
        UnfinishedNode& node = stack_[i];
        const std::uint64_t kept = std::min(node.pending_output, value);
        const std::uint64_t surplus = node.pending_output - kept;
        node.pending_output = kept;
        value -= kept;
        if (surplus != 0) add_to_outputs(i + 1, surplus);
    }
    return value;
}

void FstBuilder::add_to_outputs(std::size_t level, std::uint64_t surplus) {
    UnfinishedNode& node = stack_[level];
    if (node.final) node.final_output += surplus;
    const std::size_t end =
        level + 1 < depth_ ? stack_[level + 1].first_transition : transitions_.size();
    for (std::size_t t = node.first_transition; t < end; ++t) transitions_[t].output += surplus;
    if (level < previous_.size()) node.pending_output += surplus;
}

inline FstBuilder::CacheCell* FstBuilder::cache_bucket(std::uint64_t hash) {
    const std::size_t bucket = hash % cache_buckets;
    std::unique_ptr<CacheCell[]>& block = cache_[bucket / cache_block_buckets];
    if (!block) [[unlikely]]
        block = std::make_unique<CacheCell[]>(2 * cache_block_buckets);
    return &block[2 * (bucket % cache_block_buckets)];
}

// Inlined where the path is compiled, which is most of the builder's work.
[[gnu::always_inline]] inline std::uint64_t FstBuilder::compile(const Node& node) {
    if (node.final && node.transitions.empty() && node.final_output == 0) return fst_empty_final;

    std::uint64_t hash = fnv_offset;
    auto mix = [&hash](std::uint64_t value) { hash = (hash ^ value) * fnv_prime; };
    mix(node.final ? 1 : 0);
    mix(node.final_output);
    for (const FstTransition& transition : node.transitions) {
        mix(transition.input);
        mix(transition.output);
        mix(transition.target);
    }
    CacheCell* const bucket = cache_bucket(hash);
    auto holds = [&](const CacheCell& cell) {
        return cell.hash == hash && cell.address != fst_empty_final &&
               is_written_node(cell.address, node);
    };
    if (holds(bucket[0])) return bucket[0].address;
    if (holds(bucket[1])) {
        std::swap(bucket[0], bucket[1]);
        return bucket[0].address;
    }
    // The new node moves to the front; the former front cell becomes the second.
    bucket[1] = bucket[0];
    bucket[0] = {hash, write_node(node)};
    return bucket[0].address;
}

bool FstBuilder::is_written_node(std::uint64_t address, const Node& node) const {
    const NodeReader reader{bytes_.view(), bytes_.size(), fst_version};
    const std::uint8_t state = reader.byte_at(address);
    // Most nodes have one transition and are not final; their transition alone
    // tells them apart.
    if ((state & state_one) == 0) return is_written_any_node(address, node);
    if (node.final || node.final_output != 0 || node.transitions.size() != 1) return false;
    const SingleTransitionLayout written = reader.single_transition_layout(address, state);
    return written.fault == NodeFault::None && written.transition == node.transitions[0];
}

bool FstBuilder::is_written_any_node(std::uint64_t address, const Node& node) const {
    const NodeReader reader{bytes_.view(), bytes_.size(), fst_version};
    const auto written = reader.node(address);
    if (!written || written->final != node.final || written->final_output != node.final_output ||
        written->count != node.transitions.size())
        return false;
    for (std::uint32_t i = 0; i < written->count; ++i)
        if (reader.transition(*written, i) != node.transitions[i]) return false;
    return true;
}

[[gnu::always_inline]] inline std::uint64_t FstBuilder::write_node(const Node& node) {
    const std::uint64_t first = bytes_.size();
    const std::size_t count = node.transitions.size();
    // The final output, each transition's output, delta and input, the index, and
    // the sizes, count and state bytes.
    const std::size_t most = 8 + count * 17 + node_index_size + 3;
    bytes_.reserve(first + most + put_slack);
    char* const start = bytes_.data() + first;
    char* const end =
        !node.final && count == 1
            ? put_single_transition_node(start, first, node.transitions[0])
            : put_any_node(start, first, node.final, node.final_output, node.transitions);
    bytes_.resize(first + static_cast<std::size_t>(end - start));
    return bytes_.size() - 1;
}

// Writes the nodes of the previous key's path from `top` down, deepest first,
// takes them off the stack and returns the address of the one at `top`.
std::uint64_t FstBuilder::compile_path(std::size_t top) {
    // The deepest node is the previous key's end, which has no transitions.
    const UnfinishedNode& end = stack_[depth_ - 1];
    std::uint64_t address = compile({end.final, end.final_output, {}});
    std::size_t finished_end = transitions_.size();
    for (std::size_t level = depth_ - 1; level-- > top;) {
        const UnfinishedNode& node = stack_[level];
        const FstTransition pending{byte_of(previous_, level), node.pending_output, address};
        // Most nodes on the path have no finished transitions: the pending one
        // is their only one.
        if (node.first_transition == finished_end) {
            address = compile({node.final, node.final_output, {&pending, 1}});
            continue;
        }
        transitions_.push_back(pending);
        address = compile({node.final, node.final_output,
                           std::span(transitions_).subspan(node.first_transition)});
        finished_end = node.first_transition;
        transitions_.resize(finished_end);
    }
    depth_ = top;
    return address;
}

kelu::GrowableBytes FstBuilder::finish() && {
    const std::uint64_t root_address = compile_path(0);
    append_uint(bytes_, key_count_, 8);
    append_uint(bytes_, root_address, 8);
    append_uint(bytes_, mask_crc32c(crc32c(bytes_.view())), 4);
    return std::move(bytes_);
}

// ---------------------------------------------------------------------------
// Loading and reading

kelu::Result<FstMap> load_fst(std::string bytes) {
    auto owner = std::make_shared<const std::string>(std::move(bytes));
    const std::string_view view = *owner;
    return load_fst(view, std::move(owner));
}

kelu::Result<FstMap> load_fst(std::string_view bytes, std::shared_ptr<const void> owner) {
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

kelu::Result<std::optional<std::uint64_t>> fst_get(const FstMap& map, std::string_view key) {
    KELU_TRY_ASSIGN(FstNode node, map.node(map.root()));
    std::uint64_t value = 0;
    for (char c : key) {
        const auto transition = map.find_transition(node, static_cast<std::uint8_t>(c));
        if (!transition) return std::nullopt;
        value += transition->output;
        KELU_TRY_ASSIGN(node, map.node(transition->target));
    }
    if (!node.final) return std::nullopt;
    return value + node.final_output;
}

}  // namespace kelu::indexer

#include "kelu/indexer/fst_builder.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "fst_layout.hpp"

namespace kelu::indexer {
namespace {

using namespace fst_layout;

constexpr std::uint64_t fnv_offset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnv_prime = 0x100000001b3ULL;
constexpr std::uint64_t whole_node_key = std::uint64_t{1} << 63;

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
[[gnu::always_inline]] inline void append(kelu::GrowableBytes& out, std::size_t most, Write write) {
    out.reserve(out.size() + most + put_slack);
    out.resize(static_cast<std::size_t>(write(out.data() + out.size()) - out.data()));
}

void append_uint(kelu::GrowableBytes& out, std::uint64_t value, unsigned size) {
    append(out, size, [&](char* p) { return put_uint(p, value, size); });
}

// The length of the longest prefix the two texts share, compared a word at a
// time: keys share most of their bytes with the key before them.
std::size_t shared_prefix_size(std::string_view a, std::string_view b) {
    const std::size_t most = std::min(a.size(), b.size());
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= most; i += 8) {
            std::uint64_t x = 0;
            std::uint64_t y = 0;
            std::memcpy(&x, a.data() + i, 8);
            std::memcpy(&y, b.data() + i, 8);
            if (x != y) return i + static_cast<std::size_t>(std::countr_zero(x ^ y) / 8);
        }
    }
    while (i < most && a[i] == b[i]) ++i;
    return i;
}

std::uint8_t byte_of(std::string_view text, std::size_t i) {
    return static_cast<std::uint8_t>(text[i]);
}

// The stored delta from a node's first byte to a target written before it; 0 is
// the empty final node.
std::uint64_t delta_to(std::uint64_t first, std::uint64_t target) {
    return target == fst_empty_final ? 0 : first - target;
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

}  // namespace

FstBuilder::FstBuilder() : stack_(1) {
    cache_.resize(cache_buckets * 2 * sizeof(CacheCell));
    append_uint(bytes_, fst_version, 8);
    append_uint(bytes_, 0, 8);  // map type
}

kelu::Status FstBuilder::insert(std::string_view key, std::uint64_t value) {
    // A greater key goes on past the prefix it shares with the previous one,
    // where the previous key ends or has a smaller byte.
    const std::size_t shared = shared_prefix_size(key, previous_);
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
    const std::uint64_t output_above = stack_[shared].output_above + value;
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
        stack_[level] = {.final = level == key.size(),
                         .first_transition = first_transition,
                         .output_above = output_above};
    previous_.resize(shared);
    previous_.append(key.substr(shared));
    return {};
}

// Walks the prefix shared with the previous key, keeping on each shared
// transition only what both keys can use and pushing the rest one node down;
// returns what is left of the value. A value no smaller than the outputs on the
// prefix, as each value is when they ascend with the keys, keeps every one of
// them whole.
std::uint64_t FstBuilder::share_prefix_outputs(std::size_t shared, std::uint64_t value) {
    if (value >= stack_[shared].output_above) return value - stack_[shared].output_above;
    for (std::size_t i = 0; i < shared; ++i) {
        UnfinishedNode& node = stack_[i];
        const std::uint64_t kept = std::min(node.pending_output, value);
        const std::uint64_t surplus = node.pending_output - kept;
        node.pending_output = kept;
        value -= kept;
        if (surplus != 0) add_to_outputs(i + 1, surplus);
    }
    for (std::size_t i = 0; i < shared; ++i)
        stack_[i + 1].output_above = stack_[i].output_above + stack_[i].pending_output;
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
    return reinterpret_cast<CacheCell*>(cache_.data()) + 2 * (hash % cache_buckets);
}

// A node held whole in its key: bit 63 set, then the input, the output and the
// target. Any other key has bit 63 clear.
[[gnu::always_inline]] inline std::uint64_t FstBuilder::cell_key(const Node& node,
                                                                 std::uint64_t hash) {
    constexpr unsigned target_bits = 34;
    constexpr unsigned output_bits = 21;
    if (!node.final && node.final_output == 0 && node.transitions.size() == 1) {
        const FstTransition& t = node.transitions[0];
        if (t.output >> output_bits == 0 && t.target >> target_bits == 0)
            return whole_node_key | std::uint64_t{t.input} << (target_bits + output_bits) |
                   t.output << target_bits | t.target;
    }
    return hash & ~whole_node_key;
}

// Inlined where the path is compiled, which is most of the builder's work.
// A node that leads to the node written last (`to_last_written`) is written
// without looking in the cache: no cached node leads there, since a node leads
// only to nodes written before it and none was written after that one. It
// enters the cache as any other new node does.
[[gnu::always_inline]] inline std::uint64_t FstBuilder::compile(const Node& node,
                                                                bool to_last_written) {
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
    const std::uint64_t key = cell_key(node, hash);
    const bool whole = (key & whole_node_key) != 0;
    auto holds = [&](const CacheCell& cell) {
        return cell.key == key && cell.address != fst_empty_final &&
               (whole || is_written_node(cell.address, node));
    };
    if (!to_last_written) {
        if (holds(bucket[0])) return bucket[0].address;
        if (holds(bucket[1])) {
            std::swap(bucket[0], bucket[1]);
            return bucket[0].address;
        }
    }
    // The new node moves to the front; the former front cell becomes the second.
    bucket[1] = bucket[0];
    bucket[0] = {key, write_node(node)};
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
    append(bytes_, most, [&](char* p) {
        return !node.final && count == 1
                   ? put_single_transition_node(p, first, node.transitions[0])
                   : put_any_node(p, first, node.final, node.final_output, node.transitions);
    });
    return bytes_.size() - 1;
}

// Writes the nodes of the previous key's path from `top` down, deepest first,
// takes them off the stack and returns the address of the one at `top`.
std::uint64_t FstBuilder::compile_path(std::size_t top) {
    // The deepest node is the previous key's end, which has no transitions.
    const UnfinishedNode& end = stack_[depth_ - 1];
    std::uint64_t address = compile({end.final, end.final_output, {}}, false);
    std::size_t finished_end = transitions_.size();
    for (std::size_t level = depth_ - 1; level-- > top;) {
        const UnfinishedNode& node = stack_[level];
        const FstTransition pending{byte_of(previous_, level), node.pending_output, address};
        // Once one node of the path is new, each above it leads to the node
        // just written. Most of a key's nodes past the prefix it shares are new.
        const bool to_last_written = address != fst_empty_final && address == bytes_.size() - 1;
        // Most nodes on the path have no finished transitions: the pending one
        // is their only one.
        if (node.first_transition == finished_end) {
            address = compile({node.final, node.final_output, {&pending, 1}}, to_last_written);
            continue;
        }
        transitions_.push_back(pending);
        address = compile(
            {node.final, node.final_output, std::span(transitions_).subspan(node.first_transition)},
            to_last_written);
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

}  // namespace kelu::indexer

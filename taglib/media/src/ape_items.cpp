/*
 * Finds, removes and replaces items in an in-memory APE tag, checks keys, and converts between a
 * NUL-separated value and its list of values. Lookup and removal share one case-blind key
 * comparison, so they agree on which items a key names. Insertion does not check the key:
 * check_ape_item_key is a separate call.
 */
#include "ape_items.hpp"

#include <algorithm>
#include <array>

#include "kelu/text.hpp"

namespace kelu::media {
namespace {

constexpr std::size_t min_key_bytes = 2;
constexpr std::size_t max_key_bytes = 255;

// Keys that would be taken for the start of another tag.
constexpr std::array<std::string_view, 4> illegal_keys = {"ID3", "TAG", "MP+", "OggS"};

bool key_matches(const ApeTagItem& item, std::string_view key) {
    return equal_ignoring_ascii_case(item.key, key);
}

}  // namespace

const ApeTagItem* find_ape_item(const ApeTagItems& tag, std::string_view key) {
    const auto found = std::ranges::find_if(
        tag.items, [key](const ApeTagItem& item) { return key_matches(item, key); });
    return found == tag.items.end() ? nullptr : &*found;
}

void remove_ape_items(ApeTagItems& tag, std::string_view key) {
    std::erase_if(tag.items, [key](const ApeTagItem& item) { return key_matches(item, key); });
}

// The item is taken by value, so its key stays valid while matching items are erased. A replaced
// item loses its place and its spelling: the new one stands last.
void insert_ape_item(ApeTagItems& tag, ApeTagItem item) {
    remove_ape_items(tag, item.key);
    tag.items.push_back(std::move(item));
}

Status check_ape_item_key(std::string_view key) {
    if (key.size() < min_key_bytes || key.size() > max_key_bytes) {
        return fail("item key has an invalid length (< 2 || > 255)");
    }
    // Bytes from 0x80 up fail whether char is signed (below space) or unsigned (above tilde), so
    // non-ASCII keys are refused.
    if (!std::ranges::all_of(key, [](char c) { return c >= ' ' && c <= '~'; })) {
        return fail("item key contains invalid characters");
    }
    for (std::string_view illegal : illegal_keys) {
        if (equal_ignoring_ascii_case(key, illegal))
            return fail("key '" + std::string(key) + "' is illegal");
    }
    return {};
}

std::vector<std::string> split_ape_values(std::string_view value) {
    std::vector<std::string> values;
    for (std::size_t start = 0;;) {
        const std::size_t end = value.find('\0', start);
        // After the last NUL, end is npos and substr clamps the count to what is left. A value
        // ending in NUL therefore gives a last empty text.
        values.emplace_back(value.substr(start, end - start));
        if (end == std::string_view::npos) return values;
        start = end + 1;
    }
}

std::string join_ape_values(std::span<const std::string> values) {
    std::string joined;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) joined.push_back('\0');
        joined += values[i];
    }
    return joined;
}

}  // namespace kelu::media

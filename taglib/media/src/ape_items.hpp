// An APEv2 tag in memory, as the adapter of every APE-tagged container holds
// it: the items in stored order and the tag's own read-only flag. Keys are
// matched with ASCII letter case ignored throughout, as the format asks; the
// stored spelling is kept.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/result.hpp"

namespace kelu::media {

// The item kinds in their stored numbering (item flag bits 1-2).
enum class ApeItemKind : std::uint8_t { Text = 0, Binary = 1, Locator = 2 };

struct ApeTagItem {
    std::string key;  // 2 to 255 characters from space to tilde, as stored
    ApeItemKind kind = ApeItemKind::Text;
    // UTF-8 for text and locator items, which hold several values separated
    // by NUL bytes; any bytes for binary items.
    std::string value;
    bool read_only = false;
    bool operator==(const ApeTagItem&) const = default;
};

struct ApeTagItems {
    std::vector<ApeTagItem> items;
    bool read_only = false;
    bool operator==(const ApeTagItems&) const = default;
};

// The first item whose key matches `key`; nullptr when none does.
const ApeTagItem* find_ape_item(const ApeTagItems& tag, std::string_view key);

// Removes every item whose key matches `key`; the others keep their order.
void remove_ape_items(ApeTagItems& tag, std::string_view key);

// Removes every item whose key matches the new item's, then appends it.
void insert_ape_item(ApeTagItems& tag, ApeTagItem item);

// The rule every item key obeys, in this order: 2 to 255 bytes ("item key
// has an invalid length (< 2 || > 255)"), only characters from space to tilde
// ("item key contains invalid characters"), and none of "ID3", "TAG", "MP+"
// and "OggS" in any letter case ("key '<key>' is illegal").
Status check_ape_item_key(std::string_view key);

// A text or locator value's values: the value split at every NUL byte, so an
// empty value gives one empty text.
std::vector<std::string> split_ape_values(std::string_view value);

// The values joined with one NUL byte between neighbours; no values give the
// empty value.
std::string join_ape_values(std::span<const std::string> values);

}  // namespace kelu::media

/*
 * Linear lookups and removal over a tag's item list, comparing keys by text; several items may
 * share a key, so list order decides which text comes first.
 */
#include "tag_items.hpp"

#include <algorithm>

namespace kelu::media {

std::vector<std::string> item_texts(const ItemTag& tag, ItemKey key) {
    std::vector<std::string> texts;
    for (const TagItem& item : tag.items) {
        if (item.key == key && item.text) texts.push_back(*item.text);
    }
    return texts;
}

std::string first_item_text(const ItemTag& tag, ItemKey key) {
    for (const TagItem& item : tag.items) {
        if (item.key == key && item.text) return *item.text;
    }
    return {};
}

// Counts items without text too, so it can hold where first_item_text gives the empty text.
bool has_item(const ItemTag& tag, ItemKey key) {
    return std::ranges::any_of(tag.items, [key](const TagItem& item) { return item.key == key; });
}

void remove_items(ItemTag& tag, ItemKey key) {
    std::erase_if(tag.items, [key](const TagItem& item) { return item.key == key; });
}

}  // namespace kelu::media

// Item lists for the APE tests, spelled the way the tests read best.
#pragma once

#include <string>

#include "ape_items.hpp"

namespace kelu::media::ape_test {

inline ApeTagItem item(std::string key, std::string value, ApeItemKind kind = ApeItemKind::Text,
                       bool read_only = false) {
    return {std::move(key), kind, std::move(value), read_only};
}

}  // namespace kelu::media::ape_test

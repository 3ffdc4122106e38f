// The oracle for the fuzzy search checks: Levenshtein distance over bytes
// (insertions, deletions and substitutions, each costing one) by the full
// table, slow and plainly right. Nothing here needs GoogleTest.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelu::test_support {

std::size_t edit_distance(std::string_view a, std::string_view b);

}  // namespace kelu::test_support

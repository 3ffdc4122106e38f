// Queries over the parsed object tree that the report, the encoder and the
// editor share. The tree is walked in stored order: raw objects are skipped,
// a Content Description Object gives one entry per non-empty string (named
// "Title", "Author", "Copyright", "Description" or "Rating", data type 0,
// language and stream 0, kind ContentDescription, the stored bytes as value
// and record), attribute objects give copies of their attributes, and Header
// Extensions are walked where they stand.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "asf_layout.hpp"

namespace kelu::containers {

// Every attribute of the tree, in tree order.
std::vector<AsfAttribute> flatten_asf_attributes(const std::vector<AsfObject>& objects);

// The attributes whose name equals `name` (asf_names_equal), in tree order.
std::vector<AsfAttribute> find_asf_attribute_values(const std::vector<AsfObject>& objects,
                                                    std::string_view name);

// Objects plus attribute records, counted as the parser counts them.
std::size_t count_asf_objects(const std::vector<AsfObject>& objects);

// The position of a kind where values of several kinds are merged: Content
// Description fields first, then Extended Content Description, Metadata and
// Metadata Library.
int asf_group_rank(AsfAttributeKind kind);

// A stable sort into that group order; entries of one group keep their order.
void sort_asf_groups(std::vector<AsfAttribute>& attributes);

}  // namespace kelu::containers

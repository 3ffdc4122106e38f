// The attachment lines under a table row marked "@n": the values of its "^"
// cells, of its "^{...}" inline schemas, and of members outside its fields.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kelu/qxt/error.hpp"
#include "reader.hpp"
#include "row_layout.hpp"

namespace kelu::qxt::detail {

// What a row's cell left for its attachments: nothing, an ordinary value
// ("^"), or a line of cells in the field's inline schema.
enum class Expect : unsigned char { None, Ordinary, Inline };

// What the attachment block of one marked row works on.
struct RowAttachments {
    const std::vector<std::string>& fields;
    const RowLayout& layout;
    const std::vector<Expect>& expect;
    const std::vector<std::optional<std::vector<std::string>>>& schemas;
    RecordedColumns& recorded;
    bool first_row;
    bool keyed;  // the rows of a keyed map, keyed by the first field
    RowLayout::Values& values;
};

// The attachment lines from start on, the row at depth; fills the row's
// values and returns the lines taken.
QxtResult<std::size_t> read_attachments(Reader& reader, std::size_t start, std::size_t depth,
                                        std::size_t nesting, RowAttachments& row);

}  // namespace kelu::qxt::detail

// The container formats this component reads, each told by the first 16
// bytes of a stream. The list is the component's own, so the media
// adapter's dispatch walks exactly the rows defined here.
#pragma once

#include <span>

#include "kelu/media_io/format_adapter.hpp"

namespace kelu::containers {

// Every row, in the order the dispatch tries them; none is null.
std::span<const media_io::FormatAdapter* const> signature_formats();

}  // namespace kelu::containers

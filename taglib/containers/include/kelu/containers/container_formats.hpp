// The container formats this component reads, each told by the first 16
// bytes of a stream. Each row is defined beside its format's adapter; the
// media adapter's dispatch keeps them in its table of formats.
#pragma once

#include "kelu/media_io/format_adapter.hpp"

namespace kelu::containers {

extern const media_io::FormatAdapter asf_format;
extern const media_io::FormatAdapter caf_format;
extern const media_io::FormatAdapter dsf_format;
extern const media_io::FormatAdapter dsdiff_format;

}  // namespace kelu::containers

// Each format's row of the list in kelu/containers/container_formats.hpp,
// defined beside the format's adapter.
#pragma once

#include "kelu/media_io/format_adapter.hpp"

namespace kelu::containers {

extern const media_io::FormatAdapter asf_format;
extern const media_io::FormatAdapter caf_format;
extern const media_io::FormatAdapter dsf_format;
extern const media_io::FormatAdapter dsdiff_format;

}  // namespace kelu::containers

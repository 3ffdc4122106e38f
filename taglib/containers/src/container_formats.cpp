#include "kelu/containers/container_formats.hpp"

#include "format_rows.hpp"

namespace kelu::containers {

std::span<const media_io::FormatAdapter* const> signature_formats() {
    // The array takes its size from its rows: there is no room for a row
    // that was never filled in.
    static constexpr const media_io::FormatAdapter* rows[] = {&asf_format, &caf_format, &dsf_format,
                                                              &dsdiff_format};
    return rows;
}

}  // namespace kelu::containers

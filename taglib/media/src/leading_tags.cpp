#include "leading_tags.hpp"

#include "header_window.hpp"
#include "kelu/id3/legacy.hpp"

namespace kelu::media {

Result<LeadingTags> read_leading_id3_tags(const media_io::CallerStream& stream,
                                          std::uint64_t length, std::size_t window_bytes) {
    LeadingTags tags;
    KELU_TRY_ASSIGN(tags.window, read_stream_window(stream, 0, window_bytes, length));
    for (;;) {
        // A header the legacy rules refuse begins no tag: its bytes are the
        // format's, or junk.
        const auto size = id3::parse_legacy_header(tags.window);
        if (!size || *size == 0) return tags;
        if (tags.count == max_leading_id3_tags) return fail(std::string(leading_tag_limit_text));
        ++tags.count;
        tags.end += *size;
        KELU_TRY_ASSIGN(tags.window, read_stream_window(stream, tags.end, window_bytes, length));
    }
}

}  // namespace kelu::media

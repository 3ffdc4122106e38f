#include "kelu/tagtool/audio_input.hpp"

#include "kelu/id3/legacy.hpp"
#include "kelu/id3/tag.hpp"
#include "kelu/tagtool/id3v1_review.hpp"

namespace kelu::tagtool {

Result<std::string> read_leading_tag(ReadOnlyFile& file, HeaderRule rule) {
    KELU_TRY_ASSIGN(std::string bytes, file.read_up_to(header_probe_size));
    KELU_TRY_ASSIGN(const std::uint64_t total, rule == HeaderRule::Legacy
                                                   ? id3::parse_legacy_header(bytes)
                                                   : id3::read_id3v2_header(bytes));
    // Both rules bound the total to 16 MiB and a header and footer, so the
    // rest of the tag is a bounded read.
    if (total > bytes.size())
        KELU_TRY(file.append_up_to(bytes, static_cast<std::size_t>(total - bytes.size())));
    return bytes;
}

Result<std::string> read_id3v1_tail(ReadOnlyFile& file) {
    KELU_TRY_ASSIGN(const std::uint64_t length, file.size());
    KELU_TRY(file.seek(length > id3v1_tail_size ? length - id3v1_tail_size : 0));
    return file.read_up_to(id3v1_tail_size);
}

}  // namespace kelu::tagtool

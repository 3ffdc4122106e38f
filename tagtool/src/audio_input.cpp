#include "kelu/tagtool/audio_input.hpp"

#include <algorithm>

#include "kelu/id3/legacy.hpp"
#include "kelu/id3/tag.hpp"
#include "kelu/tagtool/id3v1_review.hpp"

namespace kelu::tagtool {
namespace {

// The bytes from offset on, at most max_bytes; fewer when the file ends first.
// Storage is sized by what the file holds, so a large bound costs nothing on a
// short file.
Result<std::string> read_range(const ReadOnlyFile& file, std::uint64_t offset,
                               std::size_t max_bytes) {
    const std::uint64_t available = file.size() > offset ? file.size() - offset : 0;
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(available, max_bytes)),
                      '\0');
    KELU_TRY_ASSIGN(const std::size_t read, file.read_at(offset, bytes));
    bytes.resize(read);
    return bytes;
}

}  // namespace

Result<std::string> read_leading_tag(const ReadOnlyFile& file, HeaderRule rule) {
    KELU_TRY_ASSIGN(std::string bytes, read_range(file, 0, header_probe_size));
    KELU_TRY_ASSIGN(const std::uint64_t total, rule == HeaderRule::Legacy
                                                   ? id3::parse_legacy_header(bytes)
                                                   : id3::read_id3v2_header(bytes));
    // Both rules bound the total to 16 MiB and a header and footer, so the
    // rest of the tag is a bounded read.
    if (total > bytes.size()) {
        KELU_TRY_ASSIGN(
            const std::string rest,
            read_range(file, bytes.size(), static_cast<std::size_t>(total - bytes.size())));
        bytes += rest;
    }
    return bytes;
}

Result<std::string> read_id3v1_tail(const ReadOnlyFile& file) {
    const std::uint64_t length = file.size();
    return read_range(file, length > id3v1_tail_size ? length - id3v1_tail_size : 0,
                      id3v1_tail_size);
}

}  // namespace kelu::tagtool

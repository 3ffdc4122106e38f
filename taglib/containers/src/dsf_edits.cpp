/*
 * Carries out an edit of a DSF file's ID3 tag in the stream itself. The request is first compared
 * with the report, then the new tag is built in memory and its resulting sizes are checked, and
 * only after that is the stream touched. The tag goes in first, then the header fields that
 * describe it, and a fresh parse supplies both the check and the returned report.
 */
#include "dsf_edits.hpp"

#include <optional>
#include <string>

#include "dsf_report.hpp"
#include "id3_container_edits.hpp"
#include "kelu/bytes.hpp"
#include "kelu/id3/rich_edits.hpp"
#include "kelu/id3/tag.hpp"
#include "kelu/json.hpp"
#include "kelu/media_io/media_edits.hpp"
#include "kelu/media_io/span_writer.hpp"

namespace kelu::containers {
namespace {

constexpr Id3EditTexts dsf_edit_texts = {"Unknown DSF value field",
                                         "Unknown/invalid DSF field edit"};

// The new tag, or none when its frames come out as the old ones.
Result<std::optional<std::string>> rewritten_tag(const DsfLayout& layout, const JsonValue& edits) {
    KELU_TRY_ASSIGN(const id3::Id3v2Tag tag, id3::parse_id3v2_tag(layout.id3_block));
    KELU_TRY_ASSIGN(std::string bytes, id3::apply_rich_edits(tag, edits));
    KELU_TRY_ASSIGN(const id3::Id3v2Tag rewritten, id3::parse_id3v2_tag(bytes));
    // Frames are compared rather than bytes, so a tag that differs only outside its frames counts
    // as unchanged and is not written.
    if (rewritten.frames == tag.frames) return std::nullopt;
    return bytes;
}

// The sizes the rewritten file will have, checked before a byte is written.
Result<std::uint64_t> new_file_size(const DsfLayout& layout, std::uint64_t new_tag_size) {
    // With a file of 1000000 bytes, an old tag of 2000 and a new one of 2500, this gives 1000500.
    const std::uint64_t size = layout.file_length - layout.tag_size + new_tag_size;
    if (size > dsf_max_file_bytes) return fail("Edited DSF exceeds 4 GiB");
    // The zero bytes that followed the old tag follow the new one; a block
    // the reader would refuse must not be written.
    if (size - layout.tag_offset > dsf_max_id3_block_bytes)
        return fail("DSF metadata exceeds 16 MiB");
    return size;
}

Status check_readback(const DsfLayout& written, const DsfLayout& layout, std::uint64_t size,
                      std::string_view tag) {
    // The block runs to the end of the file and may hold zero bytes after the tag, hence a prefix
    // test instead of equality.
    if (written.tag_offset != layout.tag_offset || written.file_length != size ||
        !written.id3_block.starts_with(tag)) {
        return fail("Exact DSF ID3/header readback failed");
    }
    return {};
}

}  // namespace

Result<JsonValue> edit_dsf(const media_io::CallerStream& stream, const DsfLayout& layout,
                           JsonValue report, const JsonValue& edits) {
    KELU_TRY(media_io::require_edit_object(edits));
    KELU_TRY_ASSIGN(const bool changes, id3_edits_change_report(edits, report, dsf_edit_texts));
    if (!changes) return report;
    if (json_member(report, "sourceReadOnly") == true) {
        return fail("DSF metadata is read only; unchanged copies preserve exact bytes");
    }
    KELU_TRY_ASSIGN(const std::optional<std::string> tag, rewritten_tag(layout, edits));
    if (!tag) return report;
    KELU_TRY_ASSIGN(const std::uint64_t size, new_file_size(layout, tag->size()));

    // The tag starts behind the header, so a change in its length moves neither the header fields
    // written next nor the tag's own start.
    KELU_TRY(media_io::replace_stream_span(stream, layout.tag_offset, layout.tag_size, *tag));
    std::string header;
    // Size and pointer are adjacent little-endian fields and are replaced 16 bytes for 16, which
    // shifts nothing. The pointer is written even if the tag has not moved, because a file without
    // a tag had 0 there.
    append_le64(header, size);
    append_le64(header, layout.tag_offset);
    KELU_TRY(
        media_io::replace_stream_span(stream, dsf_size_and_pointer_offset, header.size(), header));

    KELU_TRY_ASSIGN(const DsfLayout written, parse_dsf(stream));
    KELU_TRY(check_readback(written, layout, size, *tag));
    return dsf_report(written);
}

}  // namespace kelu::containers

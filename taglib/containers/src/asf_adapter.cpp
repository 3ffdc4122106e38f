// The ASF adapter: the report of the file, or its edits applied to the parsed
// header in memory, the whole Header Object rewritten with one span write at
// offset 0, and the file parsed again to prove that exactly the new header
// was stored. The Data Object and everything after it keep their bytes and
// move as a block when the header changes size.
#include "asf_adapter.hpp"

#include <algorithm>
#include <array>

#include "asf_edits.hpp"
#include "asf_encoding.hpp"
#include "asf_guids.hpp"
#include "asf_layout.hpp"
#include "asf_report.hpp"
#include "format_rows.hpp"
#include "kelu/bytes.hpp"
#include "kelu/media_io/span_writer.hpp"

namespace kelu::containers {
namespace {

constexpr std::uint64_t max_edited_file_bytes = 4294967296;

// What the edits may change, kept to tell whether they changed anything.
struct AsfHeaderState {
    std::vector<AsfObject> objects;
    std::vector<std::string> warnings;
    std::array<std::uint8_t, 2> reserved{};
    bool read_only = false;

    explicit AsfHeaderState(const AsfLayout& layout)
        : objects(layout.objects),
          warnings(layout.warnings),
          reserved(layout.reserved),
          read_only(layout.read_only) {}

    bool same_as(const AsfLayout& layout) const {
        return read_only == layout.read_only && objects.size() == layout.objects.size() &&
               asf_objects_equal(objects, layout.objects) && reserved == layout.reserved &&
               warnings == layout.warnings;
    }
};

// The header to write: encoded once to learn its size, then again with the
// File Properties' File Size set to the length the file will have.
Result<std::string> final_header(const media_io::CallerStream& stream, AsfLayout& layout) {
    KELU_TRY_ASSIGN(const std::uint64_t length, media_io::caller_stream_reported_length(stream));
    KELU_TRY_ASSIGN(const std::string sized, encode_asf_header(layout.objects, layout.reserved));
    const std::uint64_t new_length = sized.size() + length - layout.header.size();
    if (new_length > max_edited_file_bytes) return fail("Edited ASF exceeds 4 GiB");
    AsfObject* properties = find_asf_file_properties(layout.objects);
    write_le(std::get<AsfRawBody>(properties->body).content, asf_file_size_offset, new_length, 8);
    return encode_asf_header(layout.objects, layout.reserved);
}

Result<JsonValue> write_and_read_back(const media_io::CallerStream& stream, AsfLayout& layout) {
    KELU_TRY_ASSIGN(const std::string header, final_header(stream, layout));
    KELU_TRY(media_io::replace_stream_span(stream, 0, layout.header.size(), header));
    KELU_TRY_ASSIGN(const AsfLayout written, parse_asf(stream));
    if (written.header != header) {
        return fail("Complete ASF header readback mismatch; do not publish staging");
    }
    // The parse that proved the header is the layout of the file as it now stands.
    return asf_report(written);
}

}  // namespace

Result<JsonValue> run_asf_adapter(const media_io::CallerStream& stream,
                                  const media_io::MediaEdits& edits) {
    KELU_TRY_ASSIGN(AsfLayout layout, parse_asf(stream));
    if (!edits) return asf_report(layout);
    const AsfHeaderState before(layout);
    KELU_TRY(apply_asf_edits(layout, *edits));
    // The dry run: a limit the edited header breaks fails before a byte is written.
    KELU_TRY(encode_asf_header(layout.objects, layout.reserved));
    if (before.same_as(layout)) return asf_report(layout);
    return write_and_read_back(stream, layout);
}

// The Header Object's GUID, which every ASF file begins with, as text.
constexpr auto asf_header_signature = [] {
    std::array<char, asf_header_guid.bytes.size()> text{};
    std::ranges::copy(asf_header_guid.bytes, text.begin());
    return text;
}();

constinit const media_io::FormatAdapter asf_format = {
    "ASF",
    {asf_header_signature.data(), asf_header_signature.size()},
    recognises_asf,
    run_asf_adapter};

}  // namespace kelu::containers

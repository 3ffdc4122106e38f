#include "id3_tag_site.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "kelu/id3/tag_encoder.hpp"
#include "kelu/media_io/span_writer.hpp"

namespace kelu::media {
namespace {

constexpr std::string_view unavailable_text = "Primary tag unavailable";
constexpr std::uint64_t preferred_padding_bytes = 1024;
constexpr std::uint64_t max_frame_area_bytes = id3::max_tag_size;

std::unexpected<Error> unavailable() {
    return fail(std::string(unavailable_text));
}

// The tag that begins at `offset`, within `limit` bytes; the empty tag when
// no tag begins there.
Result<id3::Id3v2Tag> read_tag_at(const media_io::CallerStream& stream, std::uint64_t offset,
                                  std::uint64_t limit) {
    const auto head_size = static_cast<std::size_t>(std::min<std::uint64_t>(10, limit));
    KELU_TRY_ASSIGN(const std::string head,
                    media_io::caller_stream_read_at(stream, offset, head_size));
    KELU_TRY_ASSIGN(const std::uint64_t size, id3::read_id3v2_header(head));
    if (size == 0) return id3::Id3v2Tag{};
    KELU_TRY_ASSIGN(const std::string bytes,
                    media_io::caller_stream_read_at(
                        stream, offset, static_cast<std::size_t>(std::min(size, limit))));
    return id3::parse_id3v2_tag(bytes);
}

Result<Id3TagSite> load_leading_site(const media_io::CallerStream& stream, bool reader_has_tag) {
    KELU_TRY_ASSIGN(const std::uint64_t length, media_io::caller_stream_reported_length(stream));
    KELU_TRY_ASSIGN(id3::Id3v2Tag tag, read_tag_at(stream, 0, length));
    if (tag.size == 0 && reader_has_tag) return unavailable();
    const std::uint64_t size = tag.size;
    return Id3TagSite{0, size, std::move(tag), std::nullopt};
}

Result<Id3TagSite> load_chunk_site(const media_io::CallerStream& stream, bool reader_has_tag) {
    KELU_TRY_ASSIGN(const RiffId3Chunk form, find_riff_id3_chunk(stream));
    if (!form.id3) {
        // A new chunk goes behind the last one only where nothing the walk
        // could not take follows it.
        if (reader_has_tag || !form.whole) return unavailable();
        return Id3TagSite{form.chunks_end, 0, {}, form};
    }
    KELU_TRY_ASSIGN(id3::Id3v2Tag tag,
                    read_tag_at(stream, form.id3->body_offset(), form.id3->size));
    if (tag.size == 0) return unavailable();
    const std::uint64_t size = tag.size;
    return Id3TagSite{form.id3->body_offset(), size, std::move(tag), form};
}

// The new tag's size: the old one when the frames fit, else the frames and
// the preferred padding, one byte more where that keeps the difference even.
Result<std::uint64_t> new_tag_size(const Id3TagSite& site, std::uint64_t frame_area) {
    if (frame_area > max_frame_area_bytes) return fail("Rewritten tag exceeds 16 MiB");
    const std::uint64_t needed = id3::tag_header_size + frame_area;
    if (site.size > 0 && needed <= site.size) return site.size;
    const std::uint64_t room = max_frame_area_bytes - frame_area;
    std::uint64_t padding = std::min(preferred_padding_bytes, room);
    if (site.form && (needed + padding - site.size) % 2 != 0) {
        if (padding == 0) return fail("Rewritten tag exceeds 16 MiB");
        padding = padding < room ? padding + 1 : padding - 1;
    }
    return needed + padding;
}

// The form's size for its new end; a size that would no longer fit 32 bits
// (a form whose size says "unknown") stays as it is.
Status write_form_size(const media_io::CallerStream& stream, const RiffId3Chunk& form,
                       std::uint64_t new_end) {
    const std::uint64_t size = new_end - 8;
    if (size > std::numeric_limits<std::uint32_t>::max()) return {};
    return media_io::replace_stream_span(stream, 4, 4,
                                         riff_size_bytes(form, static_cast<std::uint32_t>(size)));
}

// A grown chunk grows the form that holds it.
Status write_grown_chunk(const media_io::CallerStream& stream, const Id3TagSite& site,
                         const std::string& tag) {
    const RiffId3Chunk& form = *site.form;
    const RiffChunk& chunk = *form.id3;
    const std::uint64_t growth = tag.size() - site.size;
    KELU_TRY(media_io::replace_stream_span(stream, site.offset, site.size, tag));
    if (growth == 0) return {};
    KELU_TRY(media_io::replace_stream_span(
        stream, chunk.header_offset + 4, 4,
        riff_size_bytes(form, static_cast<std::uint32_t>(chunk.size + growth))));
    const std::uint64_t form_end = 8 + std::uint64_t{form.form_size};
    if (chunk.header_offset >= form_end) return {};
    return write_form_size(stream, form, form_end + growth);
}

// A new chunk stands at an even offset (a pad byte completes an odd body
// before it) and ends the form, which it joins: the form then ends where the
// stream did, or behind the new chunk when the form ended before it.
Status write_new_chunk(const media_io::CallerStream& stream, const Id3TagSite& site,
                       const std::string& tag) {
    const RiffId3Chunk& form = *site.form;
    // A form one chunk past the bound would be refused by every later read,
    // the read-back of this edit first.
    if (form.chunk_count >= max_form_chunks) return fail(std::string(form_chunk_limit_text));
    std::string chunk(site.offset % 2 != 0 ? 1 : 0, '\0');
    chunk += "ID3 ";
    chunk += riff_size_bytes(form, static_cast<std::uint32_t>(tag.size()));
    chunk += tag;
    KELU_TRY(media_io::replace_stream_span(stream, site.offset, 0, chunk));
    const std::uint64_t form_end = 8 + std::uint64_t{form.form_size};
    const std::uint64_t end =
        site.offset <= form_end ? std::min(form_end, form.stream_length) : site.offset;
    return write_form_size(stream, form, end + chunk.size());
}

}  // namespace

Result<Id3TagSite> load_id3_tag_site(const media_io::CallerStream& stream, MediaFileType type,
                                     bool reader_has_tag) {
    if (type == MediaFileType::Wav || type == MediaFileType::Aiff)
        return load_chunk_site(stream, reader_has_tag);
    return load_leading_site(stream, reader_has_tag);
}

Status write_id3_tag_site(const media_io::CallerStream& stream, const Id3TagSite& site,
                          std::string_view frame_area) {
    KELU_TRY_ASSIGN(const std::uint64_t size, new_tag_size(site, frame_area.size()));
    std::string area(frame_area);
    area.resize(static_cast<std::size_t>(size - id3::tag_header_size), '\0');
    KELU_TRY_ASSIGN(const std::string tag, id3::encode_id3v2_tag(site.tag.version, area));
    if (site.form) {
        return site.form->id3 ? write_grown_chunk(stream, site, tag)
                              : write_new_chunk(stream, site, tag);
    }
    return media_io::replace_stream_span(stream, site.offset, site.size, tag);
}

}  // namespace kelu::media

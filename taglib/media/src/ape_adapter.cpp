// The adapter of every container whose metadata is an APEv2 tag: APE,
// Musepack and WavPack files (TagLib has told their type; the tag is read and
// written by our own codec) and TAK files, whose whole metadata part is
// checked first. The tag is loaded into an item list, edited in memory, and
// written back over its own span when anything changed; the report is built
// from the list as it then stands.
#include <optional>
#include <string>

#include "ape_codec.hpp"
#include "ape_edits.hpp"
#include "ape_report.hpp"
#include "ape_trailer.hpp"
#include "format_adapters.hpp"
#include "kelu/media_io/span_writer.hpp"
#include "tak_layout.hpp"

namespace kelu::media {
namespace {

// The tag as loaded, and where it lies.
struct ApeSource {
    ApeTagItems tag;
    std::uint64_t ape_offset = 0;
    std::uint64_t ape_size = 0;
    bool id3v1_present = false;
    // Where the audio is known to end (a TAK stream's last frame).
    std::optional<std::uint64_t> audio_end;
};

Result<ApeSource> load_ape_source(const media_io::CallerStream& stream, MediaFileType type) {
    switch (type) {
        case MediaFileType::Ape:
        case MediaFileType::Mpc:
        case MediaFileType::WavPack: {
            KELU_TRY_ASSIGN(const std::uint64_t length,
                            media_io::caller_stream_reported_length(stream));
            KELU_TRY_ASSIGN(ApeTrailer trailer, find_ape_trailer(stream, length, std::nullopt));
            return ApeSource{std::move(trailer.tag), trailer.ape_offset, trailer.ape_size,
                             trailer.id3v1_present, std::nullopt};
        }
        case MediaFileType::Tak: {
            KELU_TRY_ASSIGN(TakLayout layout, read_tak_layout(stream));
            std::optional<std::uint64_t> audio_end;
            if (layout.last_frame_known) audio_end = layout.native_audio_end;
            return ApeSource{std::move(layout.tag), layout.ape_offset, layout.ape_size,
                             layout.secondary_id3v1_present, audio_end};
        }
        default:
            return fail("Not an APE-tagged container");
    }
}

// The span writer proves the tag's bytes; a reader must also find the tag
// there again. Where nothing closes the stream after the tag, its bytes 128
// from the end could begin "TAG" and read as an ID3v1 tag, which would hide
// the tag just written.
Status check_tag_reads_back(const media_io::CallerStream& stream, const ApeSource& source,
                            std::uint64_t size) {
    KELU_TRY_ASSIGN(const std::uint64_t length, media_io::caller_stream_reported_length(stream));
    KELU_TRY_ASSIGN(const ApeTrailer trailer, find_ape_trailer(stream, length, source.audio_end));
    if (trailer.ape_offset != source.ape_offset || trailer.ape_size != size ||
        trailer.id3v1_present != source.id3v1_present || trailer.tag != source.tag) {
        return fail("APE tag readback mismatch; staged stream must not be published");
    }
    return {};
}

// Writes the list as the tag over the span [offset, offset + old_length); a
// list without items removes the tag.
Status write_back_ape_tag(const media_io::CallerStream& stream, const ApeTagItems& tag,
                          std::uint64_t offset, std::uint64_t old_length) {
    KELU_TRY_ASSIGN(const std::string bytes, write_ape_tag(tag));
    KELU_TRY(media_io::caller_stream_rewind(stream));
    return media_io::replace_stream_span(stream, offset, old_length, bytes);
}

}  // namespace

Result<JsonValue> run_ape_adapter(const media_io::CallerStream& stream, MediaFileType type,
                                  const media_io::MediaEdits& edits) {
    KELU_TRY(media_io::caller_stream_rewind(stream));
    KELU_TRY_ASSIGN(ApeSource source, load_ape_source(stream, type));
    KELU_TRY(check_ape_artwork_bounds(source.tag));
    if (edits) {
        KELU_TRY_ASSIGN(const bool changed, apply_ape_edits(source.tag, *edits));
        if (changed) {
            KELU_TRY(write_back_ape_tag(stream, source.tag, source.ape_offset, source.ape_size));
            KELU_TRY(check_tag_reads_back(stream, source, written_ape_tag_bytes(source.tag)));
        }
    }
    return ape_tag_report(source.tag, media_file_type_name(type));
}

Result<JsonValue> run_tak_adapter(const media_io::CallerStream& stream,
                                  const media_io::MediaEdits& edits) {
    KELU_TRY_ASSIGN(JsonValue report, run_ape_adapter(stream, MediaFileType::Tak, edits));
    KELU_TRY_ASSIGN(const TakLayout layout, read_tak_layout(stream));
    return tak_layout_json(std::move(report), layout);
}

}  // namespace kelu::media

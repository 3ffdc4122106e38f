#include "media_dispatch.hpp"

#include <string>

#include "container_probe.hpp"
#include "flac_custom_items.hpp"
#include "format_adapters.hpp"
#include "generic_report.hpp"
#include "kelu/media/edit_request_limit.hpp"
#include "signature_formats.hpp"
#include "silent_debug.hpp"

namespace kelu::media {
namespace {

// The file types TagLib reads, after the probe.
Result<JsonValue> run_probed_adapter(MediaFileType type, const media_io::CallerStream& stream,
                                     EditRequest& request, ReportScope scope) {
    if (type == MediaFileType::Mp4) {
        KELU_TRY_ASSIGN(const media_io::MediaEdits* edits, request.decoded());
        return run_mp4_ilst_adapter(stream, *edits, scope);
    }
    if (scope == ReportScope::CustomItems && type == MediaFileType::Flac) {
        KELU_TRY_ASSIGN(std::optional<JsonValue> plain, plain_flac_custom_items(stream));
        if (plain) return std::move(*plain);
    }
    // An inspection of an Ogg stream pages it by our own walk; an edit saves
    // through TagLib's Ogg::File, which pages it as it reads it.
    if (!request.present() && (type == MediaFileType::Vorbis || type == MediaFileType::Opus ||
                               type == MediaFileType::Speex)) {
        return ogg_inspection_report(stream, type, scope);
    }
    KELU_TRY_ASSIGN(TaggedMedia media, read_tagged_media(stream, type));
    if (primary_tag_kind(type) == MediaTagKind::Ape) {
        // TagLib reads an APE, Musepack or WavPack file as it reads every
        // probed type, so that a file it cannot read as that type fails here
        // like any other ("Audio file could not be read as Ape"). Its model of
        // the tag is then let go: our own codec reads and writes the APEv2 tag
        // (TagLib's sorts and upper-cases keys and drops the tag's read-only
        // flag), and TagLib's copy of the items and pictures would otherwise
        // be held beside ours while the tag is rewritten beneath it.
        media = {};
        KELU_TRY_ASSIGN(const media_io::MediaEdits* edits, request.decoded());
        return run_ape_adapter(stream, type, *edits);
    }
    return run_generic_adapter(media, request, scope);
}

// A stream shorter than the signature has none and goes on to the probe; a
// read the host fails ends the request, since the probe would then guess
// from other bytes and an edit could rewrite a file it never recognised.
Result<const media_io::FormatAdapter*> read_signature(const media_io::CallerStream& stream) {
    media_io::StreamSignature head{};
    KELU_TRY_ASSIGN(const std::size_t placed, media_io::caller_stream_read_up_to(stream, head));
    if (placed < head.size()) return nullptr;
    return recognise_signature(head);
}

}  // namespace

Result<JsonValue> inspect_or_edit_media(const std::uint8_t* edit_bytes, std::uint64_t edit_length,
                                        media_io::CallerStreamCallback callback, void* context,
                                        ReportScope scope) {
    if (edit_length > max_edit_request_bytes || (edit_length > 0 && edit_bytes == nullptr)) {
        return fail(std::string(invalid_edit_span_text));
    }
    // TagLib's only global setting the adapter touches; its reads are bounded
    // by the stream itself (16 MiB a block).
    silence_taglib_debug_output();
    EditRequest request(edit_bytes, edit_length);
    const media_io::CallerStream stream{callback, context, request.present()};

    KELU_TRY_ASSIGN(const std::uint64_t length, media_io::caller_stream_reported_length(stream));
    if (length > max_audio_stream_bytes) return fail(std::string(audio_stream_bounds_text));
    KELU_TRY(media_io::caller_stream_rewind(stream));
    KELU_TRY_ASSIGN(const media_io::FormatAdapter* const format, read_signature(stream));
    KELU_TRY(media_io::caller_stream_rewind(stream));
    if (format) {
        KELU_TRY_ASSIGN(const media_io::MediaEdits* edits, request.decoded());
        return format->run(stream, *edits);
    }

    KELU_TRY_ASSIGN(const MediaFileType type, probe_media_file_type(stream, length));
    return run_probed_adapter(type, stream, request, scope);
}

}  // namespace kelu::media

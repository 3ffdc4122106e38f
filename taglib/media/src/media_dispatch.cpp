#include "media_dispatch.hpp"

#include <array>
#include <string>

#include "container_probe.hpp"
#include "flac_custom_items.hpp"
#include "format_adapters.hpp"
#include "kelu/containers/asf_adapter.hpp"
#include "kelu/containers/caf_adapter.hpp"
#include "kelu/containers/dff_adapter.hpp"
#include "kelu/containers/dsf_adapter.hpp"
#include "kelu/media/adapter.hpp"
#include "silent_debug.hpp"

namespace kelu::media {
namespace {

Result<JsonValue> run_container_adapter(SignatureContainer container, const CallerStream& stream,
                                        EditRequest& request) {
    KELU_TRY_ASSIGN(const MediaEdits* edits, request.decoded());
    switch (container) {
        case SignatureContainer::Asf:
            return containers::run_asf_adapter(stream, *edits);
        case SignatureContainer::Caf:
            return containers::run_caf_adapter(stream, *edits);
        case SignatureContainer::Dsf:
            return containers::run_dsf_adapter(stream, *edits);
        case SignatureContainer::Dsdiff:
            return containers::run_dff_adapter(stream, *edits);
        case SignatureContainer::Tak:
            break;
    }
    KELU_TRY_ASSIGN(JsonValue report, run_ape_adapter(stream, MediaFileType::Tak, *edits));
    KELU_TRY(add_tak_layout(stream, report));
    return report;
}

// The file types TagLib reads, after the probe.
Result<JsonValue> run_probed_adapter(MediaFileType type, const CallerStream& stream,
                                     EditRequest& request, ReportScope scope) {
    if (type == MediaFileType::Mp4) {
        KELU_TRY_ASSIGN(const MediaEdits* edits, request.decoded());
        return run_mp4_ilst_adapter(stream, *edits, scope);
    }
    if (scope == ReportScope::CustomItems && type == MediaFileType::Flac) {
        KELU_TRY_ASSIGN(std::optional<JsonValue> plain, plain_flac_custom_items(stream));
        if (plain) return std::move(*plain);
    }
    KELU_TRY_ASSIGN(TaggedMedia media, read_tagged_media(stream, type));
    if (primary_tag_kind(type) == MediaTagKind::Ape) {
        media = {};
        KELU_TRY_ASSIGN(const MediaEdits* edits, request.decoded());
        return run_ape_adapter(stream, type, *edits);
    }
    return run_generic_adapter(media, request, scope);
}

std::optional<SignatureContainer> read_signature(const CallerStream& stream) {
    std::array<std::uint8_t, signature_bytes> head{};
    if (!caller_stream_read_exact(stream, head)) return std::nullopt;
    return recognise_signature(head);
}

}  // namespace

Result<JsonValue> inspect_or_edit_media(const std::uint8_t* edit_bytes, std::uint64_t edit_length,
                                        CallerStreamCallback callback, void* context,
                                        ReportScope scope) {
    if (edit_length > max_edit_request_bytes || (edit_length > 0 && edit_bytes == nullptr)) {
        return fail(std::string(invalid_edit_span_text));
    }
    // TagLib's only global setting the adapter touches; its reads are bounded
    // by the stream itself (16 MiB a block).
    silence_taglib_debug_output();
    EditRequest request(edit_bytes, edit_length);
    const CallerStream stream{callback, context, request.present()};

    KELU_TRY_ASSIGN(const std::uint64_t length, caller_stream_length(stream));
    if (length > max_audio_stream_bytes) return fail(std::string(audio_stream_bounds_text));
    KELU_TRY(caller_stream_rewind(stream));
    const std::optional<SignatureContainer> container = read_signature(stream);
    KELU_TRY(caller_stream_rewind(stream));
    if (container) return run_container_adapter(*container, stream, request);

    KELU_TRY_ASSIGN(const MediaFileType type, probe_media_file_type(stream, length));
    return run_probed_adapter(type, stream, request, scope);
}

}  // namespace kelu::media

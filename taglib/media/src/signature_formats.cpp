#include "signature_formats.hpp"

#include "format_adapters.hpp"
#include "kelu/containers/container_formats.hpp"
#include "tak_layout.hpp"

namespace kelu::media {
namespace {

// This component's own formats told by the first 16 bytes: TAK, whose APEv2
// tag the APE adapter here reads. The array takes its size from its rows.
constexpr media_io::FormatAdapter tak_format = {"TAK", tak_signature, recognises_tak,
                                                run_tak_adapter};
constexpr const media_io::FormatAdapter* media_signature_formats[] = {&tak_format};

}  // namespace

SignatureFormatLists signature_format_lists() {
    return {containers::signature_formats(), media_signature_formats};
}

const media_io::FormatAdapter* recognise_signature(const media_io::StreamSignature& head) {
    for (const auto list : signature_format_lists()) {
        for (const media_io::FormatAdapter* format : list) {
            if (format->recognises(head)) return format;
        }
    }
    return nullptr;
}

bool begins_signature_container(std::string_view bytes) {
    for (const auto list : signature_format_lists()) {
        for (const media_io::FormatAdapter* format : list) {
            if (bytes.starts_with(format->container_signature)) return true;
        }
    }
    return false;
}

}  // namespace kelu::media

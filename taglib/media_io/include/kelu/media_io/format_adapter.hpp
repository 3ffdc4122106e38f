// The contract between the dispatch and a format that is told by the first
// bytes of the stream. Each such format declares
// one FormatAdapter beside its parser; the dispatch keeps them in one table
// and walks it in order, so that adding a format adds a row, not a case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kelu/json_value.hpp"
#include "kelu/media_io/caller_stream.hpp"
#include "kelu/media_io/media_edits.hpp"
#include "kelu/result.hpp"

namespace kelu::media_io {

// The bytes a format is told by. A stream shorter than this has no signature.
inline constexpr std::size_t signature_bytes = 16;
using StreamSignature = std::array<std::uint8_t, signature_bytes>;

// The signature's bytes as text, for comparing with magic strings.
inline std::string_view signature_text(const StreamSignature& head) {
    return {reinterpret_cast<const char*>(head.data()), head.size()};
}

struct FormatAdapter {
    // The format's name as people write it ("ASF", "DSDIFF").
    std::string_view name;
    // The bytes every file of this container begins with, whatever its form
    // (DSDIFF's "FRM8" whether or not "DSD " follows). A stream that begins
    // with them, even behind its leading ID3v2 tags, is this container: the
    // content probe then looks inside it for no format of its own.
    std::string_view container_signature;
    // Whether the stream's first 16 bytes are this format's. No two formats
    // of the table accept the same bytes, so their order decides nothing.
    bool (*recognises)(const StreamSignature& head);
    // The format's report, or its edits applied: one report object ("ok" true
    // and the format's members) or one error text. Edits that are not an
    // object are refused with "Edits must be an object"; the stream is
    // writable exactly when there are edits, and positioned at its start.
    Result<JsonValue> (*run)(const CallerStream& stream, const MediaEdits& edits);
};

}  // namespace kelu::media_io

// The native title and artist of a DSDIFF file: the "DITI" and "DIAR"
// sub-chunks of "DIIN", each a text count (u32) and that many printable ASCII
// bytes. The editor keeps them in step with the ID3 tag, leaves them alone or
// removes them, as the request's "__dff" policy says.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dff_layout.hpp"
#include "dff_spans.hpp"
#include "kelu/json_value.hpp"
#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"

namespace kelu::containers {

inline constexpr std::size_t max_dff_native_text_bytes = 65536;

// The text of a "DITI" or "DIAR" payload; the error is the read-only reason
// of a payload that holds none ("Truncated DFF native text", "Nonstandard
// DFF native ASCII text retained read only").
Result<std::string> read_dff_native_text(std::string_view payload);

// Reads the first "DIIN" chunk of the layout's chunks into `diin` and
// `native_text`, adding the reasons of duplicates and unreadable texts.
Status read_dff_native_container(const media_io::CallerStream& stream, DffLayout& layout);

// Appends the chunk of a native text (nothing for the empty text).
void append_dff_text_chunk(std::string& buffer, std::string_view id, std::string_view text);

enum class DffNativePolicy { Sync, Preserve, Remove };

// The "__dff" member of a request; without it the policy is sync, not given.
struct DffPolicy {
    DffNativePolicy native = DffNativePolicy::Sync;
    bool given = false;
};

// Whether the report's title or artist differs from the native text (a
// missing text counting as empty), or lists two or more values.
bool native_text_needs_sync(const JsonValue& report, const DffNativeTexts& native);

// The "DIIN" span that the policy asks for after the tag has become
// `new_view`, or none. Errors: "DFF native title/artist needs one ASCII value;
// explicitly preserve or remove native text before using Unicode/lists", a
// text the reader would not take back, "DFF metadata exceeds 16 MiB", and the
// stream's texts.
Result<std::optional<DffSpan>> edit_dff_native_text(const media_io::CallerStream& stream,
                                                    const DffLayout& layout,
                                                    const JsonValue& report,
                                                    const JsonValue& new_view, DffPolicy policy);

}  // namespace kelu::containers

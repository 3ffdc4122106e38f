// The media adapter's one way in. A host hands over an audio file only as a
// stream callback with an opaque context, optionally an edit request, and a
// result callback; the adapter answers exactly once through the result
// callback, on the calling thread, before run_media_adapter returns.
#pragma once

#include <cstdint>

#include "kelu/media/edit_request_limit.hpp"
#include "kelu/media_io/callback_types.hpp"

namespace kelu::media {

// Inspects the media behind the stream and, when edit_bytes is not null,
// applies the edits to it; the stream is writable exactly then. Returns at
// once, calling nothing, when either callback is null. Every failure is
// answered through the result callback as {"ok":false,"error":text}; one that
// escapes a reader, and running out of memory anywhere in the request, as
// {"ok":false,"error":"Marlix media adapter failed"}. Nothing is thrown to
// the host.
void run_media_adapter(media_io::CallerStreamCallback stream, void* stream_context,
                       const std::uint8_t* edit_bytes, std::uint64_t edit_length,
                       media_io::MediaResultCallback result, void* user_data) noexcept;

// For a host in this process that reads only "ok", "customNameStyle" and
// "custom" of a report: the inspection run_media_adapter makes without edits,
// answered the same way, whose report holds only those members, in the order
// the whole report has them. It fails wherever the whole report fails, with
// the same answer; pictures are checked against the report's bounds but never
// encoded, and the members it leaves out are never built.
void run_media_adapter_for_custom_items(media_io::CallerStreamCallback stream, void* stream_context,
                                        media_io::MediaResultCallback result,
                                        void* user_data) noexcept;

}  // namespace kelu::media

// The formats told by the first bytes of a stream: the rows of the
// containers component, then this component's own. The dispatch tries them
// before the content probe; the probe asks them what begins a container.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "kelu/media_io/format_adapter.hpp"

namespace kelu::media {

// The lists in the order they are tried. No two rows accept the same bytes.
using SignatureFormatLists = std::array<std::span<const media_io::FormatAdapter* const>, 2>;
SignatureFormatLists signature_format_lists();

// The first of those formats that recognises the stream's first 16 bytes, or
// nullptr: the probe decides then.
const media_io::FormatAdapter* recognise_signature(const media_io::StreamSignature& head);

// Whether `bytes` begin with the container signature of one of those formats,
// of any form: what follows is that container's, never a format of the probe
// (behind the leading ID3v2 tags, where the dispatch does not look).
bool begins_signature_container(std::string_view bytes);

}  // namespace kelu::media

// The size bound of a media edit request: what a host may hand the adapter,
// and what the adapter decodes.
#pragma once

#include <cstdint>

namespace kelu::media {

// The edit request is at most this many bytes of JSON text or of a complete
// generic QXT snapshot.
inline constexpr std::uint64_t max_edit_request_bytes = 33554432;

}  // namespace kelu::media

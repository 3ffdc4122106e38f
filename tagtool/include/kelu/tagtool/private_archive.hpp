// Private archive frames: PRIV frames that carry bytes other players need not
// understand under the tag tool's own owner identifiers, so that nothing of a
// source tag is lost by a conversion that cannot carry it over.
//
// Per-frame archive payload: the 32-byte owner identifier, 00, "KPR1", the
// major version (3 or 4) of the tag the frame came from, then the frame as it
// was stored there (its 10-byte header and its payload). Whole-source archive
// payload: the 30-byte owner identifier, 00, "KPR1", then the complete source
// tag (it carries its own version in its header).
//
// The identifiers never change: archives written by one build are read by the
// next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kelu/id3/frame.hpp"

namespace kelu::tagtool {

inline constexpr std::string_view frame_archive_owner = "org.kelu.marlix.frame-archive.v1";
inline constexpr std::string_view tag_archive_owner = "org.kelu.marlix.tag-archive.v1";
inline constexpr std::string_view archive_magic = "KPR1";
static_assert(frame_archive_owner.size() == 32 && tag_archive_owner.size() == 30);

// The owner identifier, its zero byte and the magic: the 37 bytes a per-frame
// archive begins with, and the 35 of a whole-source one.
std::string archive_prefix(std::string_view owner);

// The PRIV frame, for the target version, that keeps the frame: a per-frame
// archive of its stored bytes, flagged, compressed or undecodable frames
// alike. A frame that already is a per-frame archive (unflagged PRIV whose
// payload begins with the prefix and is longer than it) keeps its payload
// under a new header: archives are never nested.
std::string archive_frame_privately(const id3::Id3Frame& frame, std::uint8_t source_version,
                                    std::uint8_t target_version);

// The frame a per-frame archive keeps, when it can go back into a tag of the
// target version: the PRIV frame is unflagged, holds the prefix, a version
// byte equal to the target version and stored bytes that the plain parser
// reads as exactly one frame of a tag of that version. None otherwise; such
// archives stay as they are.
std::optional<id3::Id3Frame> restore_archived_frame(const id3::Id3Frame& frame,
                                                    std::uint8_t target_version);

// The payload of the whole-source archive of a tag.
std::string whole_source_archive_payload(std::string_view source_tag);

}  // namespace kelu::tagtool

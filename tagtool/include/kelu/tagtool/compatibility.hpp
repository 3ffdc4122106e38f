// The compatibility review: how a leading ID3v2.3 or ID3v2.4 tag would look
// as a tag of the plan's version, frame by frame. A frame that cannot be
// carried over unchanged in meaning is an open issue with the words that
// would resolve it; the user answers it in the plan's resolutions and runs
// the review again. Once nothing is open the converted tag is built, parsed
// again and shown as its rich view. Nothing is written to a file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "kelu/id3/tag.hpp"
#include "kelu/json.hpp"
#include "kelu/result.hpp"

namespace kelu::tagtool {

// Issues and changes are shown this many to a page.
inline constexpr std::size_t compatibility_page_size = 512;

// Members in this order: "ok" (true), "ready" (no open issue), "sourceVersion",
// "targetVersion", "encoding", "encodingScope", "frameCount", "unresolved",
// "limitedConversions" (frames with a cut review text that are neither
// dropped nor archived), "archives", "discarded", "restored", "issueCount",
// "page", "pageSize" (512), "issues" ({"index", "frame", "reason", "choices",
// "selected", "text", "reviewLimited", "bytes"} of the page), "changeCount"
// (one change per source frame), "changes" ({"index", "frame", "output",
// "action", "note", "text", "reviewLimited", "bytes"} of the page; a TDAT or
// TIME folded into TDRC has only "index", "frame", "action" ("merge") and
// "note"), "target" (the rich view of the converted tag, or null when not
// ready).
using CompatibilityReport = JsonValue;

struct CompatibilityOutcome {
    CompatibilityReport report;
    std::string tag;  // the converted tag; empty when the report is not ready
};

// The review of the tag (parsed by parse_id3v2_tag; the empty tag of a file
// without one) under the plan object. Fails with the plan's errors (see
// read_compatibility_plan), "Converted ID3 tag exceeds 16 MiB; choose a
// smaller representation or review individual archives" when the frames to
// write pass 16 MiB, or the parser's error should the converted tag not
// parse.
Result<CompatibilityOutcome> convert_compatibility(const id3::Id3v2Tag& tag, const JsonValue& plan);

// What makes two converted text frames duplicates, from a frame's complete
// bytes: "TXXX:" and the decoded description for TXXX, the id for IPLS and
// every other id beginning with "T"; none for other frames and for a TXXX
// frame whose description cannot be read.
std::optional<std::string> text_frame_identity(std::string_view id, std::string_view frame);

}  // namespace kelu::tagtool

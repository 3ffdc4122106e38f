// Lyrics of a tag: the USLT (plain) and SYLT (synchronised) frames as JSON
// records, and a `__lyrics` edit list turned back into frame changes.
//
// A lyrics frame that is flagged, malformed, over a limit, timed in MPEG
// frames or ambiguous is reported read-only with a `reason`, and every edit
// that would change, drop or hide it is refused, so its bytes stay in the tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kelu/id3/frame_edits.hpp"
#include "kelu/id3/tag.hpp"
#include "kelu/json.hpp"
#include "kelu/result.hpp"

namespace kelu::id3 {

inline constexpr std::size_t max_lyrics_records = 64;  // reported, editable, in an edit list
inline constexpr std::size_t max_lyrics_frame_body = 279'552;
inline constexpr std::size_t max_lyrics_description_bytes = 1024;
inline constexpr std::size_t max_lyrics_text_bytes = 65536;  // a text, a cue, a frame's cues
inline constexpr std::size_t max_lyrics_cues = 4096;

// One record per lyrics frame. Full plain record: `kind` "plain", `language`,
// `description`, `sourceIndex` (the frame's position among all frames of the
// tag), `readOnly`, `text`. Full synchronised record: `kind` "synchronized",
// `language`, `description`, `sourceIndex`, `readOnly`, `timestampFormat`,
// `contentType`, `cues` (objects of `time` and `text`), and `reason` when it is
// read-only. Protected record (a frame that does not decode): `sourceIndex`,
// `kind`, `readOnly` true, `reason`.
using LyricsRecord = JsonValue;

// `records` (the first 64 lyrics frames), `writable` (the tag holds at most
// 64), `limited` (it holds more), `recordCount` (all lyrics frames).
using LyricsReport = JsonValue;

// The frames to drop and the USLT and SYLT frames to add.
using LyricsEditResult = FrameEditResult;

// Never fails.
LyricsReport lyrics_records_report(const Id3v2Tag& tag);

// The edit list is the complete desired list of records: an entry equal to a
// reported record keeps that frame, an entry with a record's `sourceIndex` and
// other content replaces it, an entry without one adds a frame, and a record no
// entry names is removed. A list equal to the report changes nothing, even
// when the report is not writable. Fails with the first fault's message.
Result<LyricsEditResult> apply_lyrics_edits(const Id3v2Tag& tag, const JsonValue& edits);

// At most `limit` UTF-8 bytes and no NUL, else "Lyrics text must be at most
// {limit} UTF-8 bytes with no NUL".
Status check_lyrics_text_limit(std::string_view text, std::size_t limit);

// Exactly three ASCII letters of either case ("XXX" for an unknown language),
// else "Use a three-letter language code, or XXX for unknown".
Status check_language_code(std::string_view text);

// What tells two lyrics records apart: kind, language and description, byte
// for byte (letter case counts).
struct LyricsIdentity {
    std::string kind;
    std::string language;
    std::string description;

    auto operator<=>(const LyricsIdentity&) const = default;
};

// The identity of a record, or none when it lacks one of the three as text
// (every protected record: these are opaque).
std::optional<LyricsIdentity> read_lyrics_identity(const JsonValue& record);

// The text member `key` of an edit record, else "Lyrics {key} must be a
// string".
Result<std::string> lyrics_string_member(const JsonValue& record, std::string_view key);

}  // namespace kelu::id3

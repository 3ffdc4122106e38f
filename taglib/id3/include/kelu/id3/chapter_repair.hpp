// Chapter repair: the one reviewed step that mends a chapter structure that
// cannot be edited (a protected frame, duplicate ids, a broken table of
// contents). The reviewer names the chapter frames to remove and may ask for
// every table of contents to be rebuilt from the remaining chapters. The
// repair recomputes its complete target from the tag and applies it only when
// the reviewer approved exactly that target.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>

#include "kelu/id3/chapter_edits.hpp"
#include "kelu/id3/chapters.hpp"
#include "kelu/id3/tag.hpp"
#include "kelu/json.hpp"
#include "kelu/result.hpp"

namespace kelu::id3 {

inline constexpr std::uint64_t max_repair_ordinal = 65535;
inline constexpr std::size_t max_repair_removals = 512;
inline constexpr std::string_view contents_title = "Contents";
inline constexpr std::string_view contents_id_prefix = "pravon-contents-";

// `__chapterRepair`: exactly `source` (the report's complete `records` as
// inspected), `remove` (source indexes), `rebuildContents` (boolean) and
// `reviewed` (true).
using ChapterRepair = JsonValue;

// What a repair yields: `records` (the records that remain, then the new
// tables of contents), `removed` (objects of `sourceIndex`, `record` and
// `cause`, in inspected order) and `rebuildContents`.
using ChapterRepairTarget = JsonValue;

// Applies a reviewed repair whose complete target, as approved, is
// `target_records` (the request's `__chapters`). Drops the removed frames and
// adds a frame for each target record without a `sourceIndex`. The chapter
// report need not be writable.
Result<ChapterEditResult> apply_chapter_repair(const Id3v2Tag& tag, const ChapterRepair& repair,
                                               const JsonValue& target_records);

// The target of a repair over the inspected records.
Result<ChapterRepairTarget> rebuild_chapter_contents(std::span<const ChapterRecord> records,
                                                     const JsonValue& removals, bool rebuild);

// A new table of contents: `kind` "toc", `elementId`, `title` "Contents",
// `titlePresent` true, `extraFrames` "", `topLevel`, `ordered` true,
// `children`.
ChapterRecord build_contents_record(std::string_view id, bool top_level, JsonValue children);

// The next id "pravon-contents-N" (N counting on from `counter`) that is not
// in `ids_in_use`; it is then recorded there.
std::string fresh_contents_id(std::uint64_t& counter, std::unordered_set<std::string>& ids_in_use);

// Stable sort by `startTime`, ascending (records without an unsigned
// `startTime` sort as 0).
void sort_chapter_records(JsonValue::array_t& records);

}  // namespace kelu::id3

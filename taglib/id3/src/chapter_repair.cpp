/*
 * Turns an approved repair of a tag's chapter and table-of-contents frames into the frame
 * positions to drop and the new frames to add; the tag itself is only read. All steps work on the
 * JSON records of the chapter report, where `sourceIndex` ties a record to its position among the
 * tag's frames. The rebuild step splits the records into kept and removed ones and can replace the
 * tables with new ones. The apply step runs that rebuild again and yields edits only if both the
 * source records and the resulting target equal what the caller passed in.
 */
#include "kelu/id3/chapter_repair.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <vector>

namespace kelu::id3 {
namespace {

constexpr std::string_view explicit_removal = "Explicit removal";
constexpr std::string_view contents_replaced =
    "Contents reconstruction replaces the complete old TOC, including its nested metadata";

bool is_true(const JsonValue& value) {
    return value.is_boolean() && value.get<bool>();
}

bool is_text(const JsonValue& value, std::string_view text) {
    return value.is_string() && value.get_ref<const std::string&>() == text;
}

// Needs an ordinal already known to be an unsigned number, which check_inspected_records
// establishes, since the conversion has no error result of its own.
std::uint64_t source_index(const ChapterRecord& record) {
    return json_member(record, "sourceIndex").get<std::uint64_t>();
}

// Keeps the full record beside its ordinal, so the target shows everything that a removal takes
// away. The copied `sourceIndex` lets source_index read an entry the same way as a record.
JsonValue removed_entry(const ChapterRecord& record, std::string_view cause) {
    JsonValue entry = JsonValue::object();
    entry["sourceIndex"] = json_member(record, "sourceIndex");
    entry["record"] = record;
    entry["cause"] = cause;
    return entry;
}

// Fills `positions` while checking, so that read_removals can tell a known ordinal from an unknown
// one. An ordinal that occurs twice fails, because a removal naming it would hit two records.
Status check_inspected_records(std::span<const ChapterRecord> records,
                               std::unordered_set<std::uint64_t>& positions) {
    if (records.size() > max_chapter_records) {
        return fail("Repair requires all chapter records within the 512-record limit");
    }
    for (const ChapterRecord& record : records) {
        const JsonValue& index = json_member(record, "sourceIndex");
        if (!index.is_number_unsigned() || index.get<std::uint64_t>() > max_repair_ordinal) {
            return fail("Invalid inspected chapter ordinal");
        }
        if (!positions.insert(index.get<std::uint64_t>()).second ||
            !json_member(record, "readOnly").is_boolean()) {
            return fail("Invalid inspected repair source");
        }
    }
    return {};
}

// An empty array is valid and removes nothing. With the positions 2 and 5, the removals [5] pass,
// while [5, 5] and [3] fail.
Result<std::unordered_set<std::uint64_t>> read_removals(
    const JsonValue& removals, const std::unordered_set<std::uint64_t>& positions) {
    if (!removals.is_array() || removals.size() > max_repair_removals) {
        return fail("Repair removals must be an array of at most 512 source ordinals");
    }
    std::unordered_set<std::uint64_t> named;
    for (const JsonValue& removal : removals) {
        if (!removal.is_number_unsigned()) return fail("Repair removals must be source ordinals");
        const auto position = removal.get<std::uint64_t>();
        if (!positions.contains(position) || !named.insert(position).second) {
            return fail("Unknown or repeated repair removal ordinal");
        }
    }
    return named;
}

// The chapters that remain, sorted by start time, listed by one new
// top-level table; past 255 chapters through nested tables of 255 each.
Status rebuild_contents(JsonValue::array_t& kept) {
    // Tables, protected ones included, were already taken out by rebuild_chapter_contents. A
    // protected chapter can still arrive here, and it has no ID that a new table could list.
    for (const ChapterRecord& record : kept) {
        // `readOnly` is a boolean in every inspected record.
        if (!is_text(json_member(record, "kind"), "chapter") ||
            is_true(json_member(record, "readOnly"))) {
            return fail("Remove or resolve protected chapter records before rebuilding contents");
        }
    }
    // Holds the IDs of the kept chapters and later those of the new tables. A generated ID may
    // therefore equal that of a table being removed, but not that of a kept chapter.
    std::unordered_set<std::string> ids_in_use;
    for (const ChapterRecord& record : kept) {
        KELU_TRY_ASSIGN(std::string id, chapter_text_member(record, "elementId"));
        KELU_TRY(check_chapter_id(id));
        if (!ids_in_use.insert(std::move(id)).second) {
            return fail("Choose which duplicate chapter ID to retain before rebuilding contents");
        }
        // The times are checked before the sort, which treats an unreadable start time as 0
        // instead of failing.
        for (const char* key : {"startTime", "endTime"}) {
            KELU_TRY(chapter_uint32_member(record, key));
        }
    }
    sort_chapter_records(kept);
    JsonValue chapter_ids = JsonValue::array();
    for (const ChapterRecord& record : kept)
        chapter_ids.push_back(json_member(record, "elementId"));
    // With no chapters left no table is made, because validate_chapter_graph refuses a table
    // without children.
    if (chapter_ids.empty()) return {};

    std::uint64_t counter = 0;
    JsonValue top_children = JsonValue::array();
    // For example, 256 chapters give one group of 255 and one of 1, and the top-level table then
    // lists the two groups instead of the chapters.
    if (chapter_ids.size() > max_toc_children) {
        const auto& ids = chapter_ids.get_ref<const JsonValue::array_t&>();
        for (std::size_t first = 0; first < ids.size(); first += max_toc_children) {
            const std::size_t last = std::min(ids.size(), first + max_toc_children);
            JsonValue group(JsonValue::array_t(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                               ids.begin() + static_cast<std::ptrdiff_t>(last)));
            std::string id = fresh_contents_id(counter, ids_in_use);
            // The record has to take its copy of `id` before the next line moves the string away.
            kept.push_back(build_contents_record(id, false, std::move(group)));
            top_children.push_back(std::move(id));
        }
    } else {
        top_children = std::move(chapter_ids);
    }
    kept.push_back(build_contents_record(fresh_contents_id(counter, ids_in_use), true,
                                         std::move(top_children)));
    return {};
}

}  // namespace

// Sets no `sourceIndex`, which is how apply_chapter_repair recognises the record as a frame to
// add.
ChapterRecord build_contents_record(std::string_view id, bool top_level, JsonValue children) {
    ChapterRecord record = JsonValue::object();
    record["kind"] = "toc";
    record["elementId"] = id;
    record["title"] = contents_title;
    record["titlePresent"] = true;
    record["extraFrames"] = "";
    record["topLevel"] = top_level;
    record["ordered"] = true;
    record["children"] = std::move(children);
    return record;
}

// Reserves the ID it returns. If the suffixes 1 and 2 are taken, a counter of 0 leads to suffix 3,
// and the next call goes on from 4.
std::string fresh_contents_id(std::uint64_t& counter, std::unordered_set<std::string>& ids_in_use) {
    while (true) {
        std::string candidate = std::string(contents_id_prefix) + std::to_string(++counter);
        if (ids_in_use.insert(candidate).second) return candidate;
    }
}

void sort_chapter_records(JsonValue::array_t& records) {
    // Stable through the tie-break on the position: equal start times keep
    // their order. (Sorting keys, not records, moves each record once.)
    struct Key {
        // The field order matters: the defaulted comparison looks at `position` only when the
        // start times are equal.
        std::uint64_t start;
        std::size_t position;
        auto operator<=>(const Key&) const = default;
    };
    std::vector<Key> keys;
    keys.reserve(records.size());
    // Start times of 5000, 0 and 5000 give the keys (5000, 0), (0, 1) and (5000, 2), which sort to
    // the positions 1, 0, 2. A start time that is not a non-negative integer counts as 0.
    for (std::size_t i = 0; i < records.size(); ++i) {
        keys.push_back(
            {json_non_negative_integer(json_member(records[i], "startTime")).value_or(0), i});
    }
    std::ranges::sort(keys);
    JsonValue::array_t sorted;
    sorted.reserve(records.size());
    for (const Key& key : keys) sorted.push_back(std::move(records[key.position]));
    records = std::move(sorted);
}

// Without a rebuild the old tables stay, so removing a chapter that a kept table still lists fails
// in validate_chapter_graph.
Result<ChapterRepairTarget> rebuild_chapter_contents(std::span<const ChapterRecord> records,
                                                     const JsonValue& removals, bool rebuild) {
    std::unordered_set<std::uint64_t> positions;
    KELU_TRY(check_inspected_records(records, positions));
    KELU_TRY_ASSIGN(const auto removed_positions, read_removals(removals, positions));

    JsonValue::array_t kept;
    JsonValue removed = JsonValue::array();
    for (const ChapterRecord& record : records) {
        // Explicit removals are tested first, so a table named by the caller gets that cause even
        // during a rebuild.
        if (removed_positions.contains(source_index(record))) {
            removed.push_back(removed_entry(record, explicit_removal));
        } else if (rebuild && is_text(json_member(record, "kind"), "toc")) {
            removed.push_back(removed_entry(record, contents_replaced));
        } else {
            kept.push_back(record);
        }
    }
    if (rebuild) KELU_TRY(rebuild_contents(kept));
    // The limit on the input does not cover the tables added since: 509 chapters need two groups
    // and a top-level table, 512 records in all, while 510 chapters make 513 and fail.
    if (kept.size() > max_chapter_records) {
        return fail("Rebuilt contents would exceed the 512-record limit");
    }
    KELU_TRY(validate_chapter_graph(kept));
    ChapterRepairTarget target = JsonValue::object();
    target["records"] = std::move(kept);
    target["removed"] = std::move(removed);
    target["rebuildContents"] = rebuild;
    return target;
}

Result<ChapterEditResult> apply_chapter_repair(const Id3v2Tag& tag, const ChapterRepair& repair,
                                               const JsonValue& target_records) {
    if (!repair.is_object()) return fail("Chapter repair must be an object");
    static constexpr std::array<std::string_view, 4> repair_members = {
        "source", "remove", "rebuildContents", "reviewed"};
    // An equal size with each key present means exactly these four members and no unknown one.
    const bool complete = repair.size() == repair_members.size() &&
                          std::ranges::all_of(repair_members, [&](std::string_view key) {
                              return repair.contains(key);
                          });
    if (!complete || !is_true(json_member(repair, "reviewed"))) {
        return fail(
            "Chapter repair requires source/remove/rebuildContents and explicit reviewed approval");
    }
    const ChapterReport report = chapter_records_report(tag);
    const JsonValue& records = json_member(report, "records");
    // A limited report leaves out frames, so a repair based on it could not account for the whole
    // tag. Comparing with a fresh report also ensures that the ordinals still mean the frames the
    // caller saw.
    if (is_true(json_member(report, "limited")) ||
        !json_equal(json_member(repair, "source"), records)) {
        return fail("Chapter repair source is incomplete or changed; review again");
    }
    const JsonValue& rebuild = json_member(repair, "rebuildContents");
    if (!rebuild.is_boolean()) return fail("Rebuild choice must be boolean");
    KELU_TRY_ASSIGN(const ChapterRepairTarget target,
                    rebuild_chapter_contents(records.get_ref<const JsonValue::array_t&>(),
                                             json_member(repair, "remove"), rebuild.get<bool>()));
    if (!json_equal(json_member(target, "records"), target_records)) {
        return fail("Chapter repair differs from the approved complete target");
    }

    ChapterEditResult result;
    for (const JsonValue& entry : json_member(target, "removed")) {
        result.drop.insert(source_index(entry));
    }
    // A kept record produces no edit, so its frame is neither dropped nor encoded again.
    for (const ChapterRecord& record : json_member(target, "records")) {
        if (record.contains("sourceIndex")) continue;
        KELU_TRY_ASSIGN(NewFrame frame, edit_chapter_record(record, nullptr, tag.version));
        result.add.push_back(std::move(frame));
    }
    return result;
}

}  // namespace kelu::id3

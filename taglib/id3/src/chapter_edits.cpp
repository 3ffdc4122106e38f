/*
 * Turns a desired list of chapter records into the frames to drop and the CHAP and CTOC frames to
 * add. The list is compared with the report of the present chapters, checked as a graph, and then
 * walked entry by entry, each matched to its source record through `sourceIndex`. For a changed or
 * new entry, edit_chapter_record builds the frame body by appending its parts to one string in
 * stored order. The first fault ends the work with its message, and no partial result is returned.
 */
#include "kelu/id3/chapter_edits.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "kelu/base64.hpp"
#include "kelu/bytes.hpp"
#include "kelu/id3/tag_encoder.hpp"
#include "kelu/id3/text.hpp"

namespace kelu::id3 {
namespace {

constexpr const char* protected_properties = "Unknown/protected chapter properties";
constexpr const char* keep_offsets =
    "Keep chapter byte offsets or explicitly clear them to use timestamps";

// The names an entry may carry, by kind. They include `sourceIndex`, which is not written into the
// frame body, so that a changed entry can still say which frame it replaces.
constexpr std::array<std::string_view, 11> chapter_keys = {
    "kind",     "elementId", "title",   "titlePresent", "extraFrames", "sourceIndex",
    "readOnly", "startTime", "endTime", "startOffset",  "endOffset",
};
constexpr std::array<std::string_view, 10> toc_keys = {
    "kind",        "elementId", "title",    "titlePresent", "extraFrames",
    "sourceIndex", "readOnly",  "topLevel", "ordered",      "children",
};

// Anything but a boolean true counts as false: a report whose `writable` is not a boolean refuses
// changes, while a record whose `readOnly` is not one is treated as editable.
bool is_true(const JsonValue& value) {
    return value.is_boolean() && value.get<bool>();
}

Status check_member_names(const JsonValue& entry, std::span<const std::string_view> allowed) {
    for (const auto& [key, value] : entry.items()) {
        // An unlisted name is refused and not ignored, since its content would otherwise be
        // missing from the new frame without notice. `startTime` in a `toc` entry fails here, for
        // instance.
        if (std::ranges::find(allowed, key) == allowed.end()) return fail(protected_properties);
    }
    if (entry.contains("readOnly")) {
        const JsonValue& read_only = entry["readOnly"];
        if (!read_only.is_boolean() || read_only.get<bool>()) return fail(protected_properties);
    }
    return {};
}

// Appends what follows the element ID in a CTOC body: one flag byte, one count byte, then the
// child IDs, each closed by a zero byte.
Status append_toc_fields(std::string& body, const JsonValue& entry) {
    KELU_TRY_ASSIGN(const bool top_level, chapter_bool_member(entry, "topLevel"));
    KELU_TRY_ASSIGN(const bool ordered, chapter_bool_member(entry, "ordered"));
    body.push_back(
        static_cast<char>((ordered ? toc_ordered : 0) | (top_level ? toc_top_level : 0)));
    const JsonValue& children = json_member(entry, "children");
    if (!children.is_array()) return fail("TOC children must be an array");
    if (children.empty() || children.size() > max_toc_children) {
        return fail("Each TOC needs 1–255 children");
    }
    // The count has a single byte, which is why the list is held to 255 children before this cast.
    body.push_back(static_cast<char>(children.size()));
    for (const JsonValue& child : children) {
        if (!child.is_string()) return fail("TOC child must be an ID");
        KELU_TRY_ASSIGN(const std::string bytes,
                        check_chapter_id(child.get_ref<const std::string&>()));
        body += bytes;
        body.push_back('\0');
    }
    return {};
}

// A byte offset is either cleared (null: 0xFFFFFFFF is stored) or kept as the
// source frame stored it, together with the time it indexes.
Status append_offset(std::string& body, const JsonValue& entry, const ChapterRecord* source,
                     std::string_view offset_key, std::string_view time_key) {
    if (!entry.contains(offset_key)) return fail(keep_offsets);
    const JsonValue& offset = json_member(entry, offset_key);
    if (offset.is_null()) {
        append_be32(body, chapter_offset_unused);
        return {};
    }
    // A non-null offset can only be repeated. A new entry has no source to repeat it from, so it
    // has to send null for both offsets.
    if (!source || !json_equal(offset, json_member(*source, offset_key))) return fail(keep_offsets);
    // With a source of startTime 1000 and startOffset 5000, an entry that moves startTime to 2000
    // must send startOffset null. Repeating 5000 is refused, because the offset would still belong
    // to the old time.
    if (!json_equal(json_member(entry, time_key), json_member(*source, time_key))) {
        return fail(
            "Changing an indexed chapter time requires explicitly clearing its byte offset");
    }
    KELU_TRY_ASSIGN(const std::uint32_t value, chapter_uint32_member(entry, offset_key));
    append_be32(body, value);
    return {};
}

// Appends the four 32-bit numbers of a CHAP body in stored order: start time, end time, start
// offset, end offset. Equal start and end times are accepted.
Status append_chapter_fields(std::string& body, const JsonValue& entry,
                             const ChapterRecord* source) {
    KELU_TRY_ASSIGN(const std::uint32_t start, chapter_uint32_member(entry, "startTime"));
    KELU_TRY_ASSIGN(const std::uint32_t end, chapter_uint32_member(entry, "endTime"));
    if (end < start) return fail("Chapter end precedes its start");
    append_be32(body, start);
    append_be32(body, end);
    KELU_TRY(append_offset(body, entry, source, "startOffset", "startTime"));
    return append_offset(body, entry, source, "endOffset", "endTime");
}

}  // namespace

Result<std::string> chapter_text_member(const JsonValue& entry, std::string_view key) {
    const JsonValue& value = json_member(entry, key);
    if (!value.is_string()) return fail("Chapter " + std::string(key) + " must be a string");
    return value.get<std::string>();
}

Result<bool> chapter_bool_member(const JsonValue& entry, std::string_view key) {
    const JsonValue& value = json_member(entry, key);
    if (!value.is_boolean()) return fail("Chapter " + std::string(key) + " must be boolean");
    return value.get<bool>();
}

Result<std::uint32_t> chapter_uint32_member(const JsonValue& entry, std::string_view key) {
    const JsonValue& value = json_member(entry, key);
    // The number must be held as unsigned, so 5.0 is refused although its value would fit. The
    // range is tested at 64 bits because 4294967296 would narrow to 0.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFu) {
        return fail("Chapter " + std::string(key) + " must be a uint32");
    }
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

// `encoded_title` must already begin with its encoding byte, as encode_id3_text returns it; this
// only wraps it in an unflagged frame.
void write_title_subframe(std::string& body, std::string_view encoded_title,
                          std::uint8_t major_version) {
    body += encode_frame_with_flags("TIT2", encoded_title, 0, major_version);
}

// Builds the whole body of one frame from an entry: ID, fields of its kind, title subframe, opaque
// subframes. `source` is the record being replaced, or null for a new chapter, and it decides
// whether offsets and opaque subframes may be carried over.
Result<NewFrame> edit_chapter_record(const JsonValue& entry, const ChapterRecord* source,
                                     std::uint8_t major_version) {
    if (!entry.is_object()) return fail("Chapter records must be objects");
    KELU_TRY_ASSIGN(const std::string kind, chapter_text_member(entry, "kind"));
    if (kind != "toc" && kind != "chapter") return fail("Unknown chapter kind");
    const bool toc = kind == "toc";
    KELU_TRY(check_member_names(entry, toc ? std::span<const std::string_view>(toc_keys)
                                           : std::span<const std::string_view>(chapter_keys)));
    KELU_TRY_ASSIGN(const std::string element_id, chapter_text_member(entry, "elementId"));
    KELU_TRY_ASSIGN(std::string body, check_chapter_id(element_id));
    body.push_back('\0');
    // Subframes that are not understood can neither be altered nor left out by an edit, so
    // `extraFrames` has to come back equal to the source's text.
    if (source &&
        (!json_equal(json_member(entry, "kind"), json_member(*source, "kind")) ||
         !json_equal(json_member(entry, "extraFrames"), json_member(*source, "extraFrames")))) {
        return fail("Original chapter kind and opaque subframes must be retained");
    }
    KELU_TRY(toc ? append_toc_fields(body, entry) : append_chapter_fields(body, entry, source));

    KELU_TRY_ASSIGN(const std::string extra, chapter_text_member(entry, "extraFrames"));
    const auto opaque = base64_decode(extra);
    if (!opaque) return fail("Invalid opaque chapter subframe encoding");
    if (!source && !opaque->empty()) return fail("New chapters cannot inject opaque subframes");

    KELU_TRY_ASSIGN(const std::string title, chapter_text_member(entry, "title"));
    if (title.size() > max_chapter_title_bytes || contains_nul(title)) {
        return fail("Chapter title exceeds text bounds");
    }
    KELU_TRY_ASSIGN(const bool title_present, chapter_bool_member(entry, "titlePresent"));
    // An empty title with `titlePresent` true still writes a TIT2 subframe, which keeps an empty
    // title distinct from none. A non-empty title without the flag is refused, since its text
    // would be lost.
    if (title_present) {
        write_title_subframe(body, encode_id3_text(title, major_version), major_version);
    } else if (!title.empty()) {
        return fail("A named chapter needs titlePresent");
    }
    body += *opaque;
    return NewFrame{toc ? "CTOC" : "CHAP", std::move(body)};
}

Result<ChapterEditResult> apply_chapter_edits(const Id3v2Tag& tag, const JsonValue& edits) {
    return apply_chapter_edits(chapter_records_report(tag), edits, tag.version);
}

// Example: the report has editable records at positions 3, 5 and 7, and the list repeats 3 as it
// is, gives 5 a new title and adds an entry without `sourceIndex`. The result adds two frames and
// drops 5 and 7; frame 3 is in neither set.
Result<ChapterEditResult> apply_chapter_edits(const ChapterReport& report, const JsonValue& edits,
                                              std::uint8_t major_version) {
    const JsonValue& records = json_member(report, "records");
    if (!edits.is_array()) return fail("__chapters must be an array");
    // This comes before the `writable` test, so that a list repeating the report succeeds with an
    // empty result even when the chapters are protected.
    if (json_equal(edits, records)) return ChapterEditResult{};
    if (!is_true(json_member(report, "writable")) || edits.size() > max_chapter_records) {
        return fail("Chapter graph is protected or exceeds 512 records");
    }
    KELU_TRY(validate_chapter_graph(edits.get_ref<const JsonValue::array_t&>()));

    std::unordered_map<std::uint64_t, const ChapterRecord*> by_position;
    if (records.is_array()) {
        for (const ChapterRecord& record : records) {
            if (const auto position = json_non_negative_integer(json_member(record, "sourceIndex")))
                by_position.emplace(*position, &record);
        }
    }

    ChapterEditResult result;
    // Positions claimed by entries, kept ones included. The last loop removes whatever is not in
    // here, so a position must be entered before an unchanged entry is skipped.
    std::unordered_set<std::uint64_t> named;
    for (const JsonValue& entry : edits) {
        const ChapterRecord* source = nullptr;
        std::uint64_t position = 0;
        if (entry.is_object() && entry.contains("sourceIndex")) {
            const JsonValue& index = entry["sourceIndex"];
            if (!index.is_number_unsigned()) return fail("Invalid chapter source index");
            position = index.get<std::uint64_t>();
            if (!named.insert(position).second) return fail("Repeated chapter source index");
            const auto found = by_position.find(position);
            if (found == by_position.end()) return fail("Unknown chapter source index");
            source = found->second;
            // An unchanged record is not encoded again, so its frame keeps its stored bytes. The
            // test precedes the `readOnly` one, which lets a protected record be repeated but not
            // changed.
            if (json_equal(entry, *source)) continue;
            if (is_true(json_member(*source, "readOnly"))) {
                return fail("Protected chapter cannot be edited");
            }
        }
        KELU_TRY_ASSIGN(NewFrame frame, edit_chapter_record(entry, source, major_version));
        result.add.push_back(std::move(frame));
        // A replacement is an added frame plus the drop of its source; a new entry has nothing to
        // drop.
        if (source) result.drop.insert(position);
    }

    if (records.is_array()) {
        for (const ChapterRecord& record : records) {
            const auto position = json_non_negative_integer(json_member(record, "sourceIndex"));
            // A record without a usable position cannot be named by an entry or dropped, so it is
            // passed over.
            if (!position || named.contains(*position)) continue;
            if (is_true(json_member(record, "readOnly"))) {
                return fail("Protected chapter cannot be removed");
            }
            result.drop.insert(*position);
        }
    }
    return result;
}

}  // namespace kelu::id3

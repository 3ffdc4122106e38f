/*
 * Reads CHAP and CTOC frames into JSON records and checks that chapters and tables form a valid
 * graph. The report function walks the tag's frames and passes the chapter ones to the frame
 * parser; a frame that cannot be read becomes a protected record that carries the reason. The
 * parser moves one cursor through the ID, then the timing or the child list, and finally the
 * embedded subframes. The graph check runs over the finished list and helps to decide whether the
 * report is writable. IDs are Latin-1 in the frames but UTF-8 in the records.
 */
#include "kelu/id3/chapters.hpp"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kelu/base64.hpp"
#include "kelu/bytes.hpp"
#include "kelu/id3/text.hpp"
#include "kelu/text.hpp"

namespace kelu::id3 {
namespace {

constexpr std::size_t subframe_header_size = 10;

bool is_subframe_id_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Needs at least one payload byte, which the extent check in parse_chapter_subframes ensures. The
// encodings 2 and 3 came with version 4 of the tag format, so version 3 accepts just 0 and 1.
Result<std::string> decode_title(std::string_view payload, std::uint8_t major_version) {
    const auto encoding_byte = static_cast<std::uint8_t>(payload[0]);
    if (encoding_byte > 3 || (major_version == 3 && encoding_byte > 1)) {
        return fail("Invalid chapter title encoding");
    }
    auto title = decode_id3_text(payload.substr(1), static_cast<Id3TextEncoding>(encoding_byte));
    if (!title) return title;
    // The limit applies to the decoded text, whose length can differ from that of the stored
    // bytes.
    if (title->size() > max_chapter_title_bytes || contains_nul(*title)) {
        return fail("Chapter title exceeds text bounds");
    }
    return title;
}

// An unused offset becomes null, so that a reader of the record cannot take the marker for a file
// position.
JsonValue offset_value(std::uint32_t offset) {
    return offset == chapter_offset_unused ? JsonValue(nullptr) : JsonValue(std::uint64_t{offset});
}

// Leaves out `elementId`, so validate_chapter_graph fails on the record and a single protected
// frame is enough to make the report not writable.
JsonValue protected_record(const Id3Frame& frame, std::uint64_t position, std::string reason) {
    JsonValue record = JsonValue::object();
    record["sourceIndex"] = position;
    record["kind"] = frame.id == "CHAP" ? "chapter" : "toc";
    record["readOnly"] = true;
    record["reason"] = std::move(reason);
    return record;
}

bool is_text(const JsonValue* value, std::string_view text) {
    return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

bool is_true(const JsonValue* value) {
    return value && value->is_boolean() && value->get<bool>();
}

// No table may reach itself through its children. Depth-first, with an
// explicit stack: the depth is set by the input, not by the call stack.
Status check_acyclic(const std::vector<std::vector<std::size_t>>& successors) {
    // OnPath means that a node's children are still being walked, so meeting it again closes a
    // cycle. Finished nodes are passed over, so a chapter listed by two tables is neither an error
    // nor walked twice.
    enum class Mark : std::uint8_t { Unvisited, OnPath, Finished };
    std::vector<Mark> marks(successors.size(), Mark::Unvisited);
    struct Step {
        std::size_t node;
        std::size_t next_child;
    };
    std::vector<Step> path;
    for (std::size_t start = 0; start < successors.size(); ++start) {
        if (marks[start] != Mark::Unvisited) continue;
        marks[start] = Mark::OnPath;
        path.push_back({start, 0});
        while (!path.empty()) {
            Step& step = path.back();
            const auto& children = successors[step.node];
            if (step.next_child == children.size()) {
                marks[step.node] = Mark::Finished;
                path.pop_back();
                continue;
            }
            // The index moves on before the push below, which may reallocate `path` and leave
            // `step` dangling.
            const std::size_t child = children[step.next_child++];
            if (marks[child] == Mark::OnPath) return fail("TOC graph contains a cycle");
            if (marks[child] == Mark::Unvisited) {
                marks[child] = Mark::OnPath;
                path.push_back({child, 0});
            }
        }
    }
    return {};
}

}  // namespace

bool is_chapter_frame_id(std::string_view id) noexcept {
    return id == "CHAP" || id == "CTOC";
}

// Takes UTF-8 and returns the Latin-1 bytes. The length is counted in those bytes, so "é" counts
// as 1 although UTF-8 needs two bytes for it.
Result<std::string> check_chapter_id(std::string_view text) {
    auto bytes = utf8_to_latin1(text);
    if (!bytes) return fail("Chapter IDs must use Latin-1 bytes");
    if (bytes->empty() || bytes->size() > max_chapter_id_bytes || contains_nul(*bytes)) {
        return fail("Chapter IDs need 1–255 non-NUL bytes");
    }
    return std::move(*bytes);
}

// Given "ch1", a NUL and further data, this returns "ch1" and takes 4 bytes off `cursor`. On
// failure `cursor` stays where it was. The ID is converted first because check_chapter_id expects
// UTF-8.
Result<std::string> read_terminated_chapter_id(std::string_view& cursor) {
    const std::size_t end = cursor.find('\0');
    if (end == std::string_view::npos) return fail("Unterminated chapter ID");
    std::string id = latin1_to_utf8(cursor.substr(0, end));
    KELU_TRY(check_chapter_id(id));
    cursor.remove_prefix(end + 1);
    return id;
}

// Decodes the one title and keeps the other subframes as raw bytes, headers included, in their
// stored order.
Result<ChapterSubframes> parse_chapter_subframes(std::string_view bytes,
                                                 std::uint8_t major_version) {
    ChapterSubframes result;
    std::size_t count = 0;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        // A tail of zero bytes is no subframe and may be shorter than a header, so this test has
        // to come before the size test. The zeros are kept with the opaque bytes.
        if (rest.find_first_not_of('\0') == std::string_view::npos) {
            result.opaque.append(rest);
            break;
        }
        if (count == max_chapter_subframes || rest.size() < subframe_header_size) {
            return fail("Truncated/over-limit chapter subframes");
        }
        const std::string_view id = rest.substr(0, 4);
        for (char c : id) {
            if (!is_subframe_id_byte(c)) return fail("Invalid chapter subframe ID");
        }
        std::uint64_t size = 0;
        // Version 4 sizes use 7 bits of each byte and version 3 sizes all 8: the bytes 00 00 02 01
        // mean 257 in version 4 and 513 in version 3.
        if (major_version == 4) {
            KELU_TRY_ASSIGN(size, read_syncsafe_int(rest.substr(4, 4)));
        } else {
            size = read_be32(rest, 4);
        }
        // 64-bit arithmetic: a stored 32-bit size near 2^32 must not wrap.
        if (size == 0 || size > std::uint64_t{rest.size()} - subframe_header_size) {
            return fail("Invalid chapter subframe extent");
        }
        ++count;
        // The stored size leaves out the header, so a size of 5 makes a subframe of 15 bytes.
        const std::size_t whole = subframe_header_size + static_cast<std::size_t>(size);
        if (is_chapter_frame_id(id)) {
            return fail("Nested chapter frames require explicit structural review");
        }
        if (id != "TIT2") {
            result.opaque.append(rest.substr(0, whole));
        } else {
            // Bytes 8 and 9 are the subframe's flags. The record has room for one plain title, so
            // a second or flagged one fails instead of replacing the first.
            if (result.title_present || rest[8] != '\0' || rest[9] != '\0') {
                return fail("Multiple/flagged chapter titles require explicit resolution");
            }
            KELU_TRY_ASSIGN(result.title,
                            decode_title(rest.substr(subframe_header_size, size), major_version));
            result.title_present = true;
        }
        rest.remove_prefix(whole);
    }
    return result;
}

// The caller must pass a CHAP or CTOC frame, since an ID other than CHAP is read as a table.
Result<ChapterRecord> parse_chapter_frame(const Id3Frame& frame, std::uint64_t source_index,
                                          std::uint8_t major_version) {
    if (frame.flagged()) return fail("Flagged chapter frames remain protected");
    std::string_view cursor = frame.body();
    KELU_TRY_ASSIGN(std::string element_id, read_terminated_chapter_id(cursor));
    const bool chapter = frame.id == "CHAP";

    JsonValue record = JsonValue::object();
    record["sourceIndex"] = source_index;
    record["readOnly"] = false;
    record["elementId"] = std::move(element_id);
    record["kind"] = chapter ? "chapter" : "toc";
    if (chapter) {
        if (cursor.size() < chapter_timing_size) return fail("Truncated chapter timing/offsets");
        const std::uint32_t start = read_be32(cursor, 0);
        const std::uint32_t end = read_be32(cursor, 4);
        // Equal times pass, so a chapter may have no length.
        if (end < start) return fail("Chapter end precedes its start");
        record["startTime"] = std::uint64_t{start};
        record["endTime"] = std::uint64_t{end};
        record["startOffset"] = offset_value(read_be32(cursor, 8));
        record["endOffset"] = offset_value(read_be32(cursor, 12));
        cursor.remove_prefix(chapter_timing_size);
    } else {
        if (cursor.size() < 2) return fail("Invalid TOC flags or child count");
        const auto flags = static_cast<std::uint8_t>(cursor[0]);
        // The count is a single byte, which is why a table can hold at most 255 children.
        const auto count = static_cast<std::uint8_t>(cursor[1]);
        if (flags > (toc_top_level | toc_ordered) || count == 0) {
            return fail("Invalid TOC flags or child count");
        }
        record["topLevel"] = (flags & toc_top_level) != 0;
        record["ordered"] = (flags & toc_ordered) != 0;
        cursor.remove_prefix(2);
        JsonValue children = JsonValue::array();
        // The stored count alone ends the child list; whatever follows it is read as subframes.
        for (std::uint8_t i = 0; i < count; ++i) {
            KELU_TRY_ASSIGN(std::string child, read_terminated_chapter_id(cursor));
            children.push_back(std::move(child));
        }
        record["children"] = std::move(children);
    }
    KELU_TRY_ASSIGN(ChapterSubframes subframes, parse_chapter_subframes(cursor, major_version));
    record["title"] = std::move(subframes.title);
    record["titlePresent"] = subframes.title_present;
    record["extraFrames"] = base64_encode(subframes.opaque);
    return record;
}

// Two passes are needed because a table may list an ID that appears later. The first collects the
// IDs and the top-level table, and the second turns child IDs into positions. An empty list is
// valid.
Status validate_chapter_graph(std::span<const JsonValue> records) {
    std::unordered_map<std::string, std::size_t> positions;
    positions.reserve(records.size());
    std::optional<std::string> top_level;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const JsonValue* id = find_json_member(records[i], "elementId", JsonValue::value_t::string);
        if (!id) return fail("Opaque chapter identities prevent graph editing");
        const auto& text = id->get_ref<const std::string&>();
        KELU_TRY(check_chapter_id(text));
        if (!positions.emplace(text, i).second) return fail("Chapter and TOC IDs must be unique");
        if (is_text(find_json_member(records[i], "kind"), "toc") &&
            is_true(find_json_member(records[i], "topLevel"))) {
            if (top_level) return fail("Only one top-level TOC is allowed");
            top_level = text;
        }
    }

    std::vector<std::vector<std::size_t>> successors(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!is_text(find_json_member(records[i], "kind"), "toc")) continue;
        const JsonValue* children =
            find_json_member(records[i], "children", JsonValue::value_t::array);
        if (!children) return fail("TOC children must be an array");
        if (children->empty() || children->size() > max_toc_children) {
            return fail("Each TOC needs 1–255 children");
        }
        // The views point into strings owned by `records`, which do not change during the check.
        std::unordered_set<std::string_view> listed;
        for (const JsonValue& child : *children) {
            if (!child.is_string()) return fail("TOC children must be IDs");
            const auto& text = child.get_ref<const std::string&>();
            if (!listed.insert(text).second || (top_level && text == *top_level)) {
                return fail("Repeated child or top-level TOC used as a child");
            }
            const auto found = positions.find(text);
            if (found == positions.end()) return fail("TOC references a missing chapter/TOC");
            // Chapters keep an empty successor list and so end each path in the cycle check.
            successors[i].push_back(found->second);
        }
    }
    return check_acyclic(successors);
}

ChapterReport chapter_records_report(const Id3v2Tag& tag) {
    std::uint64_t count = 0;
    // Counted separately because the list below stops at max_chapter_records, and its length could
    // not show that frames were left out.
    for (const Id3Frame& frame : tag.frames) count += is_chapter_frame_id(frame.id) ? 1 : 0;
    JsonValue records = JsonValue::array();
    for (std::size_t position = 0;
         position < tag.frames.size() && records.size() < max_chapter_records; ++position) {
        const Id3Frame& frame = tag.frames[position];
        if (!is_chapter_frame_id(frame.id)) continue;
        // `position` counts all frames of the tag, not just the chapter ones: a CHAP that is the
        // third frame gets the `sourceIndex` 2.
        auto record = parse_chapter_frame(frame, position, tag.version);
        records.push_back(
            record ? std::move(*record)
                   : protected_record(frame, position, std::move(record.error().message)));
    }
    // Has to run before the list is moved into the report.
    const auto graph = validate_chapter_graph(records.get_ref<const JsonValue::array_t&>());
    JsonValue report = JsonValue::object();
    report["records"] = std::move(records);
    report["writable"] = count <= max_chapter_records && graph.has_value();
    report["limited"] = count > max_chapter_records;
    report["recordCount"] = count;
    report["reason"] = graph ? std::string() : graph.error().message;
    return report;
}

}  // namespace kelu::id3

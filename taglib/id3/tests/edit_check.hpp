// Applies a rich edit, parses the written tag again and checks it from the
// outside: the new view shows what the edit asked for, every other part of the
// view is as it was, and the frames the edit left alone come back byte for
// byte, in order, in front of the new frames.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "kelu/id3/rich.hpp"
#include "kelu/id3/rich_edits.hpp"
#include "kelu/json.hpp"
#include "kelu/text.hpp"
#include "tag_builder.hpp"

namespace kelu::id3::test {

struct Edited {
    std::string bytes;
    Id3v2Tag tag;
    RichTagView view;
};

// A record as compact JSON with its members sorted and without the members
// that say where it stands (`sourceIndex`) and what the reader concluded of it
// (`readOnly`): what an edit entry and the record written for it share.
inline JsonValue sorted_members(const JsonValue& value) {
    if (value.is_array()) {
        JsonValue out = JsonValue::array();
        for (const JsonValue& item : value) out.push_back(sorted_members(item));
        return out;
    }
    if (!value.is_object()) return value;
    std::vector<std::string> keys;
    for (const auto& [key, member] : value.items()) keys.push_back(key);
    std::ranges::sort(keys);
    JsonValue out = JsonValue::object();
    for (const std::string& key : keys) out[key] = sorted_members(value[key]);
    return out;
}

inline std::string record_content(const JsonValue& record) {
    JsonValue plain = sorted_members(record);
    if (plain.is_object()) {
        take_member(plain, "sourceIndex");
        take_member(plain, "readOnly");
    }
    return write_compact_json(sorted_members(plain));
}

inline std::vector<std::string> list_content(const JsonValue& list, bool as_set) {
    std::vector<std::string> out;
    if (list.is_array()) {
        for (const JsonValue& item : list) out.push_back(record_content(item));
    }
    if (as_set) std::ranges::sort(out);
    return out;
}

// The values a view lists for one custom name, in frame order.
inline JsonValue custom_values(const RichTagView& view, std::string_view name) {
    JsonValue values = JsonValue::array();
    for (const JsonValue& entry : view["custom"]) {
        if (entry["key"] == name) {
            for (const JsonValue& value : entry["values"]) values.push_back(value);
        }
    }
    return values;
}

// The value lists the edit asks for, field by field, starting from the view
// before it: a top-level text (trimmed; blank clears) unless it repeats the
// shown value, then any `__values` list that differs from the shown one.
inline JsonValue expected_multiple(const RichTagView& before, const JsonValue& edits) {
    JsonValue multiple = before["multiple"];
    for (const auto& [key, value] : edits.items()) {
        if (key.starts_with("__") || !value.is_string()) continue;
        const std::string& text = value.get_ref<const std::string&>();
        const std::string trimmed(trim_unicode_whitespace(text));
        const JsonValue& shown = before["fields"][key];
        if (shown == text || shown == trimmed) continue;
        multiple[key] = trimmed.empty() ? JsonValue::array() : JsonValue::array({trimmed});
    }
    if (edits.contains("__values")) {
        for (const auto& [key, list] : edits["__values"].items()) {
            if (!json_equal(list, before["multiple"][key])) multiple[key] = list;
        }
    }
    return multiple;
}

inline void expect_view_shows_edit(const RichTagView& before, const RichTagView& after,
                                   const JsonValue& edits) {
    const JsonValue multiple = expected_multiple(before, edits);
    EXPECT_TRUE(json_equal(after["multiple"], multiple))
        << write_compact_json(after["multiple"]) << "\nexpected " << write_compact_json(multiple);
    for (const auto& [key, list] : multiple.items()) {
        EXPECT_EQ(after["fields"][key], list.empty() ? JsonValue("") : list[0]) << key;
    }

    // User texts: the reserved names follow their fields, the others the
    // custom lists asked for.
    const JsonValue no_custom = JsonValue::object();
    const JsonValue& custom = edits.contains("__custom") ? edits["__custom"] : no_custom;
    std::set<std::string> names;
    for (const JsonValue& entry : before["custom"]) names.insert(entry["key"]);
    for (const JsonValue& entry : after["custom"]) names.insert(entry["key"]);
    for (const auto& [name, list] : custom.items()) names.insert(name);
    for (const std::string& name : names) {
        JsonValue expected = custom_values(before, name);
        if (name == "CATALOGNUMBER" || name == "BARCODE") {
            expected = multiple[name == "BARCODE" ? "barcode" : "catalog"];
        } else if (custom.contains(name) && !json_equal(custom[name], expected)) {
            expected = custom[name];
        }
        EXPECT_TRUE(json_equal(custom_values(after, name), expected)) << "custom " << name;
    }

    const auto& artwork = edits.contains("__artwork") ? edits["__artwork"] : before["artwork"];
    EXPECT_EQ(list_content(after["artwork"], false), list_content(artwork, false));
    const auto& lyrics = edits.contains("__lyrics") ? edits["__lyrics"] : before["lyrics"];
    EXPECT_EQ(list_content(after["lyrics"], true), list_content(lyrics, true));
    const auto& chapters = edits.contains("__chapters") ? edits["__chapters"] : before["chapters"];
    EXPECT_EQ(list_content(after["chapters"], true), list_content(chapters, true));
}

// `dropped`: the positions of the source frames the edit is expected to
// replace or remove; every other frame must come back unchanged.
inline Edited expect_edit(const Id3v2Tag& source, const JsonValue& edits,
                          const std::set<std::size_t>& dropped) {
    Edited edited;
    auto bytes = apply_rich_edits(source, edits);
    EXPECT_TRUE(bytes) << bytes.error().message;
    if (!bytes) return edited;
    edited.bytes = std::move(*bytes);
    auto tag = parse_id3v2_tag(edited.bytes);
    EXPECT_TRUE(tag) << tag.error().message;
    if (!tag) return edited;
    edited.tag = std::move(*tag);
    EXPECT_EQ(edited.tag.version, source.version);
    EXPECT_EQ(edited.tag.size, edited.bytes.size());

    std::vector<const Id3Frame*> kept;
    for (std::size_t i = 0; i < source.frames.size(); ++i) {
        if (!dropped.contains(i)) kept.push_back(&source.frames[i]);
    }
    EXPECT_GE(edited.tag.frames.size(), kept.size());
    for (std::size_t i = 0; i < kept.size() && i < edited.tag.frames.size(); ++i) {
        EXPECT_EQ(edited.tag.frames[i], *kept[i]) << "kept frame " << i;
    }
    for (std::size_t i = kept.size(); i < edited.tag.frames.size(); ++i) {
        const Id3Frame& added = edited.tag.frames[i];
        // New frames carry no flags; pictures kept from the view move here whole.
        if (added.id != "APIC") {
            EXPECT_FALSE(added.flagged()) << "new frame " << i;
        }
    }

    edited.view = rich_tag_report(edited.tag);
    expect_view_shows_edit(rich_tag_report(source), edited.view, edits);
    return edited;
}

// A new chapter entry: no byte offsets, no opaque subframes.
inline JsonValue new_chapter(std::string_view id, std::uint32_t start, std::uint32_t end,
                             std::string_view title) {
    JsonValue entry = JsonValue::object();
    entry["kind"] = "chapter";
    entry["elementId"] = id;
    entry["startTime"] = std::uint64_t{start};
    entry["endTime"] = std::uint64_t{end};
    entry["startOffset"] = nullptr;
    entry["endOffset"] = nullptr;
    entry["title"] = title;
    entry["titlePresent"] = !title.empty();
    entry["extraFrames"] = "";
    return entry;
}

inline std::string frame_ids(const Id3v2Tag& tag) {
    std::string ids;
    for (const Id3Frame& frame : tag.frames) ids += (ids.empty() ? "" : " ") + frame.id;
    return ids;
}

}  // namespace kelu::id3::test

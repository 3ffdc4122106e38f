// Rich edits on arbitrary tags. The first two input bytes give the length of
// the tag part (a tag, or a description of frames as tag_from_input reads
// it, kelu/test_support/id3_tags.hpp); the
// rest derives an edit request from the tag's view: field texts, value lists,
// custom texts, and the view's own picture, lyrics and chapter lists with a
// change or none, a chapter repair, or raw JSON under any member. When the
// edit succeeds, the written tag must parse again with the same version;
// every frame of a kind the request did not name must come back byte for
// byte and in order; the fields asked for must read as asked; and the new
// view, sent back as an edit, must change nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/base64.hpp"
#include "kelu/bytes.hpp"
#include "kelu/edit_rules/edit_checks.hpp"
#include "kelu/id3/chapter_repair.hpp"
#include "kelu/id3/rich.hpp"
#include "kelu/id3/rich_edits.hpp"
#include "kelu/id3/tag.hpp"
#include "kelu/json.hpp"
#include "kelu/test_support/id3_tags.hpp"
#include "kelu/test_support/images.hpp"
#include "kelu/text.hpp"

namespace {

using namespace kelu;
using namespace kelu::id3;

void require(bool condition, std::source_location where = std::source_location::current()) {
    if (condition) return;
    std::fprintf(stderr, "check failed at line %u\n", static_cast<unsigned>(where.line()));
    __builtin_trap();
}

// The object member `name`, made an object when it is anything else.
JsonValue& object_member(JsonValue& edits, const char* name) {
    JsonValue& member = edits[name];
    if (!member.is_object()) member = JsonValue::object();
    return member;
}

struct Reader {
    std::string_view rest;

    bool empty() const { return rest.empty(); }
    std::uint8_t byte() {
        if (rest.empty()) return 0;
        const auto b = static_cast<std::uint8_t>(rest.front());
        rest.remove_prefix(1);
        return b;
    }
    std::string_view take(std::size_t count) {
        const std::string_view out = rest.substr(0, count);
        rest.remove_prefix(out.size());
        return out;
    }
    // A text of up to `limit` bytes; never anything but UTF-8.
    std::string text(std::size_t limit = 15) { return lossy_utf8(take(byte() % (limit + 1))); }
    JsonValue texts() {
        JsonValue list = JsonValue::array();
        for (int n = byte() % 4; n > 0; --n) list.push_back(text());
        return list;
    }
};

constexpr std::array<std::string_view, 7> edit_members = {
    "__values", "__custom", "__artwork", "__lyrics", "__chapters", "__chapterRepair", "title",
};

void change_list(JsonValue& list, Reader& in, const JsonValue& addition) {
    const std::uint8_t choice = in.byte() % 5;
    if (choice == 1 && !list.empty()) list.erase(in.byte() % list.size());
    if (choice == 2) list.push_back(addition);
    if (choice == 3 && list.size() >= 2) std::swap(list[0], list[list.size() - 1]);
    if (choice == 4 && !list.empty()) {
        JsonValue& entry = list[in.byte() % list.size()];
        if (entry.is_object()) {
            const std::uint8_t what = in.byte() % 4;
            if (what == 0) entry["title"] = in.text();
            if (what == 1) entry["text"] = in.text();
            if (what == 2) {
                entry["startTime"] = std::uint64_t{in.byte()};
                entry["startOffset"] = nullptr;
            }
            if (what == 3) entry["description"] = in.text();
        }
    }
}

JsonValue chapter_addition(Reader& in, const JsonValue& chapters) {
    if (in.byte() & 1) {
        JsonValue children = JsonValue::array();
        for (const JsonValue& record : chapters) {
            if (record.contains("elementId") && record["kind"] == "chapter")
                children.push_back(record["elementId"]);
        }
        return build_contents_record("toc-" + in.text(4), true, children);
    }
    const std::uint64_t start = in.byte();
    return {{"kind", "chapter"},      {"elementId", "c-" + in.text(4)},
            {"startTime", start},     {"endTime", start + in.byte()},
            {"startOffset", nullptr}, {"endOffset", nullptr},
            {"title", in.text()},     {"titlePresent", true},
            {"extraFrames", ""}};
}

JsonValue repair_request(Reader& in, const RichTagView& view, JsonValue& edits) {
    const JsonValue& records = view["chapters"];
    JsonValue remove = JsonValue::array();
    for (int n = in.byte() % 3; n > 0 && !records.empty(); --n) {
        remove.push_back(records[in.byte() % records.size()]["sourceIndex"]);
    }
    const bool rebuild = in.byte() & 1;
    const auto target =
        rebuild_chapter_contents(records.get_ref<const JsonValue::array_t&>(), remove, rebuild);
    edits["__chapters"] = target ? (*target)["records"] : records;
    return {{"source", records},
            {"remove", remove},
            {"rebuildContents", rebuild},
            {"reviewed", (in.byte() % 8) != 0}};
}

// The frame ids an edit may drop, from the members it holds.
std::set<std::string> touched_ids(const JsonValue& edits) {
    std::set<std::string> ids;
    for (const auto& [name, value] : edits.items()) {
        if (name == "__custom") ids.insert("TXXX");
        if (name == "__artwork") ids.insert("APIC");
        if (name == "__lyrics") ids.insert({"USLT", "SYLT"});
        if (name == "__chapters" || name == "__chapterRepair") ids.insert({"CHAP", "CTOC"});
        const auto add_field = [&ids](std::string_view key) {
            if (const ModelledField* field = find_modelled_field(key)) {
                ids.insert(is_user_text_field(*field) ? "TXXX" : std::string(field->frame));
                if (key == "year") ids.insert("TYER");
            }
        };
        add_field(name);
        if (name == "__values" && value.is_object()) {
            for (const auto& [key, list] : value.items()) add_field(key);
        }
    }
    return ids;
}

void check_result(const Id3v2Tag& source, const RichTagView& before, const JsonValue& edits,
                  const std::string& bytes) {
    require(bytes.size() <= max_tag_size + tag_header_size);
    const auto tag = parse_id3v2_tag(bytes);
    require(tag.has_value());
    require(tag->version == source.version && tag->size == bytes.size());

    // Frames of kinds the request did not name survive in order.
    const std::set<std::string> touched = touched_ids(edits);
    std::size_t next = 0;
    for (const Id3Frame& frame : source.frames) {
        if (touched.contains(frame.id)) continue;
        while (next < tag->frames.size() && tag->frames[next] != frame) ++next;
        require(next < tag->frames.size());
        ++next;
    }

    // A value list that differs from the shown one wins over a top-level text.
    const JsonValue& lists = json_member(edits, "__values");
    const auto list_changes = [&](const std::string& key) {
        return lists.contains(key) && !json_equal(lists[key], before["multiple"][key]);
    };
    const RichTagView view = rich_tag_report(*tag);
    for (const auto& [name, value] : edits.items()) {
        if (!find_modelled_field(name) || !value.is_string() || list_changes(name)) continue;
        const std::string trimmed(trim_unicode_whitespace(value.get_ref<const std::string&>()));
        const JsonValue& shown = before["fields"][name];
        if (shown == value || shown == trimmed) continue;
        require(view["fields"][name] == trimmed);
    }
    if (lists.is_object()) {
        for (const auto& [key, list] : lists.items()) {
            if (list_changes(key)) require(json_equal(view["multiple"][key], list));
        }
    }

    // The new view sent back changes nothing (field texts an edit may not
    // hold, such as a comment with an inner NUL, are left out).
    JsonValue again = JsonValue::object();
    for (const auto& [key, value] : view["fields"].items()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text.size() <= edit_rules::max_field_edit_bytes && !contains_nul(text))
            again[key] = value;
    }
    again["__artwork"] = view["artwork"];
    again["__lyrics"] = view["lyrics"];
    again["__chapters"] = view["chapters"];
    const auto repeated = apply_rich_edits(*tag, again);
    require(repeated.has_value());
    const auto reparsed = parse_id3v2_tag(*repeated);
    require(reparsed && reparsed->frames == tag->frames);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{std::string_view(reinterpret_cast<const char*>(data), size)};
    const std::size_t tag_length = std::size_t{in.byte()} << 8 | in.byte();
    const auto source = parse_id3v2_tag(test_support::tag_from_input(in.take(tag_length)));
    if (!source) return 0;
    const RichTagView view = rich_tag_report(*source);

    JsonValue edits = JsonValue::object();
    for (int op = 0; op < 12 && !in.empty(); ++op) {
        switch (in.byte() % 8) {
            case 0: {
                const std::uint8_t pick = in.byte() % (id3_field_table.size() + 1);
                const std::string key = pick < id3_field_table.size()
                                            ? std::string(id3_field_table[pick].key)
                                            : std::string("bogus");
                edits[key] = in.text(24);
                break;
            }
            case 1: {
                const std::string_view key =
                    multi_value_fields[in.byte() % multi_value_fields.size()];
                object_member(edits, "__values")[std::string(key)] = in.texts();
                break;
            }
            case 2: {
                const std::string name = in.text(8);
                object_member(edits, "__custom")[name] = in.texts();
                break;
            }
            case 3: {
                JsonValue list = view["artwork"];
                const std::uint8_t w = in.byte() % 8, h = in.byte() % 8;
                const JsonValue picture = {{"mime", "image/png"},
                                           {"type", std::uint64_t{in.byte() % 24u}},
                                           {"description", in.text()},
                                           {"data", base64_encode(test_support::png(w, h))}};
                change_list(list, in, picture);
                edits["__artwork"] = std::move(list);
                break;
            }
            case 4: {
                JsonValue list = view["lyrics"];
                const JsonValue plain = {{"kind", "plain"},
                                         {"language", "eng"},
                                         {"description", in.text()},
                                         {"text", in.text()}};
                change_list(list, in, plain);
                edits["__lyrics"] = std::move(list);
                break;
            }
            case 5: {
                JsonValue list = view["chapters"];
                const JsonValue addition = chapter_addition(in, list);
                change_list(list, in, addition);
                edits["__chapters"] = std::move(list);
                break;
            }
            case 6:
                edits["__chapterRepair"] = repair_request(in, view, edits);
                break;
            case 7: {
                const std::string_view member = edit_members[in.byte() % edit_members.size()];
                if (auto value = read_json(in.take(in.byte()))) edits[std::string(member)] = *value;
                break;
            }
        }
    }
    if (const auto bytes = apply_rich_edits(*source, edits))
        check_result(*source, view, edits, *bytes);
    return 0;
}

// Every protection and refusal of the rich edits, the chapter edits and
// repair, and the moving of chapter byte offsets, each with the exact text
// it gives.
#include <functional>

#include "edit_check.hpp"
#include "kelu/base64.hpp"
#include "kelu/id3/chapter_edits.hpp"
#include "kelu/id3/chapter_offsets.hpp"
#include "kelu/id3/chapter_repair.hpp"

namespace kelu::id3 {
namespace {

using namespace test;

// Flattens a Result to one string, so a refusal and a success can sit in the same table and be
// compared with one EXPECT_EQ. The value is dropped: a row that expects "ok" proves only that the
// call did not refuse, not what it wrote.
template <typename T>
std::string outcome(const Result<T>& result) {
    return result ? "ok" : result.error().message;
}

// Takes the edits as a built value, for rows whose input would be unwieldy as JSON text, such as a
// title of 65,537 letters or a list of 65 pictures.
std::string rich_value(const Id3v2Tag& tag, const JsonValue& edits) {
    return outcome(apply_rich_edits(tag, edits));
}

// Takes the edits as JSON text, so a row shows the exact input it refuses, including values of the
// wrong type such as `null` or `{}`.
std::string rich(const Id3v2Tag& tag, std::string_view edits) {
    return rich_value(tag, json(edits));
}

// Repeats one item to reach a count just over a limit: 65 pictures where 64 are supported, 513
// removals where 512 are. The copies are identical, so it suits only checks that are expected to
// refuse on count or total size before they look for repeats.
JsonValue list_of(std::size_t count, const JsonValue& item) {
    JsonValue list = JsonValue::array();
    for (std::size_t i = 0; i < count; ++i) list.push_back(item);
    return list;
}

// Chapters c0, c1 and so on, with no table over them. The IDs differ so that a row about the
// number of records does not run into the refusal of duplicate IDs instead.
Id3v2Tag chapters_tag(std::size_t count) {
    std::vector<std::string> frames;
    for (std::size_t i = 0; i < count; ++i) {
        frames.push_back(frame("CHAP", chap("c" + std::to_string(i), 0, 0)));
    }
    return tag_of(4, frames);
}

// The move that changes nothing. With it a refusal must come from the tag's own bytes, not from
// the new offset, which is why it is the default for `relocate_frames`.
Result<std::uint32_t> unmoved(std::uint32_t offset) {
    return offset;
}

// The chapter byte offsets of a tag of these frames moved by `move`.
std::string relocate_frames(const std::vector<std::string>& frames,
                            const ChapterOffsetMove& move = unmoved) {
    // Only the outcome of the move is kept; the bytes it leaves behind are not looked at here.
    std::string bytes = tag_bytes(4, frames);
    return outcome(move_chapter_offsets(bytes, move));
}

// Builds a few small tags and helper lambdas first, then a table that pairs each expected text
// with a call that must give it, and runs the table at the end. A row changes a copy of a fixture
// or builds its own input, so rows do not depend on each other and can be added or reordered
// freely.
TEST(EditRefusals, EachProtectionGivesItsText) {
    // The same title in both versions, for rules that depend on the version: a list of two artists
    // is refused for `v3`, while for `v4` the row about multiple values has to use `year` to be
    // refused.
    const Id3v2Tag v4 = tag_of(4, {frame("TIT2", "\x03Song")});
    // The payload begins with a NUL, the encoding byte 0, so the literal needs its `s` suffix; as
    // a plain C string it would end before the first letter.
    const Id3v2Tag v3 = tag_of(3, {frame("TIT2", "\0Song"s, 3)});
    // Both frames are flagged, and the user text is named MOOD. Even so, edits of `barcode`,
    // `catalog` and an unrelated custom name are refused further down, so one flagged TXXX blocks
    // user texts beyond its own name. The TPE2 literal is split because A is a hex digit and would
    // otherwise be read as part of the `\x03` escape.
    const Id3v2Tag flagged_user_text =
        tag_of(4, {frame("TXXX", "\x03MOOD\0x"s, 4, 0x0040), frame("TPE2",
                                                                   "\x03"
                                                                   "A",
                                                                   4, 0x0040)});

    // A sound chapter graph: a top-level table over chapters a and b; a
    // keeps byte offsets, b carries an opaque subframe.
    const Id3v2Tag chapters =
        tag_of(4, {frame("TIT2", "\x03Song"), frame("CTOC", ctoc("toc", 3, {"a", "b"})),
                   frame("CHAP", chap("a", 0, 1000,
                                      frame("TIT2",
                                            "\x03"
                                            "A"),
                                      100, 200)),
                   frame("CHAP", chap("b", 1000, 2000, frame("PRIV", "x")))});
    // Positions in this list are not source ordinals. The list holds the table at 0, chapter a at
    // 1 and chapter b at 2, while the title is frame 0 of the tag, so their `sourceIndex` values
    // are 1, 2 and 3. Rows that edit use the list positions; repair removals use the ordinals, so
    // `[3]` removes b and `[0]` names no chapter record.
    const JsonValue records = chapter_records_report(chapters)["records"];
    // Hands `change` a fresh copy of the sound list and submits the result as the complete
    // `__chapters` list. Records the row does not touch go back as they were reported, so the one
    // change is what the refusal is about.
    const auto edit_chapters = [&](const std::function<void(JsonValue&)>& change) {
        JsonValue list = records;
        change(list);
        JsonValue edits = JsonValue::object();
        edits["__chapters"] = std::move(list);
        return rich_value(chapters, edits);
    };
    // Appends a new chapter n, from 0 to 10, after the existing records and leaves those alone.
    // `change` runs before the entry joins the list. Number types matter in these rows: times are
    // written as `11u` or `4294967296u` because a signed `0` is itself refused as not a uint32,
    // and so is the double `10.0`.
    const auto add_chapter = [&](const std::function<void(JsonValue&)>& change) {
        return edit_chapters([&](JsonValue& list) {
            JsonValue entry = new_chapter("n", 0, 10, "");
            change(entry);
            list.push_back(std::move(entry));
        });
    };
    // Checks one entry by itself, with no tag and no list around it. That lets a row pass
    // something that is not an object, or a bare table whose children exist nowhere, without the
    // checks on the whole graph getting in first.
    const auto direct = [](std::string_view entry) {
        return outcome(edit_chapter_record(json(entry), nullptr, 4));
    };

    // A protected chapter (flagged), and a table over the sound one.
    const Id3v2Tag protected_chapters =
        tag_of(4, {frame("CHAP", chap("a", 0, 10), 4, 0x0040), frame("CHAP", chap("b", 10, 20)),
                   frame("CTOC", ctoc("toc", 3, {"b"}))});
    // Starts from a request that is in order: the source is the tag's own report, nothing is
    // removed, no contents are rebuilt, and it is marked as reviewed. `change` then spoils one
    // part. The target defaults to an empty list, which does not match the records, so rows that
    // keep the default also show that their refusal comes before the comparison with the target.
    const auto repair = [](const Id3v2Tag& tag, const std::function<void(JsonValue&)>& change,
                           JsonValue target = JsonValue::array()) {
        JsonValue edits = JsonValue::object();
        // These four members are the whole request. An extra one (`note`) is refused with the same
        // text as a missing or false `reviewed`.
        edits["__chapterRepair"] = {{"source", chapter_records_report(tag)["records"]},
                                    {"remove", JsonValue::array()},
                                    {"rebuildContents", false},
                                    {"reviewed", true}};
        change(edits["__chapterRepair"]);
        // Set for every repair, because a request without `__chapters` is turned away at once for
        // lacking its approved target, as the `v4` row below shows, and would not reach the check
        // a row is after.
        edits["__chapters"] = std::move(target);
        return rich_value(tag, edits);
    };
    // Calls the rebuild directly on records given as text. This reaches checks that a report taken
    // from a tag would not trigger, such as two records with the same ordinal or an ordinal of
    // 65536.
    const auto rebuild = [](std::string_view inspected, std::string_view removals,
                            bool rebuild_contents = true) {
        const JsonValue records = json(inspected);
        return outcome(rebuild_chapter_contents(records.get_ref<const JsonValue::array_t&>(),
                                                json(removals), rebuild_contents));
    };
    // A record with just enough members for a rebuild to accept it, which the "ok" row confirms.
    // The rows before that one stop short of it step by step: no `elementId`, an empty one, then
    // no `startTime`, each with its own text.
    const std::string inspected_chapter =
        R"({"sourceIndex":0,"readOnly":false,"kind":"chapter","elementId":"a","startTime":0,"endTime":0})";

    // A report that no tag gives: writable, yet with a protected record.
    const JsonValue odd_report = json(
        R"({"writable":true,"records":[{"sourceIndex":0,"readOnly":true,"elementId":"a","kind":"chapter","startTime":0,"endTime":0,"startOffset":null,"endOffset":null,"title":"","titlePresent":false,"extraFrames":""}]})");
    // Title and `titlePresent` change together, since a title without the mark has a refusal of
    // its own. What remains is a well-formed change to a read-only record, so the protection is
    // what answers.
    JsonValue odd_edit = odd_report["records"];
    odd_edit[0]["title"] = "x";
    odd_edit[0]["titlePresent"] = true;

    // A 1 by 1 picture with 6 MiB of zeros behind it. Two of them come to a little over 12 MiB and
    // would stay under the 16 MiB limit; three come to over 18 MiB, so three is the smallest count
    // that trips the size check, far from the limit of 64 pictures.
    const std::string six_mib_png = png(1, 1) + std::string(6 * 1024 * 1024, '\0');
    const JsonValue big_picture = {{"mime", "image/png"},
                                   {"type", 3u},
                                   {"description", ""},
                                   {"data", base64_encode(six_mib_png)}};

    // Small enough that 65 copies stay far below 16 MiB, which leaves the number of pictures as
    // the only limit exceeded.
    const JsonValue small_picture = {{"mime", "image/png"},
                                     {"type", 3u},
                                     {"description", ""},
                                     {"data", base64_encode(png(1, 1))}};

    // Holds exactly as many frames as are allowed, so it tests both sides of the limit: adding a
    // title is one frame too many, while a blank title adds none and is accepted.
    const Id3v2Tag most_frames =
        tag_of(4, std::vector<std::string>(max_frames, frame("PRIV", "x")));

    // The call is stored, not its result, so that it runs inside the loop with the trace for its
    // row already set.
    struct Row {
        std::string expected;
        std::function<std::string()> run;
    };
    // The lambdas capture the fixtures by reference, so the fixtures must be declared before the
    // table and outlive it. One text can appear in several rows, each reaching it by a different
    // cause; keep them all when changing a check, since they cover separate conditions.
    const std::vector<Row> rows = {
        // Field values.
        {"Unknown metadata field: fields", [&] { return rich(v4, R"({"fields":{}})"); }},
        {"Unknown metadata field: bogus",
         [&] { return rich(v4, R"({"__custom":[],"bogus":"x"})"); }},
        {"Metadata fields must be strings",
         [&] { return rich(v4, R"({"title":1,"__values":[]})"); }},
        {"Invalid metadata text", [&] { return rich(v4, R"({"title":"a\u0000b"})"); }},
        {"Invalid metadata text",
         [&] {
             // One more than 65,536 letters. The text is the same as for the embedded NUL in the
             // row above, so a length and a forbidden character are not told apart.
             return rich_value(v4, JsonValue{{"title", std::string(65537, 'a')}});
         }},
        {"__values must be an object", [&] { return rich(v4, R"({"__values":null})"); }},
        {"Values must be an array", [&] { return rich(v4, R"({"__values":{"artist":"A"}})"); }},
        {"artist: multiple-value editing unavailable for this tag",
         [&] { return rich(v3, R"({"__values":{"artist":["A","B"]}})"); }},
        {"year: multiple-value editing unavailable for this tag",
         [&] { return rich(v4, R"({"__values":{"year":["2000"]}})"); }},
        {"albumArtist: multiple-value editing unavailable for this tag",
         [&] { return rich(flagged_user_text, R"({"__values":{"albumArtist":["B"]}})"); }},
        // Custom texts.
        {"__custom must be an object", [&] { return rich(v4, R"({"__custom":[]})"); }},
        {"At most 128 custom edits are supported",
         [&] {
             // An object merges equal keys, so the names must differ: n0 to n128 gives 129
             // entries, one over the limit. The lists are empty, so no value can be at fault.
             JsonValue custom = JsonValue::object();
             for (int i = 0; i < 129; ++i) custom["n" + std::to_string(i)] = JsonValue::array();
             return rich_value(v4, JsonValue{{"__custom", custom}});
         }},
        {"Custom names must contain 1–128 characters without surrounding spaces or control "
         "characters",
         [&] { return rich(v4, R"({"__custom":{" MOOD":["a"]}})"); }},
        {"Use the dedicated field for catalog/barcode",
         [&] { return rich(v4, R"({"__custom":{"Barcode":["x"]}})"); }},
        {"Use the dedicated field for catalog/barcode",
         [&] { return rich(v4, R"({"__custom":{"catalogNumber":[]}})"); }},
        {"Each value must contain 1–4096 characters and no NUL",
         [&] { return rich(v4, R"({"__custom":{"MOOD":[""]}})"); }},
        {"ID3v2.3 custom fields support one value; explicit conversion is required for lists",
         [&] { return rich(v3, R"({"__custom":{"MOOD":["a","b"]}})"); }},
        {"Opaque/flagged user text prevents custom editing; original preserved",
         [&] { return rich(flagged_user_text, R"({"__custom":{"OTHER":["x"]}})"); }},
        {"Opaque/flagged user text prevents custom editing; original preserved",
         [&] {
             // This frame is not flagged, but its descriptor cannot be read: encoding 1 followed
             // by a single byte has neither a mark nor a terminator. An unreadable user text
             // blocks custom edits just as a flagged one does, even when the edit only clears a
             // name. The literal is split because `a` is a hex digit.
             return rich(tag_of(4, {frame("TXXX",
                                          "\x01"
                                          "a"s)}),
                         R"({"__custom":{"A":[]}})");
         }},
        // Flagged frames of a changed field.
        {"Flagged TPE2 cannot be edited",
         [&] { return rich(flagged_user_text, R"({"albumArtist":"B"})"); }},
        {"Flagged BARCODE cannot be edited",
         [&] { return rich(flagged_user_text, R"({"barcode":"1"})"); }},
        {"Flagged CATALOGNUMBER cannot be edited",
         [&] { return rich(flagged_user_text, R"({"catalog":"1"})"); }},
        // Artwork.
        {"Artwork must be an array", [&] { return rich(v4, R"({"__artwork":{}})"); }},
        {"At most 64 pictures are supported",
         [&] {
             return rich_value(v4, JsonValue{{"__artwork", list_of(65, small_picture)}});
         }},
        {"Picture MIME required", [&] { return rich(v4, R"({"__artwork":[{}]})"); }},
        {"Artwork exceeds 16 MiB",
         [&] {
             return rich_value(v4, JsonValue{{"__artwork", list_of(3, big_picture)}});
         }},
        {"Rewritten tag exceeds 16 MiB",
         [&] {
             // The payload stops 30 bytes short of the limit. The 10-byte tag header and the
             // 10-byte frame header take 20 of those, so the source still fits, but at most 10
             // bytes are left for a title frame that needs more than 100.
             const Id3v2Tag full = tag_of(4, {frame("PRIV", std::string(max_tag_size - 30, 'p'))});
             return rich_value(full, JsonValue{{"title", std::string(100, 't')}});
         }},
        {"Too many ID3 frames",
         [&] {
             return rich_value(most_frames, JsonValue{{"title", "t"}});
         }},
        {"ok",
         [&] {
             // The tag has no title, so clearing it changes no frame count. The rewrite keeps the
             // largest allowed number of frames and succeeds, which shows that the limit itself is
             // still permitted.
             return rich_value(most_frames, JsonValue{{"title", ""}});
         }},
        // Lyrics pass through their own texts.
        {"__lyrics must be an array", [&] { return rich(v4, R"({"__lyrics":{}})"); }},
        // Chapter edit lists.
        {"Chapter repair requires its complete approved target",
         [&] { return rich(v4, R"({"__chapterRepair":{}})"); }},
        {"__chapters must be an array", [&] { return rich(chapters, R"({"__chapters":{}})"); }},
        {"Chapter graph is protected or exceeds 512 records",
         [&] { return rich(protected_chapters, R"({"__chapters":[]})"); }},
        {"Chapter graph is protected or exceeds 512 records",
         [&] {
             return edit_chapters([](JsonValue& list) {
                 // The loop runs on the size of the list, not on `i`: three records are already
                 // there, so it adds n0 to n509, 510 chapters, and stops at 513. The refusal
                 // shares its text with the protected graph in the row above.
                 for (int i = 0; list.size() < 513; ++i) {
                     list.push_back(new_chapter("n" + std::to_string(i), 0, 0, ""));
                 }
             });
         }},
        {"Only one top-level TOC is allowed",
         [&] {
             return edit_chapters([](JsonValue& list) {
                 JsonValue toc = list[0];
                 // Without its `sourceIndex` the copy counts as a new record; with it, the row
                 // could be refused for a repeated index. The new ID likewise avoids a duplicate,
                 // so being a second top-level table is what is left to refuse.
                 toc.erase("sourceIndex");
                 toc["elementId"] = "toc2";
                 list.push_back(toc);
             });
         }},
        {"TOC references a missing chapter/TOC",
         [&] { return edit_chapters([](JsonValue& list) { list.erase(2); }); }},
        {"Chapter IDs must use Latin-1 bytes",
         [&] { return add_chapter([](JsonValue& entry) { entry["elementId"] = "\u0100"; }); }},
        {"Invalid chapter source index",
         [&] { return edit_chapters([](JsonValue& list) { list[1]["sourceIndex"] = -1; }); }},
        {"Invalid chapter source index",
         [&] { return edit_chapters([](JsonValue& list) { list[1]["sourceIndex"] = 2.5; }); }},
        {"Invalid chapter source index",
         [&] { return edit_chapters([](JsonValue& list) { list[1]["sourceIndex"] = nullptr; }); }},
        {"Repeated chapter source index",
         [&] {
             return edit_chapters([](JsonValue& list) {
                 JsonValue copy = list[1];
                 // The copy gets its own ID so that the repeated `sourceIndex`, which it keeps, is
                 // the only clash with the original.
                 copy["elementId"] = "a2";
                 list.push_back(copy);
             });
         }},
        {"Unknown chapter source index",
         [&] { return edit_chapters([](JsonValue& list) { list[1]["sourceIndex"] = 99u; }); }},
        {"Protected chapter cannot be edited",
         [&] { return outcome(apply_chapter_edits(odd_report, odd_edit, 4)); }},
        {"Protected chapter cannot be removed",
         [&] { return outcome(apply_chapter_edits(odd_report, JsonValue::array(), 4)); }},
        // One chapter record.
        {"Chapter records must be objects", [&] { return direct("1"); }},
        {"Chapter kind must be a string",
         [&] { return add_chapter([](JsonValue& entry) { entry.erase("kind"); }); }},
        {"Unknown chapter kind",
         [&] { return add_chapter([](JsonValue& entry) { entry["kind"] = "Chapter"; }); }},
        {"Unknown/protected chapter properties",
         [&] { return add_chapter([](JsonValue& entry) { entry["reason"] = ""; }); }},
        {"Unknown/protected chapter properties",
         [&] { return add_chapter([](JsonValue& entry) { entry["readOnly"] = true; }); }},
        {"Unknown/protected chapter properties",
         [&] {
             // Chapter a does exist, so the reference itself would be good. It is refused because
             // `children` belongs to tables and this entry is a chapter.
             return add_chapter([](JsonValue& entry) { entry["children"] = json(R"(["a"])"); });
         }},
        {"Chapter elementId must be a string", [&] { return direct(R"({"kind":"chapter"})"); }},
        {"Original chapter kind and opaque subframes must be retained",
         [&] { return edit_chapters([](JsonValue& list) { list[2]["extraFrames"] = ""; }); }},
        {"Original chapter kind and opaque subframes must be retained",
         [&] {
             return edit_chapters([](JsonValue& list) {
                 JsonValue& a = list[1];
                 // Takes away what only a chapter has and then adds what a table needs, so the
                 // record is a proper table by its members. It is refused because it still points
                 // at a source frame of the other kind; a half-converted record would be refused
                 // for its properties instead.
                 for (const char* key : {"startTime", "endTime", "startOffset", "endOffset"}) {
                     a.erase(key);
                 }
                 a["kind"] = "toc";
                 a["topLevel"] = false;
                 a["ordered"] = false;
                 a["children"] = json(R"(["b"])");
             });
         }},
        {"TOC children must be an array",
         [&] { return edit_chapters([](JsonValue& list) { list[0].erase("children"); }); }},
        {"Each TOC needs 1–255 children",
         [&] {
             // An empty table met through the full list of records; the next row gives the same
             // text for a table checked on its own.
             return edit_chapters(
                 [](JsonValue& list) { list[0]["children"] = JsonValue::array(); });
         }},
        {"Each TOC needs 1–255 children",
         [&] {
             return direct(
                 R"({"kind":"toc","elementId":"t","topLevel":true,"ordered":true,"children":[]})");
         }},
        {"TOC child must be an ID",
         [&] {
             // The entry also lacks a title, yet the numeric child is what gets reported. A child
             // is named by its ID, never by a number.
             return direct(
                 R"({"kind":"toc","elementId":"t","topLevel":true,"ordered":true,"children":[1]})");
         }},
        {"Chapter topLevel must be boolean",
         [&] { return direct(R"({"kind":"toc","elementId":"t","topLevel":1})"); }},
        {"Chapter end precedes its start",
         [&] { return add_chapter([](JsonValue& entry) { entry["startTime"] = 11u; }); }},
        {"Keep chapter byte offsets or explicitly clear them to use timestamps",
         [&] { return add_chapter([](JsonValue& entry) { entry["startOffset"] = 5u; }); }},
        {"Keep chapter byte offsets or explicitly clear them to use timestamps",
         [&] { return add_chapter([](JsonValue& entry) { entry.erase("endOffset"); }); }},
        {"Keep chapter byte offsets or explicitly clear them to use timestamps",
         [&] { return edit_chapters([](JsonValue& list) { list[1]["startOffset"] = 101u; }); }},
        {"Changing an indexed chapter time requires explicitly clearing its byte offset",
         [&] { return edit_chapters([](JsonValue& list) { list[1]["startTime"] = 1u; }); }},
        {"Invalid opaque chapter subframe encoding",
         [&] { return add_chapter([](JsonValue& entry) { entry["extraFrames"] = "UFJJVg="; }); }},
        {"New chapters cannot inject opaque subframes",
         [&] { return add_chapter([](JsonValue& entry) { entry["extraFrames"] = "UFJJVg=="; }); }},
        {"Chapter title exceeds text bounds",
         [&] {
             // `titlePresent` is still false here, because the entry was made with an empty title.
             // The text about bounds comes out and not the one about `titlePresent`, so the length
             // is checked first.
             return add_chapter([](JsonValue& entry) { entry["title"] = std::string(65537, 't'); });
         }},
        {"Chapter title exceeds text bounds",
         [&] { return add_chapter([](JsonValue& entry) { entry["title"] = "a\0b"s; }); }},
        {"A named chapter needs titlePresent",
         [&] { return add_chapter([](JsonValue& entry) { entry["title"] = "x"; }); }},
        {"Chapter title must be a string",
         [&] { return add_chapter([](JsonValue& entry) { entry.erase("title"); }); }},
        {"Chapter titlePresent must be boolean",
         [&] { return add_chapter([](JsonValue& entry) { entry["titlePresent"] = 1u; }); }},
        {"Chapter startTime must be a uint32",
         [&] { return add_chapter([](JsonValue& entry) { entry["startTime"] = 4294967296u; }); }},
        {"Chapter startTime must be a uint32",
         [&] { return add_chapter([](JsonValue& entry) { entry["startTime"] = 0; }); }},
        {"Chapter endTime must be a uint32",
         [&] { return add_chapter([](JsonValue& entry) { entry["endTime"] = 10.0; }); }},
        // Chapter repair.
        {"Chapter repair must be an object",
         [&] { return rich(chapters, R"({"__chapterRepair":[],"__chapters":[]})"); }},
        {"Chapter repair requires source/remove/rebuildContents and explicit reviewed approval",
         [&] { return repair(chapters, [](JsonValue& r) { r["note"] = ""; }); }},
        {"Chapter repair requires source/remove/rebuildContents and explicit reviewed approval",
         [&] { return repair(chapters, [](JsonValue& r) { r["reviewed"] = false; }); }},
        {"Chapter repair requires source/remove/rebuildContents and explicit reviewed approval",
         [&] {
             return repair(chapters, [](JsonValue& r) {
                 // Renames the member instead of dropping it, so the request still has four. This
                 // shows that the names are compared, with case, and not just counted.
                 r.erase("reviewed");
                 r["Reviewed"] = true;
             });
         }},
        {"Chapter repair source is incomplete or changed; review again",
         [&] { return repair(chapters, [](JsonValue& r) { r["source"][1]["endTime"] = 999u; }); }},
        {"Chapter repair source is incomplete or changed; review again",
         [&] { return repair(chapters_tag(513), [](JsonValue&) {}); }},
        {"Rebuild choice must be boolean",
         [&] { return repair(chapters, [](JsonValue& r) { r["rebuildContents"] = "yes"; }); }},
        {"Chapter repair differs from the approved complete target",
         [&] {
             // The same records with a and b swapped. Nothing was removed or rebuilt, so the
             // approved result is the source list as it stands, and a target with equal content in
             // another order does not match it.
             JsonValue reordered = records;
             std::swap(reordered[1], reordered[2]);
             return repair(
                 chapters, [](JsonValue&) {}, reordered);
         }},
        {"Repair requires all chapter records within the 512-record limit",
         [&] {
             // The ordinals 0 to 512 are distinct and valid, and the records have no kind or ID.
             // The limit is reported rather than the missing members, so the count is checked
             // before the records are read in full.
             JsonValue many = JsonValue::array();
             for (std::uint64_t i = 0; i < 513; ++i) {
                 many.push_back({{"sourceIndex", i}, {"readOnly", false}});
             }
             return rebuild(write_compact_json(many), "[]");
         }},
        {"Invalid inspected chapter ordinal",
         [&] { return rebuild(R"([{"sourceIndex":65536,"readOnly":false}])", "[]"); }},
        {"Invalid inspected chapter ordinal",
         [&] { return rebuild(R"([{"sourceIndex":-1,"readOnly":false}])", "[]"); }},
        {"Invalid inspected repair source",
         [&] {
             // Both records are fine alone; sharing ordinal 1 is the fault, since a removal by
             // ordinal could not tell them apart.
             return rebuild(
                 R"([{"sourceIndex":1,"readOnly":false},{"sourceIndex":1,"readOnly":false}])",
                 "[]");
         }},
        {"Invalid inspected repair source",
         [&] { return rebuild(R"([{"sourceIndex":1}])", "[]"); }},
        {"Repair removals must be an array of at most 512 source ordinals",
         [&] { return repair(chapters, [](JsonValue& r) { r["remove"] = nullptr; }); }},
        {"Repair removals must be an array of at most 512 source ordinals",
         [&] { return repair(chapters, [](JsonValue& r) { r["remove"] = list_of(513, 2u); }); }},
        {"Repair removals must be source ordinals",
         [&] { return repair(chapters, [](JsonValue& r) { r["remove"] = json(R"(["2"])"); }); }},
        {"Repair removals must be source ordinals",
         [&] { return repair(chapters, [](JsonValue& r) { r["remove"] = json("[-2]"); }); }},
        {"Unknown or repeated repair removal ordinal",
         [&] { return repair(chapters, [](JsonValue& r) { r["remove"] = json("[3, 3]"); }); }},
        {"Unknown or repeated repair removal ordinal",
         [&] { return repair(chapters, [](JsonValue& r) { r["remove"] = json("[0]"); }); }},
        {"Remove or resolve protected chapter records before rebuilding contents",
         [&] {
             // Chapter a is flagged and nothing is removed, so it would still be among the records
             // that the new contents have to cover.
             return repair(protected_chapters, [](JsonValue& r) { r["rebuildContents"] = true; });
         }},
        {"Choose which duplicate chapter ID to retain before rebuilding contents",
         [&] {
             // Two chapters share an ID but differ in time, and a table refers to a chapter by ID
             // alone. The rebuild does not pick one; the request has to remove one of them first.
             const Id3v2Tag twice =
                 tag_of(4, {frame("CHAP", chap("a", 0, 0)), frame("CHAP", chap("a", 5, 5))});
             return repair(twice, [](JsonValue& r) { r["rebuildContents"] = true; });
         }},
        {"Chapter elementId must be a string",
         [&] { return rebuild(R"([{"sourceIndex":0,"readOnly":false,"kind":"chapter"}])", "[]"); }},
        {"Chapter IDs need 1–255 non-NUL bytes",
         [&] {
             return rebuild(
                 R"([{"sourceIndex":0,"readOnly":false,"kind":"chapter","elementId":""}])", "[]");
         }},
        {"Chapter startTime must be a uint32",
         [&] {
             return rebuild(
                 R"([{"sourceIndex":0,"readOnly":false,"kind":"chapter","elementId":"a"}])", "[]");
         }},
        {"ok", [&] { return rebuild("[" + inspected_chapter + "]", "[]"); }},
        {"Rebuilt contents would exceed the 512-record limit",
         [&] {
             // A table takes at most 255 children, so 510 chapters need two tables, and since only
             // one table may be top-level, a third has to stand over those two. That makes 510 + 2
             // + 1 = 513 records, one over the limit, although the source is within it.
             return repair(chapters_tag(510), [](JsonValue& r) { r["rebuildContents"] = true; });
         }},
        {"TOC references a missing chapter/TOC",
         [&] { return repair(chapters, [](JsonValue& r) { r["remove"] = json("[3]"); }); }},
        {"Opaque chapter identities prevent graph editing",
         [&] { return repair(protected_chapters, [](JsonValue&) {}); }},
        // Chapter byte offsets moved with the bytes they point at.
        {"Cannot relocate flagged chapter data",
         [&] { return relocate_frames({frame("CHAP", chap("c", 0, 0), 4, 0x0001)}); }},
        {"Cannot relocate flagged chapter data",
         [&] { return relocate_frames({frame("CTOC", ctoc("t", 3, {"c"}), 4, 0x4000)}); }},
        {"Cannot relocate truncated chapter data",
         [&] { return relocate_frames({frame("CHAP", chap("c", 0, 0).substr(0, 2 + 15))}); }},
        {"Unterminated chapter ID", [&] { return relocate_frames({frame("CHAP", "c")}); }},
        {"Invalid TOC flags or child count",
         [&] { return relocate_frames({frame("CTOC", ctoc("t", 4, {"c"}))}); }},
        {"Nested chapter frames require explicit structural review",
         [&] { return relocate_frames({frame("CHAP", chap("c", 0, 0, frame("CHAP", "x")))}); }},
        {"Invalid ID3 syncsafe size",
         [&] {
             // The subframe's size starts with the byte 0x80. A syncsafe size uses only the low
             // seven bits of each byte, so a set top bit makes it invalid. The chapter's own
             // fields are complete, which means that the move also walks the subframes behind
             // them.
             return relocate_frames({frame("CHAP", chap("c", 0, 0, "TIT2\x80\0\0\x01\0\0\x03"s))});
         }},
        {"Truncated ID3 tag",
         [&] {
             std::string bytes = tag_bytes(4, {frame("CHAP", chap("c", 0, 0))});
             // The byte is cut after the tag was built, so the header still announces the full
             // size. `relocate_frames` cannot produce this, as it passes on a finished tag.
             bytes.pop_back();
             return outcome(move_chapter_offsets(bytes, unmoved));
         }},
        {"the move's own text",
         [&] {
             // The offset of 100 gives the move something to be called on. Its error must come
             // back word for word, not wrapped or replaced.
             return relocate_frames({frame("CHAP", chap("c", 0, 0, "", 100))},
                                    [](std::uint32_t) -> Result<std::uint32_t> {
                                        return fail("the move's own text");
                                    });
         }},
        {"Relocated chapter offset collides with ignore sentinel",
         [&] {
             // 0xFFFFFFFF in an offset field means that the offset is to be ignored and the time
             // used. A move that lands on it would silently turn a real offset into none, so the
             // result is refused even though the move itself succeeded.
             return relocate_frames({frame("CHAP", chap("c", 0, 0, "", 100))}, [](std::uint32_t) {
                 return Result<std::uint32_t>(0xFFFFFFFF);
             });
         }},
    };
    // EXPECT_EQ does not stop the loop, so one run reports each row that fails, and the trace adds
    // the expected text to whatever a row reports.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(row.run(), row.expected);
    }
}

}  // namespace
}  // namespace kelu::id3

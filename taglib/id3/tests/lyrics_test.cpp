/*
 * Checks both directions of the lyrics code: tags built in memory are turned into a JSON report,
 * and edit lists shaped like that report's records are turned back into frames to drop and frames
 * to add. The report tests fix the exact text of the records, including which frames become
 * read-only and why. The edit tests then start from such records, change, omit or append entries,
 * and compare the resulting frame bytes or the error message. Because an edit list must give back
 * read-only records unchanged, the report's output format is also the input contract of the edits.
 * The last test calls the small validators directly.
 */
#include "kelu/id3/lyrics.hpp"

#include "tag_builder.hpp"

namespace kelu::id3 {
namespace {

using namespace test;

// Comparing serialized text rather than values also fixes the order of the members and the
// spelling of numbers, so a reordered record fails these tests.
std::string compact(const JsonValue& value) {
    return write_compact_json(value);
}

// Each row builds a tag holding a single frame, so the expected record has sourceIndex 0 and the
// count is 1. A frame that can't be decoded still yields a record, which keeps it visible and
// countable.
TEST(LyricsReport, RecordsEachFrameOrItsReason) {
    struct Case {
        int version;
        std::string id;
        std::string body;
        std::string expected;  // the record, compact JSON
        // Last member with a default, so only the row that tests flagged frames has to give it.
        std::uint16_t flags = 0;
    };
    // A frame that fails to decode reports just its position, kind and reason: no language,
    // description or text, even if some of these were readable. The reason is pasted in unescaped,
    // so it must not contain quotes or backslashes.
    const auto protected_uslt = [](std::string_view reason) {
        return R"({"sourceIndex":0,"kind":"plain","readOnly":true,"reason":")" +
               std::string(reason) + "\"}";
    };
    const auto protected_sylt = [](std::string_view reason) {
        return R"({"sourceIndex":0,"kind":"synchronized","readOnly":true,"reason":")" +
               std::string(reason) + "\"}";
    };
    // Shared by two rows, since one message covers both causes: a NUL inside the text, and 65537
    // bytes, one more than allowed.
    const std::string too_long_text = "Lyrics text must be at most 65536 UTF-8 bytes with no NUL";
    // Encoding byte 1, language, then a descriptor with a byte order mark and a two-byte
    // terminator, then the text "A" with no mark. The literal is split after hex escapes because a
    // following letter such as "e" or "d" would be read as another hex digit. The s suffix keeps
    // the embedded NULs, which a plain C string conversion would cut off.
    const std::string utf16_text =
        "\x01"
        "eng"
        "\xFF\xFE"
        "d\0"
        "\0\0"
        "A\0"s;
    // Several rows sit right at a boundary. The body of max_lyrics_frame_body - 4 letters gains
    // five bytes for encoding, language and descriptor terminator, so it is one byte too long.
    // Encoding 2 is refused in version 3 and 4 in version 4. Content type 6 passes in version 3
    // and 7 does not; version 4 takes 8 but not 9. Cue times may repeat (16, 16) but not fall (9,
    // 8). "a" plus four NULs leaves three of the four timestamp bytes. Cue texts of 40000 and
    // 30000 bytes fail on their sum, 70000.
    const std::vector<Case> cases = {
        {4, "USLT", uslt("eng", "desc", "Hello\nworld"),
         R"({"kind":"plain","language":"eng","description":"desc","sourceIndex":0,"readOnly":false,"text":"Hello\nworld"})"},
        {4, "USLT", uslt("eNg", "", ""),
         R"({"kind":"plain","language":"eNg","description":"","sourceIndex":0,"readOnly":false,"text":""})"},
        // The text without a mark of its own borrows the descriptor's.
        {3, "USLT", utf16_text,
         R"({"kind":"plain","language":"eng","description":"d","sourceIndex":0,"readOnly":false,"text":"A"})"},
        {4, "USLT", uslt("eng", "", "x"),
         protected_uslt("Flagged lyrics are preserved without decoding"), 0x0040},
        {4, "USLT",
         "\x03"
         "en"s,
         protected_uslt("Truncated or over-limit lyrics frame")},
        {4, "USLT", uslt("eng", "", std::string(max_lyrics_frame_body - 4, 'a')),
         protected_uslt("Truncated or over-limit lyrics frame")},
        {3, "USLT",
         "\x02"
         "eng"
         "\0\0"s,
         protected_uslt("Lyrics encoding is not valid for this ID3 version")},
        {4, "USLT",
         "\x04"
         "eng"
         "\0"s,
         protected_uslt("Lyrics encoding is not valid for this ID3 version")},
        {4, "USLT", uslt("\xFF\xFE\x41", "", ""), protected_uslt("Invalid lyric language")},
        {4, "USLT", uslt("\0\0\0"s, "", ""),
         protected_uslt("Use a three-letter language code, or XXX for unknown")},
        {4, "USLT", uslt("en1", "", ""),
         protected_uslt("Use a three-letter language code, or XXX for unknown")},
        {4, "USLT",
         "\x03"
         "engabc"s,
         protected_uslt("Missing text terminator")},
        {4, "USLT",
         "\x01"
         "eng"
         "A\0\0\0"s,
         protected_uslt("UTF-16 ID3 text requires a BOM")},
        {4, "USLT", uslt("eng", std::string(1025, 'd'), ""),
         protected_uslt("Lyrics text must be at most 1024 UTF-8 bytes with no NUL")},
        {4, "USLT", uslt("eng", "", "\xC3"), protected_uslt("Invalid UTF-8 ID3 text")},
        {4, "USLT", uslt("eng", "", "a\0b"s), protected_uslt(too_long_text)},
        {4, "USLT", uslt("eng", "", std::string(65537, 'a')), protected_uslt(too_long_text)},
        {4, "SYLT", sylt("deu", 2, 1, "d", {{"one", 16}, {"two", 16}, {"", 40}}),
         R"({"kind":"synchronized","language":"deu","description":"d","sourceIndex":0,"readOnly":false,"timestampFormat":2,"contentType":1,"cues":[{"time":16,"text":"one"},{"time":16,"text":"two"},{"time":40,"text":""}]})"},
        {4, "SYLT", sylt("deu", 2, 8, "", {}),
         R"({"kind":"synchronized","language":"deu","description":"","sourceIndex":0,"readOnly":false,"timestampFormat":2,"contentType":8,"cues":[]})"},
        {3, "SYLT", sylt("eng", 1, 6, "", {{"a", 5}}, '\0'),
         R"({"kind":"synchronized","language":"eng","description":"","sourceIndex":0,"readOnly":true,"timestampFormat":1,"contentType":6,"cues":[{"time":5,"text":"a"}],"reason":"MPEG-frame timestamps require explicit time conversion"})"},
        {4, "SYLT",
         "\x03"
         "eng\x02"s,
         protected_sylt("Truncated or over-limit lyrics frame")},
        {4, "SYLT", sylt("eng", 3, 1, "", {}),
         protected_sylt("Unknown lyric timestamp format or content type")},
        {3, "SYLT", sylt("eng", 2, 7, "", {}, '\0'),
         protected_sylt("Unknown lyric timestamp format or content type")},
        {4, "SYLT", sylt("eng", 2, 9, "", {}),
         protected_sylt("Unknown lyric timestamp format or content type")},
        {4, "SYLT", sylt("eng", 2, 1, "", {{"a", 9}, {"b", 8}}),
         protected_sylt("Unsorted lyrics timestamps are preserved without editing")},
        {4, "SYLT", sylt("eng", 2, 1, "", {}) + "a\0\0\0\0"s,
         protected_sylt("Truncated lyrics timestamp")},
        {4, "SYLT", sylt("eng", 2, 1, "", {}) + "abc", protected_sylt("Missing text terminator")},
        {4, "SYLT", sylt("eng", 2, 1, "", {{"\xFF", 1}}), protected_sylt("Invalid UTF-8 ID3 text")},
        {4, "SYLT",
         sylt("eng", 2, 1, "", {{std::string(40000, 'a'), 1}, {std::string(30000, 'b'), 2}}),
         protected_sylt("Lyrics exceed 65536 text bytes")},
        {4, "SYLT",
         sylt("eng", 2, 1, "", std::vector<std::pair<std::string, std::uint32_t>>(4097, {"", 1})),
         protected_sylt("Lyrics exceed 4096 cues")},
    };
    for (const Case& c : cases) {
        // The version goes to both the tag and the frame, since the frame has to be laid out for
        // the version that the tag will be read as.
        const Id3v2Tag tag = tag_of(c.version, {frame(c.id, c.body, c.version, c.flags)});
        const JsonValue report = lyrics_records_report(tag);
        // The brackets make this a check of the whole array, so an extra record would fail too.
        // The start of the expected record is printed to tell which row failed.
        EXPECT_EQ(compact(report["records"]), "[" + c.expected + "]") << c.expected.substr(0, 100);
        EXPECT_TRUE(json_equal(report["recordCount"], json("1")));
    }
}

// Shows that sourceIndex counts the tag's frames of every type: the title frame takes 0, so the
// first lyrics record has 1. A duplicate needs the same kind, language and description. The plain
// "eng"/"d" record therefore doesn't clash with the synchronized ones, and "ENG" differs from
// "eng".
TEST(LyricsReport, PositionsDuplicatesAndLimit) {
    const Id3v2Tag tag = tag_of(4, {
                                       frame("TIT2", "\x03T"),
                                       frame("USLT", uslt("eng", "d", "one")),
                                       frame("SYLT", sylt("eng", 1, 1, "d", {})),
                                       frame("SYLT", sylt("eng", 2, 1, "d", {})),
                                       frame("USLT", uslt("ENG", "d", "two")),
                                   });
    // The record at index 2 has two grounds for being read-only, its timestamp format 1 and its
    // twin at index 3. The duplicate reason is the one reported. Both twins are protected, not
    // just the later one, and both still show their decoded members.
    EXPECT_EQ(
        compact(lyrics_records_report(tag)),
        R"({"records":[)"
        R"({"kind":"plain","language":"eng","description":"d","sourceIndex":1,"readOnly":false,"text":"one"},)"
        R"({"kind":"synchronized","language":"eng","description":"d","sourceIndex":2,"readOnly":true,"timestampFormat":1,"contentType":1,"cues":[],"reason":"Duplicate language/description records require explicit resolution"},)"
        R"({"kind":"synchronized","language":"eng","description":"d","sourceIndex":3,"readOnly":true,"timestampFormat":2,"contentType":1,"cues":[],"reason":"Duplicate language/description records require explicit resolution"},)"
        R"({"kind":"plain","language":"ENG","description":"d","sourceIndex":4,"readOnly":false,"text":"two"})"
        R"(],"writable":true,"limited":false,"recordCount":4})");

    // A tag without lyrics is writable, so a first record can be added to it.
    EXPECT_EQ(compact(lyrics_records_report(Id3v2Tag{})),
              R"({"records":[],"writable":true,"limited":false,"recordCount":0})");

    // One frame more than the 64 records a report lists. The descriptions differ so that no record
    // turns read-only as a duplicate.
    std::vector<std::string> many;
    for (int i = 0; i < 65; ++i) many.push_back(frame("USLT", uslt("eng", std::to_string(i), "")));
    const JsonValue limited = lyrics_records_report(tag_of(4, many));
    // The list stops at 64 records, with index 63 as the last, while recordCount still gives all
    // 65. A reader can thus tell that something was left out, and writable turns false.
    EXPECT_EQ(limited["records"].size(), 64u);
    EXPECT_EQ(
        compact(limited["records"][63]),
        R"({"kind":"plain","language":"eng","description":"63","sourceIndex":63,"readOnly":false,"text":""})");
    EXPECT_EQ(compact(limited).substr(compact(limited).find("],\"writable\"")),
              R"(],"writable":false,"limited":true,"recordCount":65})");
}

// The edit list that repeats the report's records.
JsonValue records_of(const Id3v2Tag& tag) {
    return lyrics_records_report(tag)["records"];
}

// Joins the dropped frame positions in the order they are stored, so "1;2;" checks both the
// members and their order in one comparison.
std::string drops(const LyricsEditResult& result) {
    std::string out;
    for (std::uint64_t p : result.drop) out += std::to_string(p) + ";";
    return out;
}

// Sending back what was reported must be a no-op, even for a tag over the record limit. Otherwise
// saving other changes to such a tag would fail or lose lyrics.
TEST(LyricsEdits, UnchangedListsChangeNothing) {
    EXPECT_TRUE(apply_lyrics_edits(Id3v2Tag{}, json("[]")).value().add.empty());
    std::vector<std::string> many;
    for (int i = 0; i < 65; ++i) many.push_back(frame("USLT", uslt("eng", std::to_string(i), "")));
    const Id3v2Tag limited = tag_of(4, many);
    JsonValue same = json(compact(records_of(limited)));  // read back: the number kinds hold
    // The list has 64 entries for 65 frames, yet it is accepted and the unlisted frame isn't
    // treated as removed.
    const auto result = apply_lyrics_edits(limited, same);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(result->drop.empty() && result->add.empty());
    // Any real change to an over-limit tag is refused. Leaving out one entry, which would delete a
    // record in a smaller tag, gives an error here.
    same.erase(same.size() - 1);
    EXPECT_EQ(apply_lyrics_edits(limited, same).error().message,
              "At most 64 lyrics records may be edited; original preserved");
}

// Runs the same edit against both versions. The source frames use encoding 0, but a rewritten
// frame doesn't keep it: version 4 output uses encoding 3 (UTF-8) and version 3 output uses
// encoding 1 (UTF-16 with a byte order mark).
TEST(LyricsEdits, WritesNewAndChangedFramesInTheTagVersion) {
    for (int version : {3, 4}) {
        const Id3v2Tag tag = tag_of(version, {frame("TIT2", "\x03T", version),
                                              frame("USLT",
                                                    "\x00"
                                                    "eng"
                                                    "d\0one"s,
                                                    version),
                                              frame("USLT",
                                                    "\x00"
                                                    "eng"
                                                    "e\0two"s,
                                                    version)});
        // Entry positions in this list are not frame positions: entry 0 carries sourceIndex 1 and
        // entry 1 carries sourceIndex 2, because the title frame comes first in the tag.
        JsonValue edits = records_of(tag);
        edits[0]["text"] = "\u00E9";
        edits.erase(1);  // the second record goes
        // Having no sourceIndex marks an entry as new. The two cues share time 5, which is
        // allowed, and must keep their order in the written frame.
        edits.push_back(json(
            R"({"kind":"synchronized","language":"fra","description":"","contentType":1,"timestampFormat":2,"readOnly":false,"cues":[{"time":5,"text":"a"},{"time":5,"text":"b"}]})"));
        const auto result = apply_lyrics_edits(tag, edits);
        ASSERT_TRUE(result) << result.error().message;
        // A changed record is replaced, not patched: frame 1 is dropped and comes back in the add
        // list. Frame 2 is dropped because no entry names it. The title frame at 0 is untouched.
        EXPECT_EQ(drops(*result), "1;2;");
        ASSERT_EQ(result->add.size(), 2u);
        EXPECT_EQ(result->add[0].id, "USLT");
        EXPECT_EQ(result->add[1].id, "SYLT");
        if (version == 4) {
            // The unchanged description is encoded anew along with the text. The new letter takes
            // two bytes in UTF-8, C3 A9.
            EXPECT_EQ(result->add[0].body,
                      "\x03"
                      "eng"
                      "d\0"
                      "\xC3\xA9"s);
            // After the language come timestamp format 2 and content type 1, then the empty
            // description's terminator. Each cue is its text, a terminator and a four-byte
            // big-endian time.
            EXPECT_EQ(result->add[1].body,
                      "\x03"
                      "fra\x02\x01"
                      "\0"
                      "a\0"s +
                          be32(5) + "b\0"s + be32(5));
        } else {
            // Description and text each start with their own byte order mark, and the terminator
            // between them is two bytes wide. The letter C3 A9 of the UTF-8 form becomes E9 00
            // here.
            EXPECT_EQ(result->add[0].body,
                      "\x01"
                      "eng"
                      "\xFF\xFE"
                      "d\0"
                      "\0\0"
                      "\xFF\xFE"
                      "\xE9\0"s);
            // Even an empty description gets a byte order mark before its terminator, and so does
            // each cue text. The times stay plain four-byte numbers, whatever the text encoding.
            EXPECT_EQ(result->add[1].body,
                      "\x01"
                      "fra\x02\x01"
                      "\xFF\xFE\0\0"
                      "\xFF\xFE"
                      "a\0\0\0"s +
                          be32(5) +
                          "\xFF\xFE"
                          "b\0\0\0"s +
                          be32(5));
        }
    }
}

// Read-only records limit what may change around them, but must not lock the whole tag.
TEST(LyricsEdits, KeepsProtectedRecordsAndTheirIdentities) {
    const Id3v2Tag tag =
        tag_of(4, {frame("USLT", uslt("eng", "d", "one")), frame("USLT", uslt("eng", "d", "two")),
                   frame("USLT", uslt("eng", "x", "three"))});
    const JsonValue records = records_of(tag);
    // Read-only duplicates sent back unchanged stay; the other record changes.
    JsonValue edits = records;
    edits[2]["text"] = "3";
    const auto kept = apply_lyrics_edits(tag, edits);
    ASSERT_TRUE(kept) << kept.error().message;
    // Only the edited frame is rewritten. The duplicates at 0 and 1 appear in neither list, so
    // their original bytes stay in the tag.
    EXPECT_EQ(drops(*kept), "2;");
    ASSERT_EQ(kept->add.size(), 1u);

    // Opaque records block additions and renames, not edits of another record.
    const Id3v2Tag opaque = tag_of(4, {frame("USLT", uslt("eng", "", "x"), 4, 0x0040),
                                       frame("USLT", uslt("eng", "d", "one"))});
    // The flagged frame at 0 has no readable language or description. Changing only the text at 1
    // keeps that record's identity, so it can't create a new clash with the unreadable one.
    JsonValue text_edit = records_of(opaque);
    text_edit[1]["text"] = "changed";
    const auto edited = apply_lyrics_edits(opaque, text_edit);
    ASSERT_TRUE(edited) << edited.error().message;
    EXPECT_EQ(drops(*edited), "1;");
}

// Most rows hold one fault and the message it must give; some entries have further gaps, which
// shows which check comes first. The tag offers one editable record at 0, a read-only one with
// timestamp format 1 at 1, and two read-only duplicates at 2 and 3.
TEST(LyricsEdits, RefusesWithTheFirstFault) {
    const Id3v2Tag tag = tag_of(
        4, {frame("USLT", uslt("eng", "d", "one")), frame("SYLT", sylt("eng", 1, 1, "s", {})),
            frame("USLT", uslt("eng", "x", "a")), frame("USLT", uslt("eng", "x", "b"))});
    const std::string plain =
        R"({"kind":"plain","language":"eng","description":"d","sourceIndex":0,"readOnly":false,"text":"one"})";
    const std::string mpeg =
        R"({"kind":"synchronized","language":"eng","description":"s","sourceIndex":1,"readOnly":true,"timestampFormat":1,"contentType":1,"cues":[],"reason":"MPEG-frame timestamps require explicit time conversion"})";
    const std::string dup2 =
        R"({"kind":"plain","language":"eng","description":"x","sourceIndex":2,"readOnly":true,"text":"a","reason":"Duplicate language/description records require explicit resolution"})";
    const std::string dup3 =
        R"({"kind":"plain","language":"eng","description":"x","sourceIndex":3,"readOnly":true,"text":"b","reason":"Duplicate language/description records require explicit resolution"})";
    // Confirms that the four handwritten records match the report exactly. If they drifted, the
    // protected ones would count as edited and nearly every row would fail with the wrong message.
    ASSERT_EQ(compact(records_of(tag)), "[" + plain + "," + mpeg + "," + dup2 + "," + dup3 + "]");
    // The three read-only records, which a list has to repeat unless the row is about leaving one
    // out or altering it.
    const std::string kept = mpeg + "," + dup2 + "," + dup3;
    const auto list = [&](std::string_view entries) { return "[" + std::string(entries) + "]"; };
    // Puts the entry before the protected records. Passing "plain" followed by a new entry leaves
    // the tag's own records unchanged, so the new entry alone can cause the fault.
    const auto with = [&](std::string_view entry) { return list(std::string(entry) + "," + kept); };
    // Starts a new synchronized record under description "n", which the tag doesn't use, so the
    // duplicate check can't hide the fault being tested.
    const auto sync = [](std::string_view members) {
        return R"({"kind":"synchronized","language":"eng","description":"n",)" +
               std::string(members) + "}";
    };
    // A valid format and content type, needed to get past those checks to the ones on cues.
    const std::string cue_ok = R"("timestampFormat":2,"contentType":1)";
    const std::string duplicate = "Duplicate lyric language/description";
    struct Case {
        std::string edits;
        std::string expected;
    };
    // Source indexes come first: -1 is out of range, 0.0 is refused for being a fraction type
    // although it equals 0, and 9 names no frame in a tag of four. The entry with just a kind and
    // index 1 is reported as a protected edit, not as lacking a language, so protection is checked
    // before content. For new entries, readOnly false is tolerated while true is refused. The time
    // 4294967296 is one above the largest 32-bit value. The last row is a valid addition, which
    // guards against refusing everything.
    const std::vector<Case> cases = {
        {"{}", "__lyrics must be an array"},
        {with(R"({"kind":"plain","language":"eng","description":"d","sourceIndex":-1,"text":"z"})"),
         "Invalid lyric source index"},
        {with(
             R"({"kind":"plain","language":"eng","description":"d","sourceIndex":0.0,"text":"z"})"),
         "Invalid lyric source index"},
        {list(plain + "," + plain + "," + kept), "Repeated lyric source index"},
        {with(R"({"kind":"plain","language":"eng","description":"d","sourceIndex":9,"text":"z"})"),
         "Unknown lyric source index"},
        {list(plain + "," + dup2 + "," + dup3 + R"(,{"kind":"synchronized","sourceIndex":1})"),
         "Protected lyric record cannot be edited"},
        {list(plain + "," + mpeg + "," + dup2), "Protected lyric record cannot be removed"},
        {with(plain + R"(,"x")"), "Lyrics records must be objects"},
        {with(plain + R"(,{"language":"eng"})"), "Lyrics kind must be a string"},
        {with(plain + R"(,{"kind":"karaoke"})"), "Unknown lyrics kind"},
        {with(plain +
              R"(,{"kind":"plain","language":"eng","description":"n","text":"t","readOnly":true})"),
         "Unknown or protected lyrics record properties"},
        {with(plain +
              R"(,{"kind":"plain","language":"eng","description":"n","text":"t","reason":"r"})"),
         "Unknown or protected lyrics record properties"},
        {with(plain +
              R"(,{"kind":"plain","language":"eng","description":"n","text":"t","cues":[]})"),
         "Unknown or protected lyrics record properties"},
        {with(plain + R"(,{"kind":"plain","language":7,"description":"n","text":"t"})"),
         "Lyrics language must be a string"},
        {with(plain + R"(,{"kind":"plain","language":"en","description":"n","text":"t"})"),
         "Use a three-letter language code, or XXX for unknown"},
        {with(plain + R"(,{"kind":"plain","language":"eng","text":"t"})"),
         "Lyrics description must be a string"},
        {with(plain + R"(,{"kind":"plain","language":"eng","description":")" +
              std::string(1025, 'n') + R"(","text":"t"})"),
         "Lyrics text must be at most 1024 UTF-8 bytes with no NUL"},
        {with(plain + R"(,{"kind":"plain","language":"eng","description":"n"})"),
         "Lyrics text must be a string"},
        {with(plain + R"(,{"kind":"plain","language":"eng","description":"n","text":"a\u0000"})"),
         "Lyrics text must be at most 65536 UTF-8 bytes with no NUL"},
        {with(plain + "," + sync(R"("timestampFormat":1,"contentType":1,"cues":[])")),
         "New or edited lyrics require millisecond timestamps"},
        {with(plain + "," + sync(R"("contentType":1,"cues":[])")),
         "New or edited lyrics require millisecond timestamps"},
        {with(plain + "," + sync(R"("timestampFormat":2,"contentType":9,"cues":[])")),
         "Invalid lyrics content type"},
        {with(plain + "," + sync(R"("timestampFormat":2,"cues":[])")),
         "Invalid lyrics content type"},
        {with(plain + "," + sync(cue_ok)), "Lyrics cues must be an array"},
        {with(plain + "," + sync(cue_ok + R"(,"cues":[{"time":1}])")),
         "Each cue requires only time and text"},
        {with(plain + "," + sync(cue_ok + R"(,"cues":[{"time":1,"text":"a","x":0}])")),
         "Each cue requires only time and text"},
        {with(plain + "," + sync(cue_ok + R"(,"cues":[{"time":4294967296,"text":"a"}])")),
         "Lyrics time must be a 32-bit unsigned integer"},
        {with(plain + "," + sync(cue_ok + R"(,"cues":[{"time":-1,"text":"a"}])")),
         "Lyrics time must be a 32-bit unsigned integer"},
        {with(plain + "," +
              sync(cue_ok + R"(,"cues":[{"time":2,"text":"a"},{"time":1,"text":"b"}])")),
         "Lyrics cues must be chronological"},
        {with(plain + "," + sync(cue_ok + R"(,"cues":[{"time":2,"text":3}])")),
         "Lyrics text must be a string"},
        {with(plain + "," +
              sync(cue_ok + R"(,"cues":[{"time":1,"text":")" + std::string(40000, 'a') +
                   R"("},{"time":2,"text":")" + std::string(30000, 'a') + R"("}])")),
         "Lyrics exceed 65536 text bytes"},
        {with(
             plain +
             R"(,{"kind":"plain","language":"eng","description":"n","text":"1"},{"kind":"plain","language":"eng","description":"n","text":"2"})"),
         duplicate},
        // A new record beside unchanged read-only duplicates of its identity,
        // whichever comes first.
        {list(plain + "," + mpeg + "," + dup2 + "," + dup3 +
              R"(,{"kind":"plain","language":"eng","description":"x","text":"c"})"),
         duplicate},
        {list(plain + "," + mpeg +
              R"(,{"kind":"plain","language":"eng","description":"x","text":"c"},)" + dup2 + "," +
              dup3),
         duplicate},
        // A new record beside the one it repeats, changed.
        {list(
             R"({"kind":"plain","language":"eng","description":"d","sourceIndex":0,"readOnly":false,"text":"two"},{"kind":"plain","language":"eng","description":"d","text":"three"},)" +
             kept),
         duplicate},
        {with(
             plain +
             R"(,{"kind":"plain","language":"XXX","description":"n","text":"t","readOnly":false})"),
         ""},
    };
    for (const Case& c : cases) {
        const auto result = apply_lyrics_edits(tag, json(c.edits));
        // An accepted list is compared as if its message were blank, so one table can hold both
        // refusals and the valid row.
        EXPECT_EQ(result ? "" : result.error().message, c.expected) << c.edits.substr(0, 200);
    }
    // These entries also lack a language, yet the count is what gets reported: the limit of 64 is
    // applied before entries are examined one by one.
    JsonValue too_many = JsonValue::array();
    for (int i = 0; i < 65; ++i) too_many.push_back(json(R"({"kind":"plain"})"));
    EXPECT_EQ(apply_lyrics_edits(tag, too_many).error().message,
              "At most 64 lyrics records may be edited; original preserved");
    // Built in a loop with blank texts and equal times, so neither the text-size limit nor the
    // time order can fail before the cue count of 4097 does.
    JsonValue many_cues = json(sync(cue_ok + R"(,"cues":[])"));
    for (int i = 0; i < 4097; ++i) many_cues["cues"].push_back(json(R"({"time":1,"text":""})"));
    JsonValue edits = json(with(plain));
    edits.push_back(many_cues);
    EXPECT_EQ(apply_lyrics_edits(tag, edits).error().message,
              "At most 4096 lyrics cues are supported");

    const Id3v2Tag opaque = tag_of(4, {frame("USLT", uslt("eng", "", "x"), 4, 0x0040),
                                       frame("USLT", uslt("eng", "d", "one"))});
    // The opaque record is taken from the report and returned as it is in both lists below.
    // Otherwise the edit would be refused for touching a protected record instead.
    const std::string flagged = compact(records_of(opaque)[0]);
    const std::string second = compact(records_of(opaque)[1]);
    const std::string opaque_message =
        "Opaque lyric records prevent adding or renaming records; their identities cannot be "
        "verified";
    // The first list adds a record and the second renames the one at index 1 from "d" to
    // "renamed". Both introduce an identity that might already belong to the unreadable frame, so
    // both get the same refusal.
    for (
        const std::string& entries :
        {flagged + "," + second +
             R"(,{"kind":"plain","language":"eng","description":"new","text":""})",
         flagged +
             R"(,{"kind":"plain","language":"eng","description":"renamed","sourceIndex":1,"text":"one"})"}) {
        EXPECT_EQ(apply_lyrics_edits(opaque, json(list(entries))).error().message, opaque_message)
            << entries;
    }
}

// Calls the shared validators directly, at their boundaries.
TEST(LyricsChecks, TextLimitLanguageAndMembers) {
    // The limit is inclusive: 1024 bytes pass and 1025 fail.
    EXPECT_TRUE(check_lyrics_text_limit(std::string(1024, 'a'), 1024));
    EXPECT_EQ(check_lyrics_text_limit(std::string(1025, 'a'), 1024).error().message,
              "Lyrics text must be at most 1024 UTF-8 bytes with no NUL");
    // Two bytes are well under the limit of 10, so the NUL alone causes the refusal.
    EXPECT_FALSE(check_lyrics_text_limit("a\0"s, 10));
    // Upper, lower and mixed case are all accepted, and nothing is normalized, in line with the
    // report keeping "eNg" as written.
    for (const char* code : {"eng", "XXX", "dEu"}) EXPECT_TRUE(check_language_code(code)) << code;
    // The last code is three bytes long but only two characters, so a check of the byte length
    // alone would wrongly let it through.
    for (const char* code : {"", "en", "engl", "en1", "\xC3\xA9n"})
        EXPECT_FALSE(check_language_code(code)) << code;
    EXPECT_EQ(read_lyrics_identity(json(R"({"kind":"plain","language":"eng","description":""})")),
              (LyricsIdentity{"plain", "eng", ""}));
    // A missing member gives no identity instead of an error, so the caller learns that the record
    // can't be compared but not which member is absent.
    EXPECT_EQ(read_lyrics_identity(json(R"({"kind":"plain","language":"eng"})")), std::nullopt);
    // The member's name is built into the message, which is how one function serves kind,
    // language, description and text.
    EXPECT_EQ(lyrics_string_member(json(R"({"kind":1})"), "kind").error().message,
              "Lyrics kind must be a string");
}

}  // namespace
}  // namespace kelu::id3

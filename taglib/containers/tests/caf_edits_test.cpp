// The CAF editor over an in-memory host: every refusal with its text and no
// write, requests that change nothing, the entries each edit leaves, the
// chunk it writes, and every stream failure along the way.
#include "caf_edits.hpp"

#include <gtest/gtest.h>

#include "caf_layout.hpp"
#include "caf_report.hpp"
#include "caf_test_files.hpp"

namespace kelu::containers {
namespace {

using namespace test;
using namespace std::string_literals;
using kelu::test::MemoryStream;
using media_io::CallerStreamOp;

// The length is given because the text starts with zero bytes: without it the string would be
// empty. These bytes follow the counted entries of the information chunk, and an edit has to carry
// them over unchanged.
const std::string trailing("\0\0tail", 6);

// Each entry stands for a case: a plain title, two artists in one comma-separated value, the year
// under its alias key "date", an empty album, a custom entry, and a custom list whose middle value
// is empty and which therefore cannot be edited as a list of values.
const Entries base_entries = {
    {"title", "Song"}, {"artist", "Ann,Bob"}, {"date", "1999"},
    {"album", ""},     {"MOOD", "calm"},      {"GAP", "a,,b"},
};

// The audio data comes last, behind the information chunk, so an edit that changes the size of
// that chunk has to move the audio.
std::string base_file() {
    return caf_file(desc() + info(base_entries, trailing) + data());
}
// The flags go into the file as a whole, and a value of 1 makes the source read only. The extra
// chunks stand between the information and the audio data.
std::string file_with(const Entries& entries, std::uint16_t flags = 0, std::string_view more = {}) {
    return caf_file(desc() + info(entries) + std::string(more) + data(), flags);
}

// Has no check of its own for malformed text; it is meant for the literals of these tests.
JsonValue json(std::string_view text) {
    return read_json(text).value();
}

// The count is in pieces, not bytes: 4,097 times "é" is 4,097 characters but 8,194 bytes. This
// lets a row exceed the character limit while it stays far below the byte limit.
std::string repeat(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// Reads the bytes the host holds now, so the result shows what was really stored and not what the
// editor answered. If they do not parse, the test fails and goes on with an empty layout.
CafLayout reparse(MemoryStream& host) {
    auto layout = parse_caf(host.stream(false));
    EXPECT_TRUE(layout) << layout.error().message;
    return layout ? std::move(*layout) : CafLayout{};
}

// Keeps order and duplicates, so comparing with the result checks the position of each entry too.
std::vector<CafInfoEntry> entries_of(const Entries& entries) {
    std::vector<CafInfoEntry> list;
    for (const auto& [key, value] : entries) list.push_back({key, value});
    return list;
}

// A change of length counts as a write, because it alters the file even where no byte is written.
bool wrote(const MemoryStream& host) {
    return host.count(CallerStreamOp::Write) > 0 || host.count(CallerStreamOp::SetLength) > 0;
}

// The edits are a value rather than text, since some rows generate theirs. The last member is the
// exact message the answer must carry.
struct RefusalRow {
    std::string name;
    std::string file;
    JsonValue edits;
    std::string expected;
};

// Gives exactly count entries, one of which has a lower-case name that the name rule refuses. With
// 128 entries that refusal shows that the count was accepted; with 129 the count is refused first.
JsonValue many_custom(std::size_t count) {
    JsonValue custom = JsonValue::object();
    custom["lower"] = json(R"(["x"])");
    for (std::size_t i = 1; i < count; ++i) custom["NAME" + std::to_string(i)] = json(R"(["x"])");
    return JsonValue{{"__custom", custom}};
}

TEST(CafEdits, EveryRefusalGivesItsTextAndWritesNothing) {
    // The other files each bring one obstacle: a MIDI chunk, two aliases of one field with
    // different values, a flag in the file header, and bytes that are not UTF-8 in a field and in
    // a custom entry.
    const std::string base = base_file();
    const std::string midi = file_with({{"key signature", "C"}}, 0, chunk("midi", "MThd"));
    const std::string conflict = file_with({{"year", "1"}, {"date", "2"}});
    const std::string flagged = file_with({{"title", "Song"}, {"MOOD", "calm"}}, 1);
    const std::string not_utf8 = file_with({{"artist", "\xff"}, {"BAD", "\xfe"}});
    const std::string protected_name =
        "CAF custom names need an uppercase character; reserved/private/date names are protected";
    const std::string value_rule = "Each value must contain 1–4096 characters and no NUL";
    const std::string commas =
        "CAF list values cannot contain commas; commas separate native values";
    // Where several rules apply, the expected text also fixes which one answers. A comment of
    // 65,537 bytes breaks the byte limit, while 4,097 two-byte characters pass it and break the
    // character limit. The unknown member after a valid title shows that one bad member refuses
    // the whole request.
    const std::vector<RefusalRow> rows = {
        {"not an object", base, json("[1]"), "Edits must be an object"},
        {"a fields wrapper", base, json(R"({"fields": {}})"), "Unknown CAF edit field"},
        {"an unknown member after a good one", base, json(R"({"title": "A", "Title": "B"})"),
         "Unknown CAF edit field"},
        {"artwork", base, json(R"({"__artwork": [{}]})"),
         "CAF has no standard embedded-picture field"},
        {"artwork that is no list", base, json(R"({"__artwork": {}})"),
         "CAF has no standard embedded-picture field"},
        {"values that are no object", base, json(R"({"__values": []})"),
         "__values must be an object"},
        {"custom that is null", base, json(R"({"__custom": null})"), "__custom must be an object"},
        {"a value list for year", base, json(R"({"__values": {"year": ["1"]}})"),
         "Unknown CAF multiple-value field"},
        {"a field that is no text", base, json(R"({"title": 1})"), "CAF fields must be strings"},
        {"a field with a NUL", base, json(R"({"title": "a\u0000b"})"), "Invalid CAF field"},
        {"a field over 65,536 bytes", base, JsonValue{{"comment", repeat("x", 65537)}},
         "Invalid CAF field"},
        {"a field over 4,096 characters", base, JsonValue{{"comment", repeat("é", 4097)}},
         value_rule},
        {"a comma in a multi-value text", base, json(R"({"title": "A,B"})"), commas},
        {"a comma in a value list", base, json(R"({"__values": {"artist": ["A,B"]}})"), commas},
        {"an empty value in a list", base, json(R"({"__values": {"artist": [""]}})"), value_rule},
        {"a list that is no list", base, json(R"({"__values": {"artist": "A"}})"),
         "Values must be an array"},
        {"key beside MIDI", midi, json(R"({"key": "D"})"), "MIDI overrides CAF key/tempo text"},
        {"tempo beside MIDI", midi, json(R"({"bpm": "120"})"), "MIDI overrides CAF key/tempo text"},
        {"conflicting aliases", conflict, json(R"({"year": "3"})"),
         "Conflicting CAF aliases are read only"},
        {"a field of a read-only source", flagged, json(R"({"title": "New"})"),
         "CAF source is read only"},
        {"a custom entry of a read-only source", flagged, json(R"({"__custom": {"MOOD": []}})"),
         "CAF source is read only"},
        {"a field that is not UTF-8", not_utf8, json(R"({"artist": "A"})"),
         "Invalid CAF UTF-8 retained read only"},
        {"a custom entry that is not UTF-8", not_utf8, json(R"({"__custom": {"BAD": ["x"]}})"),
         "Invalid CAF UTF-8 retained read only"},
        {"a stored list that is no value list", base, json(R"({"__custom": {"GAP": ["x"]}})"),
         value_rule},
        {"a lower-case custom name", base, json(R"({"__custom": {"mood": ["x"]}})"),
         protected_name},
        {"a private custom name", base, json(R"({"__custom": {".MOOD": ["x"]}})"), protected_name},
        {"a date custom name", base, json(R"({"__custom": {"Release date": ["x"]}})"),
         protected_name},
        {"a reserved custom name", base, json(R"({"__custom": {"ISRC": ["x"]}})"), protected_name},
        {"a custom name with spaces", base, json(R"({"__custom": {"MOOD ": ["x"]}})"),
         "Custom names must contain 1–128 characters without surrounding spaces or control "
         "characters"},
        {"a custom list that is no list", base, json(R"({"__custom": {"MOOD": "x"}})"),
         "Values must be an array"},
        {"a comma in a custom list", base, json(R"({"__custom": {"LABEL": ["a,b"]}})"), commas},
        {"129 custom edits", base, many_custom(129), "At most 128 CAF custom edits"},
        {"128 custom edits", base, many_custom(128), protected_name},
    };
    for (const RefusalRow& row : rows) {
        // Each row gets a fresh host, so the count of writes belongs to this request alone.
        MemoryStream host = host_of(row.file);
        EXPECT_EQ(outcome(run_adapter(host, row.edits)), row.expected) << row.name;
        EXPECT_FALSE(wrote(host)) << row.name;
    }
}

TEST(CafEdits, RequestsThatChangeNothingWriteNothing) {
    // A field equal to its reported text is no edit: "Ann" is what the report shows for "Ann,Bob",
    // and sending it back must not drop Bob. Clearing a field or custom entry that is absent
    // changes nothing either. In the last row the list for title wins, so the plain member is not
    // looked at; the number 5 would otherwise be refused.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"empty", "{}"},
        {"the report's texts",
         R"({"title": "Song", "artist": "Ann", "year": "1999", "genre": ""})"},
        {"the stored list", R"({"__values": {"artist": ["Ann", "Bob"]}})"},
        {"a list for an absent field", R"({"__values": {"genre": []}})"},
        {"the stored custom list", R"({"__custom": {"MOOD": ["calm"]}})"},
        {"removing an absent custom entry", R"({"__custom": {"NEW": []}})"},
        {"no pictures", R"({"__artwork": []})"},
        {"a list beats a plain member", R"({"__values": {"title": ["Song"]}, "title": 5})"},
    };
    for (const auto& [name, edits] : rows) {
        MemoryStream host = host_of(base_file());
        const JsonValue answer = run_adapter(host, json(edits));
        EXPECT_EQ(outcome(answer), "ok") << name;
        EXPECT_FALSE(wrote(host)) << name;
        // The answer is a full report even when nothing was written, equal to one made from the
        // stored bytes.
        EXPECT_EQ(answer, caf_report(reparse(host))) << name;
    }
    // A stored text the editor would refuse is still sent back unchanged.
    const std::string long_comment = repeat("é", 5000);
    // The text has 5,000 characters, above the 4,096 a new value may have. It passes because it
    // equals the stored one.
    MemoryStream long_host = host_of(file_with({{"comments", long_comment}}));
    EXPECT_EQ(outcome(run_adapter(long_host, JsonValue{{"comment", long_comment}})), "ok");
    EXPECT_FALSE(wrote(long_host));

    // A repeated key makes the source read only, even though both titles are the same.
    const std::string read_only =
        file_with({{"title", "Song"}, {"title", "Song"}, {"MOOD", "calm"}});
    // A read-only source refuses changes, not requests: an empty one and one that repeats the
    // stored values both succeed.
    for (const std::string edits : {"{}", R"({"title": "Song", "__custom": {"MOOD": ["calm"]}})"}) {
        MemoryStream host = host_of(read_only);
        const JsonValue answer = run_adapter(host, json(edits));
        EXPECT_EQ(outcome(answer), "ok") << edits;
        EXPECT_TRUE(answer["sourceReadOnly"].get<bool>());
        EXPECT_FALSE(wrote(host)) << edits;
    }
}

// The expected entries are the whole list after the edit, so a row also fails if an entry it does
// not mention is lost or moved.
struct ChangeRow {
    std::string name;
    std::string edits;
    Entries expected;
};

TEST(CafEdits, EachEditLeavesTheEntriesItMeans) {
    // The helpers below take positions in this list: 0 title, 1 artist, 2 date, 3 album, 4 MOOD, 5
    // GAP. Each works on a copy, so the rows do not affect one another.
    const Entries after_base = {
        {"title", "Song"}, {"artist", "Ann,Bob"}, {"date", "1999"},
        {"album", ""},     {"MOOD", "calm"},      {"GAP", "a,,b"},
    };
    const auto with = [&](std::size_t index, std::string value) {
        Entries entries = after_base;
        entries[index].second = std::move(value);
        return entries;
    };
    const auto without = [&](std::size_t index) {
        Entries entries = after_base;
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
        return entries;
    };
    // A new entry belongs at the end, behind the existing ones.
    const auto plus = [&](std::string key, std::string value) {
        Entries entries = after_base;
        entries.emplace_back(std::move(key), std::move(value));
        return entries;
    };
    // An entry that exists keeps its place and its key, so the year stays under "date". A new
    // artist text replaces the whole stored list, unlike the unchanged "Ann" above. An empty list
    // removes the entry even if its value was already empty. The comment may contain a comma
    // because it holds a single value, while a comma in a title would be refused.
    const std::vector<ChangeRow> rows = {
        {"a new title in place", R"({"title": "A much longer title"})",
         with(0, "A much longer title")},
        {"the alias key kept", R"({"year": "2000"})", with(2, "2000")},
        {"a title removed", R"({"title": ""})", without(0)},
        {"one artist for two", R"({"artist": "Cy"})", with(1, "Cy")},
        {"a value list", R"({"__values": {"artist": ["X", "Y", "Z"]}})", with(1, "X,Y,Z")},
        {"an empty list removes", R"({"__values": {"artist": []}})", without(1)},
        {"an empty list removes an empty value", R"({"__values": {"album": []}})", without(3)},
        {"a new field at the end under its primary key", R"({"comment": "a, b"})",
         plus("comments", "a, b")},
        {"a new custom entry", R"({"__custom": {"LABEL": ["A", "B"]}})", plus("LABEL", "A,B")},
        {"a custom entry removed", R"({"__custom": {"MOOD": []}})", without(4)},
        {"a custom entry replaced", R"({"__custom": {"MOOD": ["warm", "dark"]}})",
         with(4, "warm,dark")},
    };
    for (const ChangeRow& row : rows) {
        MemoryStream host = host_of(base_file());
        // Taken before the edit and measured from the end, because the audio data moves when the
        // information chunk grows or shrinks.
        const std::string audio = host.data.substr(host.data.size() - 12);
        const JsonValue answer = run_adapter(host, json(row.edits));
        ASSERT_EQ(outcome(answer), "ok") << row.name;
        const CafLayout layout = reparse(host);
        EXPECT_EQ(layout.info_entries, entries_of(row.expected)) << row.name;
        // The bytes behind the last entry must survive even when entries are added or removed in
        // front of them.
        EXPECT_EQ(layout.info_trailing, trailing) << row.name;
        EXPECT_EQ(host.data.substr(host.data.size() - 12), audio) << row.name;
        EXPECT_EQ(answer, caf_report(layout)) << row.name;
    }
}

TEST(CafEdits, WritesTheChunkItsLayoutDescribes) {
    const std::vector<CafInfoEntry> entries = {{"title", "A"}, {"MOOD", ""}};
    const std::string chunk_bytes = encode_caf_info_chunk(entries, "xy").value();
    // The chunk size leaves out the 12 bytes of type and size. It counts 4 for the number of
    // entries, 6 + 2 for the title and its value, 5 + 1 for MOOD and its empty value, and 2
    // trailing bytes: 20.
    EXPECT_EQ(chunk_bytes, "info"s + be64(20) + be32(2) + "title\0A\0MOOD\0\0xy"s);

    const std::string limit = "CAF Information exceeds 16 MiB";
    // Leaves room for the entry count and ten bytes. "title" and "A,B" with their terminators take
    // 6 + 4 = 10 and just fit; one letter more is refused.
    const std::string fill(caf_max_info_payload_bytes - 4 - 10, 'f');
    EXPECT_TRUE(encode_caf_info_chunk({{{"title", "A,B"}}}, fill));
    EXPECT_EQ(encode_caf_info_chunk({{{"title", "A,BC"}}}, fill).error().message, limit);
    // The entries are tiny, so the count is exceeded long before the size.
    std::vector<CafInfoEntry> many(65537, CafInfoEntry{"K", "v"});
    EXPECT_EQ(encode_caf_info_chunk(many, "").error().message,
              "CAF Information count exceeds bounds");
}

TEST(CafEdits, AFileWithoutInformationGetsOneInFrontOfTheAudioData) {
    // The free chunk in front and the packet table behind the audio data show that neither is used
    // up or changed by the insertion.
    const std::string original = caf_file(desc() + chunk("free", "ab") + data() + pakt());
    MemoryStream host = host_of(original);
    const JsonValue answer = run_adapter(host, json(R"({"title": "New"})"));
    ASSERT_EQ(outcome(answer), "ok");
    EXPECT_EQ(answer["fields"]["title"], "New");
    const std::string chunk_bytes = info({{"title", "New"}});
    // The audio data starts behind the 8-byte file header, the description chunk of 12 + 32 bytes
    // and the free chunk of 12 + 2.
    const std::size_t data_offset = 8 + 44 + 14;
    EXPECT_EQ(host.data,
              original.substr(0, data_offset) + chunk_bytes + original.substr(data_offset));
}

TEST(CafEdits, TheBoundsOfTheNewChunk) {
    // Entries at the count limit: one more is refused before anything is written.
    Entries full;
    // The keys have to differ, since a repeated key would make the source read only and hide the
    // refusal tested here.
    for (int i = 0; i < 65536; ++i) full.emplace_back("K" + std::to_string(i), "v");
    MemoryStream at_count = host_of(file_with(full));
    // There is no title yet, so this edit would add entry 65,537.
    EXPECT_EQ(outcome(run_adapter(at_count, json(R"({"title": "x"})"))),
              "CAF Information count exceeds bounds");
    EXPECT_FALSE(wrote(at_count));

    // Trailing bytes that leave room for one entry of ten bytes (the
    // encoder's own test shows that ten fit); eleven are refused unwritten.
    const std::size_t fill = caf_max_info_payload_bytes - 4 - 10;
    // The chunk is written by hand with a count of 0, so all its fill is trailing bytes that the
    // editor must keep.
    std::string big = caf_file(desc()) + "info" + be64(4 + fill) + be32(0);
    big.append(fill, 'f');
    big += data();
    MemoryStream over = host_of(std::move(big));
    // "title" and "ABCD" with their terminators take 6 + 5 = 11 bytes, one more than there is room
    // for.
    EXPECT_EQ(outcome(run_adapter(over, json(R"({"title": "ABCD"})"))),
              "CAF Information exceeds 16 MiB");
    EXPECT_FALSE(wrote(over));
}

TEST(CafEdits, AStreamFailureAtAnyCallIsTheAnswer) {
    // A rewrite that grows the information chunk, and an insertion in front
    // of the audio data.
    const std::vector<std::pair<std::string, JsonValue>> rows = {
        {base_file(), json(R"({"title": "A much longer title", "__custom": {"MOOD": []}})")},
        {caf_file(desc() + data() + pakt()), json(R"({"__custom": {"LABEL": ["Kelu"]}})")},
    };
    for (const auto& [file, edits] : rows) {
        // A run without failures comes first: it shows that the edit works and how many stream
        // calls it makes.
        MemoryStream clean = host_of(file);
        ASSERT_EQ(outcome(run_adapter(clean, edits)), "ok");
        const std::size_t calls = clean.calls.size();
        // Guards the loop below: with only a few calls it would pass while testing next to
        // nothing.
        ASSERT_GT(calls, 20u);
        // Calls are counted from 1 and the last one is included, so a failure at the very end must
        // be reported too.
        for (std::size_t k = 1; k <= calls; ++k) {
            // A failed run may leave its host partly written, so each one starts again from the
            // original file.
            MemoryStream host = host_of(file);
            host.fail_call = k;
            EXPECT_EQ(outcome(run_adapter(host, edits)),
                      "Caller stream operation failed or was cancelled")
                << "call " << k << " of " << edits;
        }
    }
}

TEST(CafEdits, AReadBackThatDiffersIsRefused) {
    // Here the written bytes themselves do not read back as sent, and the check of the span
    // catches it before the file is parsed again.
    MemoryStream lying = host_of(base_file());
    lying.lying_writes = true;
    EXPECT_EQ(outcome(run_adapter(lying, json(R"({"title": "Other"})"))),
              "Exact staged span readback failed");

    // A host whose bytes change after the span was read back: the second
    // parse sees another value.
    MemoryStream changing = host_of(base_file());
    // Changes wait for the flush: an earlier one would be caught by the check of the span, not by
    // the second parse.
    bool flushed = false;
    changing.intercept = [&](std::uint64_t,
                             const kelu::test::StreamCall& call) -> std::optional<std::int64_t> {
        if (call.op == static_cast<std::int32_t>(CallerStreamOp::Flush)) flushed = true;
        if (flushed && call.op == static_cast<std::int32_t>(CallerStreamOp::Length)) {
            // The change happens once: after it the text reads "Xther" and is no longer found. The
            // length stays the same and the file still parses, so only a comparison of the values
            // can notice it.
            const std::size_t at = changing.data.find("Other");
            if (at != std::string::npos) changing.data[at] = 'X';
        }
        return std::nullopt;
    };
    EXPECT_EQ(outcome(run_adapter(changing, json(R"({"title": "Other"})"))),
              "Complete CAF metadata readback failed");
}

TEST(CafEdits, ListValuesAndEntries) {
    // An empty list becomes an empty value, which set_caf_info_entry below takes as a removal.
    EXPECT_EQ(check_caf_list_value(std::vector<std::string>{}).value(), "");
    // Values are joined by a bare comma; the spaces in the result are those of " b " itself.
    EXPECT_EQ(check_caf_list_value(std::vector<std::string>{"a", " b "}).value(), "a, b ");
    // "A" occurs twice, and a key that is not UTF-8 stands between other entries and must be left
    // alone.
    std::vector<CafInfoEntry> entries = {{"A", "1"}, {"\xff", "2"}, {"B", "3"}, {"A", "4"}};
    // Setting a value changes the first match only; the later "A" keeps its 4.
    set_caf_info_entry(entries, "A", "5");
    EXPECT_EQ(entries,
              (std::vector<CafInfoEntry>{{"A", "5"}, {"\xff", "2"}, {"B", "3"}, {"A", "4"}}));
    // Removing takes out both entries named "A", so no older value comes to light.
    set_caf_info_entry(entries, "A", "");
    EXPECT_EQ(entries, (std::vector<CafInfoEntry>{{"\xff", "2"}, {"B", "3"}}));
    // A key that is not there yet is added at the end.
    set_caf_info_entry(entries, "C", "6");
    EXPECT_EQ(entries.back(), (CafInfoEntry{"C", "6"}));
}

}  // namespace
}  // namespace kelu::containers

// ID3v1 plans: every plan error, every reason a field can give, and the
// exact reports of each action.
#include "kelu/tagtool/id3v1_plan.hpp"

#include "kelu/tagtool/id3v1_review.hpp"
#include "tail_builder.hpp"

namespace kelu::tagtool {
namespace {

using namespace test;

// A full tail of 128 bytes with genre code 17, Rock; album and comment are not set. Because its
// title, year and track are not blank, a test can tell when an old value wrongly survives a sync.
const std::string sample_tail =
    tail(17, {{title_at, "Song"}, {artist_at, "Band"}, {year_at, "1999"}, {track_at, byte(3)}});

// A sync plan with all seven fields empty, patched (a null member removes one).
JsonValue sync_plan(std::string_view patch = "{}") {
    JsonValue plan = json(R"({"action":"sync","fields":{"title":"","artist":"","album":"",)"
                          R"("year":"","track":"","genre":"","comment":""}})");
    // A merge patch works member by member through nested objects, so {"fields":{"title":5}}
    // changes the title and leaves the other six fields blank. Lists and plain values are replaced
    // whole. As null deletes a member, a plan that must contain a null is written out with json()
    // instead.
    plan.merge_patch(json(patch));
    return plan;
}

// Gives "ok" for a plan that is accepted, so a row that expects an error fails with a readable
// mismatch and error() is not called on a success.
std::string outcome_error(std::string_view bytes, const JsonValue& plan) {
    const auto outcome = apply_id3v1_plan(bytes, plan);
    return outcome ? "ok" : outcome.error().message;
}

// These are errors in the plan itself, for which apply_id3v1_plan returns no report. A well-formed
// plan whose values do not fit is a success with issues, which the later tests cover.
TEST(Id3v1Plan, EachPlanErrorHasItsText) {
    const std::string big(65537, 'x');
    std::string texts_65 = "[";
    // Only the first element goes without a comma. The result is a list of 65 strings, one more
    // than the 64 that EachFieldRuleGivesItsReasonOrItsBytes shows to be accepted.
    for (int i = 0; i < 65; ++i) texts_65 += i == 0 ? "\"a\"" : ",\"a\"";
    texts_65 += "]";
    // Rows with two mistakes settle which one is reported. An unknown key comes before a bad
    // action, so "bogus" with "Action" names the key. A bad version comes before missing fields,
    // and bad overrides before bad resolutions. A plan without an action counts as preserve, which
    // is why {"fields":{}} is refused for having more than its action.
    const struct {
        JsonValue plan;
        std::string error;
    } cases[] = {
        {json(R"({"x":1})"), "Unknown ID3v1 request key: x"},
        {json(R"({"action":"bogus","Action":1})"), "Unknown ID3v1 request key: Action"},
        {json(R"({"action":5})"), "Action must be a string"},
        {json(R"({"action":null})"), "Action must be a string"},
        {json(R"({"action":"Sync"})"), "ID3v1 action must be preserve, sync or remove"},
        {json(R"({"action":"remove","version":"1.1"})"), "Preserve/remove accepts only its action"},
        {json(R"({"action":"preserve","fields":{}})"), "Preserve/remove accepts only its action"},
        {json(R"({"fields":{}})"), "Preserve/remove accepts only its action"},
        {json(R"({"action":"sync"})"), "Sync requires fields"},
        {json(R"({"action":"sync","version":"2.0"})"), "ID3v1 version must be 1.0 or 1.1"},
        {sync_plan(R"({"version":1.1})"), "Version must be a string"},
        {sync_plan(R"({"version":"1"})"), "ID3v1 version must be 1.0 or 1.1"},
        {json(R"({"action":"sync","fields":[]})"), "fields must be an object"},
        {json(R"({"action":"sync","fields":null})"), "fields must be an object"},
        {sync_plan(R"({"overrides":"x","resolutions":[]})"), "overrides must be an object"},
        {sync_plan(R"({"resolutions":[]})"), "resolutions must be an object"},
        {sync_plan(R"({"fields":{"Title":""}})"), "Unknown ID3v1 field"},
        {sync_plan(R"({"overrides":{"tracks":""}})"), "Unknown ID3v1 field"},
        {sync_plan(R"({"resolutions":{"":[]}})"), "Unknown ID3v1 field"},
        {sync_plan(R"({"fields":{"comment":null}})"),
         "Sync requires all seven fields; omitted values must not silently clear trailers"},
        {json(R"({"action":"sync","fields":{}})"),
         "Sync requires all seven fields; omitted values must not silently clear trailers"},
        {sync_plan(R"({"fields":{"title":5}})"),
         "Fields must be strings or lists of at most 64 strings"},
        {sync_plan(R"({"fields":{"title":{"a":"b"}}})"),
         "Fields must be strings or lists of at most 64 strings"},
        {sync_plan(R"({"fields":{"title":false}})"),
         "Fields must be strings or lists of at most 64 strings"},
        {sync_plan(R"({"fields":{"title":)" + texts_65 + "}}"),
         "Fields must be strings or lists of at most 64 strings"},
        {sync_plan(R"({"fields":{"title":["a",1]}})"), "Field lists must contain strings"},
        {sync_plan(R"({"fields":{"title":[["a"]]}})"), "Field lists must contain strings"},
        {sync_plan(R"({"fields":{"album":"a\u0000b"}})"),
         "ID3v1 source values exceed review bounds or contain NUL"},
        {sync_plan(R"({"fields":{"album":["ok",")" + big + R"("]}})"),
         "ID3v1 source values exceed review bounds or contain NUL"},
        {sync_plan(R"({"overrides":{"year":2004}})"), "Overrides must be strings"},
        {sync_plan(R"({"overrides":{"year":["2004"]}})"), "Overrides must be strings"},
        {sync_plan(R"({"overrides":{"year":"\u0000"}})"), "Invalid override value"},
        {sync_plan(R"({"overrides":{"year":")" + big + R"("}})"), "Invalid override value"},
        {sync_plan(R"({"resolutions":{"title":"first"}})"),
         "Resolution must be an array of choices"},
        {sync_plan(R"({"resolutions":{"title":[1]}})"), "Resolution choices must be strings"},
        {sync_plan(R"({"resolutions":{"title":["last"]}})"),
         "Unknown or duplicate ID3v1 resolution"},
        {sync_plan(R"({"resolutions":{"title":["First"]}})"),
         "Unknown or duplicate ID3v1 resolution"},
        {sync_plan(R"({"resolutions":{"title":["first","truncate","first"]}})"),
         "Unknown or duplicate ID3v1 resolution"},
        {sync_plan(R"({"resolutions":{"genre":["truncate"]}})"),
         "Resolution does not apply to this field"},
        {sync_plan(R"({"resolutions":{"title":["track"]}})"),
         "Resolution does not apply to this field"},
        {sync_plan(R"({"resolutions":{"comment":["year"]}})"),
         "Resolution does not apply to this field"},
        {sync_plan(R"({"resolutions":{"year":["truncate"]}})"),
         "Resolution does not apply to this field"},
        {sync_plan(R"({"resolutions":{"track":["year"]}})"),
         "Resolution does not apply to this field"},
        {sync_plan(R"({"resolutions":{"year":["track"]}})"),
         "Resolution does not apply to this field"},
        // Fields are checked in processing order whatever the plan's own order,
        // and a field's resolvable problem does not stop the next field's error.
        {sync_plan(R"({"fields":{"comment":5},"resolutions":{"genre":["truncate"]}})"),
         "Resolution does not apply to this field"},
        {sync_plan(R"({"fields":{"title":["a","b"],"artist":5}})"),
         "Fields must be strings or lists of at most 64 strings"},
        // Within a field the value comes first, then the override, then the choices.
        {sync_plan(R"({"fields":{"year":1},"overrides":{"year":1},"resolutions":{"year":1}})"),
         "Fields must be strings or lists of at most 64 strings"},
        {sync_plan(R"({"overrides":{"year":1},"resolutions":{"year":1}})"),
         "Overrides must be strings"},
    };
    for (const auto& c : cases) {
        // The plan is printed with a failure but cut to 200 characters, as two rows carry the
        // string of 65537 characters.
        EXPECT_EQ(outcome_error(sample_tail, c.plan), c.error)
            << write_compact_json(c.plan).substr(0, 200);
    }
    // The plan "{}" is valid on its own, so the error can come only from the 129th byte.
    EXPECT_EQ(outcome_error(sample_tail + "x", json("{}")), "ID3v1 tail must be at most 128 bytes");
    EXPECT_EQ(outcome_error(sample_tail, json("[]")), "Plan must be an object");
}

// Reports are compared as text, so the order of the keys is part of what is checked, as well as
// their values.
TEST(Id3v1Plan, PreserveAndRemoveReports) {
    // The expected "original" and "target" parts come from review_id3v1_tail, so this test checks
    // that they are embedded unchanged and in the right place, not what they say.
    const std::string original = write_compact_json(*review_id3v1_tail(sample_tail));
    const std::string none = write_compact_json(*review_id3v1_tail(""));
    // In the last row the first byte is cut off, leaving 127 bytes without the full TAG marker.
    // That counts as no tail: the report shows nothing present, and remove takes away 0 bytes
    // instead of 128.
    const struct {
        std::string bytes;
        std::string plan;
        std::string report;
        std::optional<std::string> tail;
    } cases[] = {
        {sample_tail, "{}",
         R"({"ok":true,"ready":true,"action":"preserve","original":)" + original + R"(,"target":)" +
             original + R"(,"removedBytes":0,"unresolved":0,"changes":[]})",
         sample_tail},
        {sample_tail, R"({"action":"preserve"})",
         R"({"ok":true,"ready":true,"action":"preserve","original":)" + original + R"(,"target":)" +
             original + R"(,"removedBytes":0,"unresolved":0,"changes":[]})",
         sample_tail},
        {"", "{}",
         R"({"ok":true,"ready":true,"action":"preserve","original":)" + none + R"(,"target":)" +
             none + R"(,"removedBytes":0,"unresolved":0,"changes":[]})",
         std::nullopt},
        {sample_tail, R"({"action":"remove"})",
         R"({"ok":true,"ready":true,"action":"remove","original":)" + original + R"(,"target":)" +
             none + R"(,"removedBytes":128,"unresolved":0,"changes":[]})",
         std::nullopt},
        {sample_tail.substr(1), R"({"action":"remove"})",
         R"({"ok":true,"ready":true,"action":"remove","original":)" + none + R"(,"target":)" +
             none + R"(,"removedBytes":0,"unresolved":0,"changes":[]})",
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto outcome = apply_id3v1_plan(c.bytes, json(c.plan));
        // Stops the test before the outcome is dereferenced below.
        ASSERT_TRUE(outcome) << outcome.error().message;
        EXPECT_EQ(write_compact_json(outcome->report), c.report) << c.plan;
        // An absent tail is nullopt, which does not equal an empty string. Preserving empty input
        // must therefore give nullopt, not "".
        EXPECT_EQ(outcome->tail, c.tail) << c.plan;
    }
}

// Blank fields are valid values, so a sync of seven blanks writes a blank tail. It does not remove
// the tail, and it does not keep the old texts.
TEST(Id3v1Plan, ASyncOfEmptyFieldsIsReadyWithAnEmptyTail) {
    const auto outcome = apply_id3v1_plan(sample_tail, sync_plan());
    ASSERT_TRUE(outcome) << outcome.error().message;
    // 3 marker bytes, 124 zeros and the genre byte make 128. The genre is blank as 0xFF, since 0
    // is the code for Blues.
    const std::string empty_tail = "TAG" + std::string(124, '\0') + "\xFF";
    EXPECT_EQ(outcome->tail, empty_tail);
    std::string changes;
    // This is the order in which changes are listed, with genre before comment. It differs from
    // the "fields" object of a tail, where comment comes before track and genre.
    for (const char* field : {"title", "artist", "album", "year", "track", "genre", "comment"}) {
        // A source given as a single string is reported as a list of one, so "" becomes [""]. The
        // comma goes before each entry but the first.
        changes += std::string(changes.empty() ? "" : ",") + R"({"field":")" + field +
                   R"(","source":[""],"override":null,"choices":[]})";
    }
    // The plan names no version, so "1.1" is the default. removedBytes counts the old tail, and is
    // 128 here although a new tail of the same length takes its place.
    EXPECT_EQ(write_compact_json(outcome->report),
              R"({"ok":true,"ready":true,"action":"sync","requestedVersion":"1.1","original":)" +
                  write_compact_json(*review_id3v1_tail(sample_tail)) + R"(,"target":)" +
                  write_compact_json(*review_id3v1_tail(empty_tail)) +
                  R"(,"removedBytes":128,"issues":[],"unresolved":0,"changes":[)" + changes + "]}");

    // With no old tail there is nothing to remove, but the same tail is still written. Versions
    // 1.0 and 1.1 give equal bytes here because both comment and track are blank.
    const auto without_tail = apply_id3v1_plan("", sync_plan(R"({"version":"1.0"})"));
    ASSERT_TRUE(without_tail);
    EXPECT_EQ(without_tail->report["removedBytes"], 0u);
    EXPECT_EQ(without_tail->report["requestedVersion"], "1.0");
    EXPECT_EQ(without_tail->tail, empty_tail);
}

// Title stays open because "truncate" does not say which of two values to use. Genre stays open
// because "Nope" is not a known name. Year is settled by its choice and artist by its override,
// which leaves two issues.
TEST(Id3v1Plan, ASyncWithIssuesHasNoTargetAndNoTail) {
    const auto outcome = apply_id3v1_plan(
        "", sync_plan(R"({"fields":{"title":["A","B"],"year":"2004-05-06","genre":"Nope"},)"
                      R"("overrides":{"artist":"X"},"resolutions":{"year":["year"],)"
                      R"("title":["truncate"]}})"));
    // Open issues are not an error: the outcome succeeds with "ok" true and "ready" false.
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome->tail, std::nullopt);
    // All seven fields appear under "changes", settled or not, and "source" keeps the text as it
    // was supplied. The year is listed as 2004-05-06, not as the 2004 that its choice would write.
    EXPECT_EQ(
        write_compact_json(outcome->report),
        R"({"ok":true,"ready":false,"action":"sync","requestedVersion":"1.1","original":)"
        R"({"ok":true,"present":false,"bytes":0,"fields":{},"warnings":[]},"target":null,)"
        R"("removedBytes":0,"issues":[{"field":"title","reasons":["Multiple values require )"
        R"(First Value or an explicit replacement"]},{"field":"genre","reasons":["Genre needs )"
        R"(one recognized name/code (0–191), or an explicit blank replacement"]}],)"
        R"("unresolved":2,"changes":[{"field":"title","source":["A","B"],"override":null,)"
        R"("choices":["truncate"]},{"field":"artist","source":[""],"override":"X","choices":[]},)"
        R"({"field":"album","source":[""],"override":null,"choices":[]},{"field":"year",)"
        R"("source":["2004-05-06"],"override":null,"choices":["year"]},{"field":"track",)"
        R"("source":[""],"override":null,"choices":[]},{"field":"genre","source":["Nope"],)"
        R"("override":null,"choices":[]},{"field":"comment","source":[""],"override":null,)"
        R"("choices":[]}]})");
}

// The tests below compare these texts exactly and in order, so a new wording or a new order of
// reasons must be made here as well.
const std::string multiple = "Multiple values require First Value or an explicit replacement";
const std::string trailing =
    "Trailing spaces are ambiguous with padding; supply an explicit replacement without "
    "trailing spaces";
// Text is stored with one byte per character, so é is written as 0xE9, while the Chinese character
// in the artist rows has no byte. In that case no length reason is given, even for a text of over
// 30 characters.
const std::string latin1 =
    "Latin-1 cannot represent this text; supply an explicit replacement or blank";
const std::string exceeds_30 = "Text exceeds 30 bytes; choose Truncate or an explicit replacement";
// In version 1.1 the last two of the comment's 30 bytes hold a zero and the track number, which
// leaves 28. Version 1.0 has all 30 for the comment.
const std::string exceeds_28 = "Text exceeds 28 bytes; choose Truncate or an explicit replacement";
// The year choice takes four leading digits only when nothing or a hyphen follows them:
// "2004-05-06" and "2004-" give 2004, but "2004/05" and "04" keep this reason. Digits must be
// ASCII, so a year in Arabic-Indic digits is refused.
const std::string year_reason =
    "Only a four-digit year fits; choose Year Only or an explicit replacement";
// A zero byte means a blank track, so "0" is refused while "" writes that byte. The track choice
// keeps the part before the slash: "7/12" gives 7 and "/12" gives blank. The part after it must be
// digits too, so "7/" and "7/1a" are refused. In version 1.0 only a blank track is accepted.
const std::string track_reason =
    "Track must be blank or 1–255 in v1.1; choose Number Only or an explicit replacement";
const std::string genre_reason =
    "Genre needs one recognized name/code (0–191), or an explicit blank replacement";

// One row of the table below. A row either lists the reasons that keep its field open, or leaves
// them empty and gives the bytes expected in the tail.
struct FieldCase {
    std::string patch;
    // Read only for rows with reasons, where it names the field of the expected issue.
    std::string field;
    std::vector<std::string> reasons;  // none: ready, and the tail holds `written`
    // Counted from the start of the tail. Genre rows use 127, the last byte.
    std::size_t offset = 0;
    // Its length sets how many bytes are compared, so "A" checks one byte and says nothing of the
    // padding. Rows about blank or cut texts spell out the whole field. A zero byte needs the s
    // suffix, as a plain "\0" would make an empty string and compare nothing.
    std::string written = {};
};

// Reasons add up within a field: ["a ","b"] gives both the multiple and the trailing reason. A
// choice settles only its own problem, so "Song " stays open with "truncate". An override replaces
// the value, problems included, and even an empty one counts, as with "Bad " replaced by "".
TEST(Id3v1Plan, EachFieldRuleGivesItsReasonOrItsBytes) {
    // One character over the limit for title, artist and album.
    const std::string s31(31, 's');
    std::string texts_64 = "[\"a\"";
    // The first value differs from the other 63, so the byte in the tail shows which one was
    // taken.
    for (int i = 1; i < 64; ++i) texts_64 += ",\"b\"";
    texts_64 += "]";
    // The row with (17) uses the raw string delimiter j because its text contains a parenthesis
    // followed by a quote, which would end the plain form early.
    const FieldCase cases[] = {
        {R"({"fields":{"title":)" + texts_64 + R"(},"resolutions":{"title":["first"]}})",
         "title",
         {},
         title_at,
         "a"},
        {R"({"fields":{"title":["A","B"]}})", "title", {multiple}},
        {R"({"fields":{"title":["A","B"]},"resolutions":{"title":["first"]}})",
         "title",
         {},
         title_at,
         "A"},
        {R"({"fields":{"title":[]}})", "title", {}, title_at, std::string(30, '\0')},
        {R"({"fields":{"title":["A","B"]},"overrides":{"title":"C"}})", "title", {}, title_at, "C"},
        {R"({"fields":{"title":"Bad "},"overrides":{"title":""}})",
         "title",
         {},
         title_at,
         std::string(30, '\0')},
        {R"({"fields":{"title":")" + s31 + R"("}})", "title", {exceeds_30}},
        {R"({"fields":{"title":")" + s31 + R"("},"resolutions":{"title":["truncate"]}})",
         "title",
         {},
         title_at,
         std::string(30, 's')},
        {R"({"fields":{"title":")" + std::string(30, 's') + R"("}})",
         "title",
         {},
         title_at,
         std::string(30, 's')},
        {R"({"fields":{"title":"Caf\u00e9 \u00ff"}})", "title", {}, title_at, "Caf\xE9 \xFF"},
        {R"({"fields":{"title":"Song "},"resolutions":{"title":["truncate"]}})",
         "title",
         {trailing}},
        {R"({"fields":{"title":"Song\t"}})", "title", {}, title_at, "Song\t"},
        {R"({"fields":{"artist":"\u4e2d"},"resolutions":{"artist":["truncate","first"]}})",
         "artist",
         {latin1}},
        {R"({"fields":{"artist":"\u4e2d )" + s31 + R"( "}})", "artist", {trailing, latin1}},
        {R"({"fields":{"album":")" + s31 + R"( "}})", "album", {trailing, exceeds_30}},
        {R"({"fields":{"album":["a ","b"]}})", "album", {multiple, trailing}},
        {R"({"fields":{"comment":")" + std::string(29, 'c') + R"("}})", "comment", {exceeds_28}},
        {R"({"version":"1.0","fields":{"comment":")" + std::string(30, 'c') + R"("}})",
         "comment",
         {},
         comment_at,
         std::string(30, 'c')},
        {R"({"fields":{"comment":")" + std::string(29, 'c') +
             R"("},"resolutions":{"comment":["truncate"]}})",
         "comment",
         {},
         comment_at,
         std::string(28, 'c') + "\0\0"s},
        {R"({"fields":{"year":"2004"}})", "year", {}, year_at, "2004"},
        {R"({"fields":{"year":"2004-05-06"}})", "year", {year_reason}},
        {R"({"fields":{"year":"2004-05-06"},"resolutions":{"year":["year"]}})",
         "year",
         {},
         year_at,
         "2004"},
        {R"({"fields":{"year":"2004-"},"resolutions":{"year":["year"]}})",
         "year",
         {},
         year_at,
         "2004"},
        {R"({"fields":{"year":"04"},"resolutions":{"year":["year"]}})", "year", {year_reason}},
        {R"({"fields":{"year":"2004/05"},"resolutions":{"year":["year"]}})", "year", {year_reason}},
        {R"({"fields":{"year":"20045"}})", "year", {year_reason}},
        {R"({"fields":{"year":"\u0661\u0669\u0667\u0666"}})", "year", {year_reason}},
        {R"({"fields":{"track":"7"}})", "track", {}, track_at, "\x07"},
        {R"({"fields":{"track":"007"}})", "track", {}, track_at, "\x07"},
        {R"({"fields":{"track":"255"}})", "track", {}, track_at, "\xFF"},
        {R"({"fields":{"track":""}})", "track", {}, track_at, "\0"s},
        {R"({"fields":{"track":"7/12"},"resolutions":{"track":["track"]}})",
         "track",
         {},
         track_at,
         "\x07"},
        {R"({"fields":{"track":"/12"},"resolutions":{"track":["track"]}})",
         "track",
         {},
         track_at,
         "\0"s},
        {R"({"fields":{"track":"7/12"}})", "track", {track_reason}},
        {R"({"fields":{"track":"7/"},"resolutions":{"track":["track"]}})", "track", {track_reason}},
        {R"({"fields":{"track":"7/1a"},"resolutions":{"track":["track"]}})",
         "track",
         {track_reason}},
        {R"({"fields":{"track":"0"}})", "track", {track_reason}},
        {R"({"fields":{"track":"256"}})", "track", {track_reason}},
        {R"({"fields":{"track":"+7"}})", "track", {track_reason}},
        {R"({"fields":{"track":"99999999999999999999999999"}})", "track", {track_reason}},
        {R"({"version":"1.0","fields":{"track":"7"}})", "track", {track_reason}},
        {R"({"version":"1.0","fields":{"track":""}})", "track", {}, track_at, "\0"s},
        {R"({"fields":{"genre":"Rock"}})", "genre", {}, 127, "\x11"},
        {R"({"fields":{"genre":"rock"}})", "genre", {}, 127, "\x11"},
        {R"({"fields":{"genre":"17"}})", "genre", {}, 127, "\x11"},
        {R"j({"fields":{"genre":"(17)"}})j", "genre", {}, 127, "\x11"},
        {R"({"fields":{"genre":""}})", "genre", {}, 127, "\xFF"},
        {R"({"fields":{"genre":"192"}})", "genre", {genre_reason}},
        {R"({"fields":{"genre":"Nope"}})", "genre", {genre_reason}},
        {R"({"fields":{"genre":"Nope"},"overrides":{"genre":""}})", "genre", {}, 127, "\xFF"},
    };
    for (const FieldCase& c : cases) {
        // Each row starts from the filled sample tail. The row with a blank track thus shows that
        // the old 3 is overwritten with 0 and not kept.
        const auto outcome = apply_id3v1_plan(sample_tail, sync_plan(c.patch));
        // Rows with reasons must pass this too, since an open field still yields a report.
        ASSERT_TRUE(outcome) << outcome.error().message << " for " << c.patch;
        const JsonValue& report = outcome->report;
        if (c.reasons.empty()) {
            EXPECT_EQ(report["issues"], JsonValue::array()) << c.patch;
            // The next two checks dereference the tail, so the test has to stop if there is none.
            ASSERT_TRUE(outcome->tail) << c.patch;
            EXPECT_EQ(outcome->tail->substr(c.offset, c.written.size()), c.written) << c.patch;
            // The target shown to the user must describe the very bytes that would be written.
            EXPECT_EQ(report["target"], *review_id3v1_tail(*outcome->tail)) << c.patch;
        } else {
            JsonValue issue = JsonValue::object();
            issue["field"] = c.field;
            issue["reasons"] = c.reasons;
            // The list must hold this one issue and no other, which also proves that the six
            // fields left alone raise none.
            EXPECT_EQ(report["issues"], JsonValue::array({issue})) << c.patch;
            EXPECT_EQ(report["target"], nullptr) << c.patch;
            // Counts open fields, not reasons: an artist with two reasons still gives 1.
            EXPECT_EQ(report["unresolved"], 1u) << c.patch;
            EXPECT_EQ(outcome->tail, std::nullopt) << c.patch;
        }
        EXPECT_EQ(report["ready"], c.reasons.empty()) << c.patch;
    }
}

// Fills all seven fields at once, so a value written at the wrong offset or over its neighbour
// shows up in the comparison of the whole tail.
TEST(Id3v1Plan, AReadyTailReviewsAsWritten) {
    const auto outcome = apply_id3v1_plan(
        "", sync_plan(R"({"fields":{"title":"Dancing Queen","artist":"ABBA","album":"Arrival",)"
                      R"("year":"1976","track":"2","genre":"Pop","comment":"Caf\u00e9"}})"));
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(outcome->tail);
    // The genre name Pop becomes code 13, the track text "2" becomes a byte of value 2, and the é
    // of the comment becomes the single byte 0xE9.
    EXPECT_EQ(*outcome->tail, tail(13, {{title_at, "Dancing Queen"},
                                        {artist_at, "ABBA"},
                                        {album_at, "Arrival"},
                                        {year_at, "1976"},
                                        {comment_at, "Caf\xE9"},
                                        {track_at, byte(2)}}));
    // Reading the tail back reverses these steps: the code becomes a name again, the track is
    // text, and é is UTF-8.
    EXPECT_EQ(write_compact_json(outcome->report["target"]["fields"]),
              R"({"title":"Dancing Queen","artist":"ABBA","album":"Arrival","year":"1976",)"
              R"("comment":"Café","track":"2","genre":"Pop"})");
    // A zero byte followed by a track number that is not zero marks a tail as version 1.1, and the
    // track here is 2.
    EXPECT_EQ(outcome->report["target"]["version"], "1.1");
}

}  // namespace
}  // namespace kelu::tagtool

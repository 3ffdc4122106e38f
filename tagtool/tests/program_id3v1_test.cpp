// The id3v1 command through the binary: reviews of tails written by an
// independent tool (id3v2) and of tails built byte by byte, and plans with
// their exact reports in each format and their exit statuses.
#include "kelu/structured_io.hpp"
#include "program.hpp"
#include "tail_builder.hpp"

namespace kelu::tagtool {
namespace {

using namespace test;

const std::string abba_review =
    R"({"ok":true,"present":true,"version":"1.1","encoding":"Latin-1","bytes":128,)"
    R"("genreCode":98,"fields":{"title":"Dancing Queen","artist":"ABBA","album":"Arrival",)"
    R"("year":"1976","comment":"A comment here","track":"3","genre":"Easy Listening"},)"
    R"("warnings":[]})";
const std::string no_tail = R"({"ok":true,"present":false,"bytes":0,"fields":{},"warnings":[]})";

class Id3v1Program : public Program {
protected:
    // An MP3 file whose ID3v1.1 tail the id3v2 tool writes.
    void SetUp() override {
        Program::SetUp();
        if (IsSkipped()) return;
        file("abba.mp3", mpeg_frames());
        tool({"id3v2", "-1", "-t", "Dancing Queen", "-a", "ABBA", "-A", "Arrival", "-y", "1976",
              "-T", "3", "-g", "98", "-c", "A comment here", "abba.mp3"});
    }

    // Runs the command in each format: the JSON report is `json`, the others
    // are its renderings, and every format ends with `status`.
    void expect_report(const std::vector<std::string>& args, const std::string& json,
                       int status) const {
        const auto value = read_json(json);
        ASSERT_TRUE(value) << value.error().message << " in " << json;
        for (const auto format :
             {StructuredFormat::Json, StructuredFormat::Qxt, StructuredFormat::Auto}) {
            const char* word = format == StructuredFormat::Json  ? "json"
                               : format == StructuredFormat::Qxt ? "qxt"
                                                                 : "auto";
            SCOPED_TRACE(word);
            std::vector<std::string> words = args;
            words.insert(words.end(), {"--format", word});
            const auto rendered = render_structured_output(*value, format);
            ASSERT_TRUE(rendered) << rendered.error().message;
            const Outcome r = run(words);
            EXPECT_EQ(r.status, status);
            EXPECT_EQ(r.out, *rendered + "\n");
            EXPECT_EQ(r.err, "");
        }
        EXPECT_EQ(write_compact_json(*value), json);
    }
};

TEST_F(Id3v1Program, ReviewsATailWrittenByAnIndependentTool) {
    expect_report({"id3v1", "abba.mp3"}, abba_review, 0);
    // QXT as it stands, with print_report's line feed after the text's own.
    const Outcome r = run({"id3v1", "abba.mp3", "--format", "qxt"});
    EXPECT_EQ(r.out,
              "QXT profile=generic\nok=true\npresent=true\nversion=\"1.1\"\nencoding=Latin-1\n"
              "bytes=128\ngenreCode=98\n## fields\n  title=Dancing Queen\n  artist=ABBA\n"
              "  album=Arrival\n  year=\"1976\"\n  comment=A comment here\n  track=\"3\"\n"
              "  genre=Easy Listening\n## warnings [0]\n\n");

    // Without a track number the tool writes a zero track byte: version 1.0.
    file("plain.mp3", mpeg_frames());
    tool({"id3v2", "-1", "-t", "Song", "-g", "17", "plain.mp3"});
    expect_report({"id3v1", "plain.mp3"},
                  R"({"ok":true,"present":true,"version":"1.0","encoding":"Latin-1","bytes":128,)"
                  R"("genreCode":17,"fields":{"title":"Song","artist":"","album":"","year":"",)"
                  R"("comment":"","track":"","genre":"Rock"},"warnings":[]})",
                  0);
}

TEST_F(Id3v1Program, ReviewsTheLastBytesWhateverTheFileHolds) {
    const std::string genre_200 = tail(200, {{title_at, "Song\0X"s}, {year_at, "04"}});
    const struct {
        std::string name;
        std::string bytes;
        std::string report;
    } cases[] = {
        {"no tail", mpeg_frames(), no_tail},
        {"an empty file", "", no_tail},
        {"a file of 100 bytes ending like a tail", std::string(100, 'x'), no_tail},
        {"a lower-case marker", mpeg_frames() + "tag" + tail(17).substr(3), no_tail},
        {"a tail that is the whole file", tail(17, {{title_at, "T"}}),
         R"({"ok":true,"present":true,"version":"1.0","encoding":"Latin-1","bytes":128,)"
         R"("genreCode":17,"fields":{"title":"T","artist":"","album":"","year":"",)"
         R"("comment":"","track":"","genre":"Rock"},"warnings":[]})"},
        {"a tail one byte before the end", mpeg_frames() + tail(17) + "x", no_tail},
        {"warnings", mpeg_frames() + genre_200,
         R"({"ok":true,"present":true,"version":"1.0","encoding":"Latin-1","bytes":128,)"
         R"("genreCode":200,"fields":{"title":"Song","artist":"","album":"","year":"04",)"
         R"("comment":"","track":"","genre":""},"warnings":["title: bytes after NUL are )"
         R"(retained only by Preserve","year: nonstandard year retained only by Preserve",)"
         R"("genre: unknown code 200; retained only by Preserve"]})"},
        {"version 1.1, Latin-1 and the control range",
         mpeg_frames() +
             tail(255, {{artist_at, "Bj\xF6rk"}, {comment_at, "\x93Hi\x94"}, {track_at, byte(12)}}),
         R"({"ok":true,"present":true,"version":"1.1","encoding":"Latin-1","bytes":128,)"
         R"("genreCode":255,"fields":{"title":"","artist":"Björk","album":"","year":"",)"
         R"("comment":"\u0093Hi\u0094","track":"12","genre":""},"warnings":["comment: )"
         R"(control-range bytes may use a legacy code page; decoded as Latin-1"]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        file("song.mp3", c.bytes);
        std::string report = c.report;
        // The compact writer keeps C1 characters as they are.
        for (const auto& [escape, raw] :
             {std::pair{"\\u0093"s, "\xC2\x93"s}, std::pair{"\\u0094"s, "\xC2\x94"s}}) {
            if (const auto at = report.find(escape); at != std::string::npos)
                report.replace(at, escape.size(), raw);
        }
        expect_report({"id3v1", "song.mp3"}, report, 0);
    }
}

std::string sync_fields(std::string_view title) {
    return R"("fields":{"title":)" + std::string(title) +
           R"(,"artist":"ABBA","album":"Arrival","year":"1976","track":"3","genre":"Pop",)"
           R"("comment":""})";
}

std::string changes(std::string_view title_source, std::string_view title_choices = "") {
    return R"([{"field":"title","source":)" + std::string(title_source) +
           R"(,"override":null,"choices":[)" + std::string(title_choices) +
           R"(]},{"field":"artist","source":["ABBA"],"override":null,"choices":[]},)"
           R"({"field":"album","source":["Arrival"],"override":null,"choices":[]},)"
           R"({"field":"year","source":["1976"],"override":null,"choices":[]},)"
           R"({"field":"track","source":["3"],"override":null,"choices":[]},)"
           R"({"field":"genre","source":["Pop"],"override":null,"choices":[]},)"
           R"({"field":"comment","source":[""],"override":null,"choices":[]}])";
}

TEST_F(Id3v1Program, PlansPrintTheirReportsWithTheirExitStatus) {
    const std::string synced =
        R"({"ok":true,"present":true,"version":"1.1","encoding":"Latin-1","bytes":128,)"
        R"("genreCode":13,"fields":{"title":"Waterloo","artist":"ABBA","album":"Arrival",)"
        R"("year":"1976","comment":"","track":"3","genre":"Pop"},"warnings":[]})";
    const struct {
        std::string name;
        std::string plan;
        std::string report;
        int status;
    } cases[] = {
        {"an empty plan preserves", "{}",
         R"({"ok":true,"ready":true,"action":"preserve","original":)" + abba_review +
             R"(,"target":)" + abba_review + R"(,"removedBytes":0,"unresolved":0,"changes":[]})",
         0},
        {"remove", R"({"action":"remove"})",
         R"({"ok":true,"ready":true,"action":"remove","original":)" + abba_review +
             R"(,"target":)" + no_tail + R"(,"removedBytes":128,"unresolved":0,"changes":[]})",
         0},
        {"a ready sync", "{\"action\":\"sync\"," + sync_fields("\"Waterloo\"") + "}",
         R"({"ok":true,"ready":true,"action":"sync","requestedVersion":"1.1","original":)" +
             abba_review + R"(,"target":)" + synced +
             R"(,"removedBytes":128,"issues":[],"unresolved":0,"changes":)" +
             changes(R"(["Waterloo"])") + "}",
         0},
        {"a sync with first chosen",
         "{\"action\":\"sync\"," + sync_fields(R"(["Waterloo","Mamma Mia"])") +
             R"(,"resolutions":{"title":["first"]}})",
         R"({"ok":true,"ready":true,"action":"sync","requestedVersion":"1.1","original":)" +
             abba_review + R"(,"target":)" + synced +
             R"(,"removedBytes":128,"issues":[],"unresolved":0,"changes":)" +
             changes(R"(["Waterloo","Mamma Mia"])", R"("first")") + "}",
         0},
        {"a sync left unresolved",
         "{\"action\":\"sync\"," + sync_fields(R"(["Waterloo","Mamma Mia"])") + "}",
         R"({"ok":true,"ready":false,"action":"sync","requestedVersion":"1.1","original":)" +
             abba_review +
             R"(,"target":null,"removedBytes":128,"issues":[{"field":"title","reasons":)"
             R"(["Multiple values require First Value or an explicit replacement"]}],)"
             R"("unresolved":1,"changes":)" +
             changes(R"(["Waterloo","Mamma Mia"])") + "}",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        file("plan.json", c.plan);
        expect_report({"id3v1", "abba.mp3", "plan.json"}, c.report, c.status);
    }

    // The same plan as a QXT snapshot.
    file("plan.qxt", "QXT profile=generic\naction=remove\n");
    const Outcome r = run({"id3v1", "abba.mp3", "plan.qxt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, R"({"ok":true,"ready":true,"action":"remove","original":)" + abba_review +
                         R"(,"target":)" + no_tail +
                         R"(,"removedBytes":128,"unresolved":0,"changes":[]})"
                         "\n");
}

TEST_F(Id3v1Program, PlanErrorsEndWithStatus1) {
    const std::string fields = sync_fields("\"T\"");
    const struct {
        std::string plan;
        std::string error;
    } cases[] = {
        {R"({"x":1})", "Unknown ID3v1 request key: x"},
        {R"({"action":1})", "Action must be a string"},
        {R"({"action":"keep"})", "ID3v1 action must be preserve, sync or remove"},
        {R"({"action":"remove","version":"1.1"})", "Preserve/remove accepts only its action"},
        {R"({"action":"sync"})", "Sync requires fields"},
        {R"({"action":"sync","version":1,)" + fields + "}", "Version must be a string"},
        {R"({"action":"sync","version":"1.2",)" + fields + "}", "ID3v1 version must be 1.0 or 1.1"},
        {R"({"action":"sync","fields":"all"})", "fields must be an object"},
        {R"({"action":"sync",)" + fields + R"(,"overrides":[]})", "overrides must be an object"},
        {R"({"action":"sync",)" + fields + R"(,"resolutions":1})", "resolutions must be an object"},
        {R"({"action":"sync",)" + fields + R"(,"overrides":{"disc":"1"}})", "Unknown ID3v1 field"},
        {R"({"action":"sync","fields":{"title":"T"}})",
         "Sync requires all seven fields; omitted values must not silently clear trailers"},
        {R"({"action":"sync",)" + sync_fields("7") + "}",
         "Fields must be strings or lists of at most 64 strings"},
        {R"({"action":"sync",)" + sync_fields("[7]") + "}", "Field lists must contain strings"},
        {R"({"action":"sync",)" + sync_fields(R"("a\u0000")") + "}",
         "ID3v1 source values exceed review bounds or contain NUL"},
        {R"({"action":"sync",)" + fields + R"(,"overrides":{"title":7}})",
         "Overrides must be strings"},
        {R"({"action":"sync",)" + fields + R"(,"overrides":{"title":"\u0000"}})",
         "Invalid override value"},
        {R"({"action":"sync",)" + fields + R"(,"resolutions":{"title":"first"}})",
         "Resolution must be an array of choices"},
        {R"({"action":"sync",)" + fields + R"(,"resolutions":{"title":[true]}})",
         "Resolution choices must be strings"},
        {R"({"action":"sync",)" + fields + R"(,"resolutions":{"title":["first","first"]}})",
         "Unknown or duplicate ID3v1 resolution"},
        {R"({"action":"sync",)" + fields + R"(,"resolutions":{"genre":["truncate"]}})",
         "Resolution does not apply to this field"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plan);
        file("plan.json", c.plan);
        expect_failure(run({"id3v1", "abba.mp3", "plan.json", "--format", "qxt"}), c.error);
    }
}

TEST_F(Id3v1Program, PlansOfUpTo512KiBAreRead) {
    std::string plan = R"({"action":"remove"})";
    plan.resize(524288, ' ');
    file("plan.json", plan);
    Outcome r = run({"id3v1", "abba.mp3", "plan.json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with(R"({"ok":true,"ready":true,"action":"remove",)")) << r.out;

    plan.push_back(' ');
    file("plan.json", plan);
    expect_failure(run({"id3v1", "abba.mp3", "plan.json"}), "ID3v1 plan exceeds 512 KiB");
}

}  // namespace
}  // namespace kelu::tagtool

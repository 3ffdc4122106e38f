// The ID3v1 tail review: one row per fact, each with the exact report.
#include "kelu/tagtool/id3v1_review.hpp"

#include "tail_builder.hpp"

namespace kelu::tagtool {
namespace {

using namespace test;

// Folds both outcomes into one string, the compact JSON of a review or "error: " with the message,
// so a single string comparison settles each case, failures included.
std::string reviewed(std::string_view bytes) {
    const auto review = review_id3v1_tail(bytes);
    return review ? write_compact_json(*review) : "error: " + review.error().message;
}

// An absent tail is a successful review: ok stays true, and the version, encoding and genreCode
// members of a present tail are missing altogether.
const std::string no_tail = R"({"ok":true,"present":false,"bytes":0,"fields":{},"warnings":[]})";

// The report of a present tail, from its varying parts.
std::string present(std::string_view version, unsigned genre_code, std::string_view fields,
                    std::string_view warnings = "") {
    // The text is compared byte for byte, so the member order here is part of what is tested.
    // Arguments are pasted in unescaped: a tab in a field must be passed as backslash and t, and
    // warnings must bring their own quotes and separating commas.
    return R"({"ok":true,"present":true,"version":")" + std::string(version) +
           R"(","encoding":"Latin-1","bytes":128,"genreCode":)" + std::to_string(genre_code) +
           R"(,"fields":{)" + std::string(fields) + R"(},"warnings":[)" + std::string(warnings) +
           "]}";
}

// The parameter order is not the report's order. Title and comment come first, so rows that vary
// just those can leave out the rest; an artist needs five arguments before it.
std::string fields(std::string_view title, std::string_view comment = "",
                   std::string_view track = "", std::string_view genre = "",
                   std::string_view year = "", std::string_view artist = "",
                   std::string_view album = "") {
    // All seven members are written even when empty, since the report of a present tail never
    // drops a field. The track is text as well: 7 is expected as "7".
    return R"("title":")" + std::string(title) + R"(","artist":")" + std::string(artist) +
           R"(","album":")" + std::string(album) + R"(","year":")" + std::string(year) +
           R"(","comment":")" + std::string(comment) + R"(","track":")" + std::string(track) +
           R"(","genre":")" + std::string(genre) + R"(")";
}

TEST(Id3v1Review, AbsentTails) {
    // A valid tail from which most cases are cut or altered, so that each of those fails for one
    // reason only.
    const std::string full = tail(17, {{title_at, "Song"}});
    // One byte short, a marker in the wrong case, and a tail shifted by one byte all count as
    // absent, not as errors. The shifted case still has 128 bytes, but the marker no longer starts
    // at the first one.
    const std::vector<std::string> cases = {
        "",
        full.substr(0, 127),
        "tag" + full.substr(3),
        "TAg" + full.substr(3),
        std::string(128, '\0'),
        full.substr(1) + "X",
    };
    for (const std::string& bytes : cases) EXPECT_EQ(reviewed(bytes), no_tail) << bytes.size();
    // 129 bytes are an error even though the first 128 form a valid tail: the caller must pass the
    // tail alone.
    EXPECT_EQ(reviewed(full + "x"), "error: ID3v1 tail must be at most 128 bytes");
}

// Most rows use genre code 255, which gives an empty genre and no warning, so that only the fact
// named by the row shows up in the report. The last two bytes of the 30-byte comment choose the
// version: zero then nonzero means 1.1 with a track, anything else means 1.0 and both belong to
// the comment. Thus 28 letters and a track of 9 give 1.1, while 29 letters and a zero give 1.0.
TEST(Id3v1Review, EachFactOfATail) {
    const struct {
        std::string name;
        // Values with an inner NUL need the s suffix. "Song\0X"s keeps all six bytes, where a
        // plain literal would end at the NUL and the row would lose what it tests.
        std::string bytes;
        // Fields are expected in UTF-8: the byte E9 becomes C3 A9, and 92 becomes C2 92 along with
        // a warning. Warnings have a fixed order: field by field, after-NUL before control-range,
        // then the year's form, then the genre. So the year 1\x85 is warned about twice, with the
        // comment's warning in between.
        std::string report;
    } cases[] = {
        {"all fields, version 1.1",
         tail(17, {{title_at, "Dancing Queen"},
                   {artist_at, "ABBA"},
                   {album_at, "Arrival"},
                   {year_at, "1976"},
                   {comment_at, "Remastered"},
                   {track_at, byte(7)}}),
         present("1.1", 17,
                 fields("Dancing Queen", "Remastered", "7", "Rock", "1976", "ABBA", "Arrival"))},
        {"track 255", tail(0, {{track_at, byte(255)}}),
         present("1.1", 0, fields("", "", "255", "Blues"))},
        {"1.1 reads the comment from 28 bytes only",
         tail(255, {{comment_at, std::string(28, 'c')}, {track_at, byte(9)}}),
         present("1.1", 255, fields("", std::string(28, 'c'), "9"))},
        {"both marker bytes zero: 1.0 without a track",
         tail(255, {{comment_at, std::string(28, 'c')}}),
         present("1.0", 255, fields("", std::string(28, 'c')))},
        {"a nonzero marker byte: 1.0, both bytes in the comment",
         tail(255, {{comment_at, std::string(28, 'c') + "de"}}),
         present("1.0", 255, fields("", std::string(28, 'c') + "de"))},
        {"a nonzero marker byte before a zero", tail(255, {{comment_at, std::string(29, 'c')}}),
         present("1.0", 255, fields("", std::string(29, 'c')))},
        {"after-NUL bytes", tail(255, {{title_at, "Song\0X"s}}),
         present("1.0", 255, fields("Song"),
                 R"("title: bytes after NUL are retained only by Preserve")")},
        {"spaces and zeros after NUL are padding", tail(255, {{title_at, "Song\0 \0  "s}}),
         present("1.0", 255, fields("Song"))},
        {"trailing spaces are padding", tail(255, {{title_at, "Song" + std::string(26, ' ')}}),
         present("1.0", 255, fields("Song"))},
        {"leading and inner spaces and other white space stay",
         tail(255, {{title_at, "  a  b\t "}}), present("1.0", 255, fields("  a  b\\t"))},
        {"a control-range byte", tail(255, {{artist_at, "Don\x92t"}}),
         present(
             "1.0", 255, fields("", "", "", "", "", "Don\xC2\x92t"),
             R"("artist: control-range bytes may use a legacy code page; decoded as Latin-1")")},
        {"a control-range byte after the NUL is only an after-NUL byte",
         tail(255, {{album_at, "A\0\x92"s}}),
         present("1.0", 255, fields("", "", "", "", "", "", "A"),
                 R"("album: bytes after NUL are retained only by Preserve")")},
        {"Latin-1 letters", tail(255, {{title_at, "Caf\xE9"}}),
         present("1.0", 255, fields("Caf\xC3\xA9"))},
        {"both warnings of one field, after-NUL first", tail(255, {{comment_at, "\x80\0z"s}}),
         present(
             "1.0", 255, fields("", "\xC2\x80"),
             R"("comment: bytes after NUL are retained only by Preserve",)"
             R"("comment: control-range bytes may use a legacy code page; decoded as Latin-1")")},
        {"a two-digit year", tail(255, {{year_at, "04"}}),
         present("1.0", 255, fields("", "", "", "", "04"),
                 R"("year: nonstandard year retained only by Preserve")")},
        {"a year with a letter", tail(255, {{year_at, "19x6"}}),
         present("1.0", 255, fields("", "", "", "", "19x6"),
                 R"("year: nonstandard year retained only by Preserve")")},
        {"a year of spaces is empty", tail(255, {{year_at, "    "}}),
         present("1.0", 255, fields(""))},
        {"genre 255 is no genre", tail(255), present("1.0", 255, fields(""))},
        {"genre 191", tail(191), present("1.0", 191, fields("", "", "", "Psybient"))},
        {"genre 192", tail(192),
         present("1.0", 192, fields(""),
                 R"("genre: unknown code 192; retained only by Preserve")")},
        {"genre 254", tail(254),
         present("1.0", 254, fields(""),
                 R"("genre: unknown code 254; retained only by Preserve")")},
        {"warnings in field order, then year, then genre",
         tail(200, {{title_at, "a\0b"s}, {year_at, "1\x85"}, {comment_at, "c\0d"s}}),
         present("1.0", 200, fields("a", "c", "", "", "1\xC2\x85"),
                 R"("title: bytes after NUL are retained only by Preserve",)"
                 R"("year: control-range bytes may use a legacy code page; decoded as Latin-1",)"
                 R"("comment: bytes after NUL are retained only by Preserve",)"
                 R"("year: nonstandard year retained only by Preserve",)"
                 R"("genre: unknown code 200; retained only by Preserve")")},
        {"a field without NUL fills its width",
         tail(255, {{title_at, std::string(30, 'T')}, {artist_at, std::string(30, 'A')}}),
         present("1.0", 255, fields(std::string(30, 'T'), "", "", "", "", std::string(30, 'A')))},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
    // tells which fact broke.
    for (const auto& c : cases) EXPECT_EQ(reviewed(c.bytes), c.report) << c.name;
}

}  // namespace
}  // namespace kelu::tagtool

/*
 * Pins the exact text and bytes of an index: escaping in TSV and JSON, the manifest template, and
 * the files a build leaves on disk. The escaping and template tests call the formatters directly.
 * The build tests fill a temporary tree, run build_index over it and compare what they read back
 * with text put together here. The expected keys.fst is laid out by bytes and map_file, so those
 * comparisons do not lean on the builder's own output code.
 */
#include "kelu/indexer/index_files.hpp"
#include "kelu/indexer/json_text.hpp"

#include "kelu/indexer/build.hpp"
#include "kelu/indexer/fst.hpp"
#include "kelu/platform/clock.hpp"
#include "kelu/test_support/temp_tree_fixture.hpp"

namespace kelu::indexer {
namespace {

using IndexBuildTest = test_support::TempTreeFixture;

// The backslash must be escaped before the other characters. Were a TAB turned into backslash-t
// first, a later backslash pass would double that new backslash, and the text would read back as a
// literal backslash and t.
TEST(TsvEscape, EscapesBackslashFirstAndRoundTrips) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"a\tb", "a\\tb"},
        {"line\nbreak\r", "line\\nbreak\\r"},
        {"back\\slash", "back\\\\slash"},
        {"\\t", "\\\\t"},  // a literal backslash and t stay distinct from a TAB
        {"\"quote\" \x01", "\"quote\" \x01"},
    };
    // Both directions are checked against the table, so a matching mistake in the two functions
    // cannot cancel out as it could in a bare round trip.
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(tsv_escape(text), escaped) << text;
        EXPECT_EQ(tsv_unescape(escaped), text) << escaped;
    }
}

TEST(TsvUnescape, KeepsUnknownEscapesAndATrailingBackslash) {
    EXPECT_EQ(tsv_unescape("a\\xb"), "a\\xb");
    EXPECT_EQ(tsv_unescape("end\\"), "end\\");
    // Reading goes left to right and consumes pairs: two backslashes give one, then backslash-n
    // gives a line feed. Replacing backslash-n wherever it occurs could pair characters wrongly in
    // longer runs.
    EXPECT_EQ(tsv_unescape("\\\\\\n"), "\\\n");
    EXPECT_EQ(tsv_unescape(""), "");
}

TEST(JsonEscape, EscapesEveryControlCharacter) {
    EXPECT_EQ(json_escape("a\tb\nc\rd\"e\\f"), "a\\tb\\nc\\rd\\\"e\\\\f");
    // The explicit length keeps the final NUL in the input; built from the literal alone, the
    // string would end before it.
    EXPECT_EQ(json_escape(std::string("\x01\x1F\x00", 3)), "\\u0001\\u001f\\u0000");
    // Backspace and form feed have short forms in JSON, but the writer uses the four-digit form
    // for them.
    EXPECT_EQ(json_escape("\b\f"), "\\u0008\\u000c");
    EXPECT_EQ(json_escape("caf\xC3\xA9 \x7F/"), "caf\xC3\xA9 \x7F/");
    // A path on disk may hold bytes that are not UTF-8, which JSON cannot carry. The lone 0xFF
    // comes out as U+FFFD, the three bytes EF BF BD.
    EXPECT_EQ(media_roots_json({"/a", "/b\"c", "/\xFF"}), "\"/a\", \"/b\\\"c\", \"/\xEF\xBF\xBD\"");
    EXPECT_EQ(media_roots_json({"/only"}), "\"/only\"");
}

TEST(Manifest, FillsTheTemplate) {
    // The first root is repeated as mediaRoot. The times are printed with six fixed decimals, so
    // 0.0000004 becomes 0.000000 and not an exponent form.
    const ManifestValues values{{"/m/a", "/m/\"b\""}, 3, 40, 512, 12.5, 0.0000004, 1700000000};
    EXPECT_EQ(manifest_json(values),
              "{\n"
              "  \"schema\": \"kelu.fst-index.v1\",\n"
              "  \"mediaRoot\": \"/m/a\",\n"
              "  \"mediaRoots\": [\"/m/a\", \"/m/\\\"b\\\"\"],\n"
              "  \"tracks\": 3,\n"
              "  \"keys\": 40,\n"
              "  \"indexBytes\": 512,\n"
              "  \"scanMs\": 12.500000,\n"
              "  \"buildMs\": 0.000000,\n"
              "  \"createdUnix\": 1700000000\n"
              "}\n");
}

// Takes unsigned values because one such as 0x9A in a braced list of char would be a narrowing
// error where char is signed.
std::string bytes(std::initializer_list<unsigned> values) {
    std::string out;
    for (const unsigned v : values) out.push_back(static_cast<char>(v));
    return out;
}

// Lays out a key map as a 16-byte header, the nodes, the key count and root address as
// little-endian 64-bit numbers, then the checksum. With a four-byte checksum the file is 36 bytes
// longer than its nodes.
std::string map_file(std::string nodes, std::uint64_t keys, std::uint64_t root_address,
                     std::string checksum) {
    std::string out = bytes({3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + nodes;
    for (const std::uint64_t v : {keys, root_address}) {
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    return out + checksum;
}

// createdUnix as written, checked to be a reading taken during the build.
std::uint64_t created_unix(const std::string& manifest, std::uint64_t before) {
    const std::string label = "\"createdUnix\": ";
    const std::size_t at = manifest.find(label);
    EXPECT_NE(at, std::string::npos);
    // stoull stops at the line end after the digits, so the rest of the manifest does no harm.
    const std::uint64_t value = std::stoull(manifest.substr(at + label.size()));
    EXPECT_GE(value, before);
    EXPECT_LE(value, *unix_seconds());
    return value;
}

// Byte order puts "Ab.MP3" before "ab.mp3", which fixes the ordinals. The extension matches in
// either case, but Ab.cdg is paired by exact name and so goes to track 0 alone.
TEST_F(IndexBuildTest, WritesTheFourFilesOfASmallIndexExactly) {
    file("media/ab.mp3");
    file("media/Ab.MP3");
    file("media/Ab.cdg");
    const std::uint64_t before = *unix_seconds();
    auto stats = build_index({path("media")}, path("out/nested/index"));
    ASSERT_TRUE(stats) << stats.error().message;
    EXPECT_EQ(stats->tracks, 2u);
    EXPECT_EQ(stats->keys, 1u);

    EXPECT_EQ(read(path("out/nested/index/tracks.tsv")),
              "ordinal\tmedia_rel\tcdg_rel\tartist\ttitle\tprovider\n"
              "0\t" +
                  path("media/Ab.MP3") + "\t" + path("media/Ab.cdg") +
                  "\t\tAb\t\n"
                  "1\t" +
                  path("media/ab.mp3") + "\t\t\tab\t\n");
    // Both titles give the same key, so key id 0 lists ordinals 0 and 1.
    EXPECT_EQ(read(path("out/nested/index/postings.tsv")), "0\t0\t1\n");
    // The four node bytes take offsets 16 to 19, and the root address is that of a node's last
    // byte, hence 19.
    const std::string key_map =
        map_file(bytes({0x00, 0x10, 0x9A, 0xC5}), 1, 19, bytes({0x68, 0xC5, 0xBD, 0xBA}));
    EXPECT_EQ(read(path("out/nested/index/keys.fst")), key_map);
    // index_bytes counts keys.fst alone, not the four files together.
    EXPECT_EQ(stats->index_bytes, key_map.size());

    const std::string manifest = read(path("out/nested/index/manifest.json"));
    // The timings and the creation time differ from run to run, so they are taken from the build's
    // result and the manifest; the remaining values are fixed.
    const ManifestValues expected{{path("media")},
                                  2,
                                  1,
                                  key_map.size(),
                                  stats->scan_ms,
                                  stats->build_ms,
                                  created_unix(manifest, before)};
    EXPECT_EQ(manifest, manifest_json(expected));
}

TEST_F(IndexBuildTest, AnEmptyFolderGivesAnEmptyIndex) {
    dir("media");
    file("media/notes.txt");
    auto stats = build_index({path("media")}, path("index"));
    ASSERT_TRUE(stats) << stats.error().message;
    EXPECT_EQ(stats->tracks, 0u);
    EXPECT_EQ(stats->keys, 0u);
    EXPECT_EQ(read(path("index/tracks.tsv")), tracks_tsv_header);
    EXPECT_EQ(tracks_tsv_header.size(), 48u);
    EXPECT_EQ(read(path("index/postings.tsv")), "");
    // Even without keys there is a root node, three bytes at offsets 16 to 18. The file is
    // therefore 36 + 3 = 39 bytes.
    EXPECT_EQ(read(path("index/keys.fst")),
              map_file(bytes({0, 0, 0}), 0, 18, bytes({0x54, 0x6B, 0x2D, 0x0F})));
    EXPECT_EQ(stats->index_bytes, 39u);
}

TEST_F(IndexBuildTest, EscapesNamesAndRootsThatHoldSpecialCharacters) {
    // Quotes and the control byte pass through TSV unchanged but need escaping in the manifest, so
    // one folder name exercises both formats.
    const std::string library = "lib \"q\" \x01";
    file(library + "/Tab\tand\\back - Line\nbreak.mp3");
    file(library + "/Queen - Bohemian Rhapsody [SF].mp3");
    file(library + "/Queen - Bohemian Rhapsody [SF].cdg");
    // The same folder again, through another spelling: each file once.
    auto stats = build_index({path(library), path(library + "/.")}, path("index"));
    ASSERT_TRUE(stats) << stats.error().message;
    ASSERT_EQ(stats->tracks, 2u);
    const std::string root_text = path(library);
    EXPECT_EQ(read(path("index/tracks.tsv")),
              std::string(tracks_tsv_header) + "0\t" + root_text +
                  "/Queen - Bohemian Rhapsody [SF].mp3\t" + root_text +
                  "/Queen - Bohemian Rhapsody [SF].cdg\tQueen\tBohemian Rhapsody\tSF\n"
                  "1\t" +
                  tsv_escape(root_text) +
                  "/Tab\\tand\\\\back - Line\\nbreak.mp3\t\tTab\\tand\\\\back\tLine\\nbreak\t\n");

    // Line i of postings.tsv holds the ordinals of key id i, and keys.fst maps
    // the key to i.
    const std::vector<Track> tracks = *scan_media_roots({root_text});
    // Keys are derived again from a scan of the single root. They match the build's only if the
    // second spelling added no tracks, and a key's place in entries() is its id.
    const auto entries = derive_keys(tracks).entries();
    ASSERT_EQ(entries.size(), stats->keys);
    std::string expected_postings;
    auto key_map = load_fst(read(path("index/keys.fst")));
    ASSERT_TRUE(key_map);
    for (std::size_t id = 0; id < entries.size(); ++id) {
        expected_postings += std::to_string(id);
        for (const std::uint32_t ordinal : entries[id].second) {
            expected_postings += "\t" + std::to_string(ordinal);
        }
        expected_postings += "\n";
        EXPECT_EQ(*fst_get(*key_map, entries[id].first), id) << entries[id].first;
    }
    EXPECT_EQ(read(path("index/postings.tsv")), expected_postings);
    // The TAB and the backslash in the artist act as word breaks, and a key also starts at a later
    // word: "Tab", "and", "back" yields "and back", held by track 1.
    EXPECT_EQ(entries.front().first, "and back");
    EXPECT_EQ(entries.front().second, std::vector<std::uint32_t>{1});

    const std::string manifest = read(path("index/manifest.json"));
    const std::string escaped_root = json_escape(root_text);
    EXPECT_NE(escaped_root.find("lib \\\"q\\\" \\u0001"), std::string::npos);
    EXPECT_NE(manifest.find("  \"mediaRoot\": \"" + escaped_root + "\",\n"), std::string::npos);
    // Both spellings are listed, and the trailing "/." is gone from the second, so the same root
    // appears twice although its files are indexed once.
    EXPECT_NE(
        manifest.find("  \"mediaRoots\": [\"" + escaped_root + "\", \"" + escaped_root + "\"],\n"),
        std::string::npos);
}

// A regular file stands where a parent folder is needed, so the system refuses the path, and its
// own wording must reach the caller.
TEST_F(IndexBuildTest, AnOutputPathUnderAFileFailsWithTheOsError) {
    file("media/a.mp3");
    file("blocker");
    auto stats = build_index({path("media")}, path("blocker/index"));
    ASSERT_FALSE(stats);
    EXPECT_EQ(stats.error().kind, ErrorKind::Described);
    EXPECT_NE(stats.error().message.find("Not a directory"), std::string::npos);
}

// The lines are made in runs on several threads: more tracks than a run, and
// a name to escape in the last one, still give one file in ordinal order.
TEST_F(IndexBuildTest, TracksTsvOfManyRunsKeepsTheOrdinalOrder) {
    std::vector<Track> tracks;
    std::string expected(tracks_tsv_header);
    for (std::uint32_t i = 0; i < 20000; ++i) {
        tracks.push_back({"/m/" + std::to_string(i) + (i == 19999 ? "\ttab.mp3" : ".mp3"), "", "",
                          "Song " + std::to_string(i), i % 2 == 0 ? "SF" : "", i});
        // The expected text is built one line at a time in a single thread, as the reference for
        // the threaded writer.
        expected += tracks_tsv_line(tracks.back());
    }
    ASSERT_TRUE(write_tracks_tsv(path("tracks.tsv"), tracks));
    EXPECT_EQ(read(path("tracks.tsv")), expected);
    // Both sides of the comparison above may share the line formatter, so the escaped TAB is also
    // checked against a literal.
    EXPECT_NE(expected.find("19999\t/m/19999\\ttab.mp3\t"), std::string::npos);
}

}  // namespace
}  // namespace kelu::indexer

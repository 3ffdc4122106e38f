/*
 * Checks the command line from the words of a call to the exit status and the exact text on both
 * output streams. The first tests call the parsing and reporting functions directly. The later
 * ones pass whole command lines to indexer_main with string streams, on files in a temporary tree,
 * and one starts the built program because it needs another user's permissions. Status 2 goes with
 * the usage text and status 1 with a command that was recognised but failed, in both cases with
 * nothing on standard output.
 */
#include "kelu/indexer/cli.hpp"

#include <sys/stat.h>

#include <map>
#include <regex>
#include <sstream>

#include "kelu/platform/system_error.hpp"
#include "kelu/test_support/program_runs.hpp"
#include "kelu/test_support/temp_tree_fixture.hpp"

namespace kelu::indexer {
namespace {

struct Outcome {
    // No test expects -1, so a status that was never set cannot pass for a result.
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the command line within the test process. The words must begin with the program's name, as
// in argv, and the command is the second word.
Outcome run(std::vector<std::string> words) {
    std::ostringstream out, err;
    Outcome r;
    r.status = indexer_main(words, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

std::vector<std::string> with_program(std::vector<std::string> args) {
    args.insert(args.begin(), "kelu-indexer");
    return args;
}

// Spelled out here, not taken from the program: users and their scripts read it.
constexpr std::string_view expected_usage =
    "usage:\n"
    "  kelu-indexer build --media-root <dir> [--media-root <dir> ...] --out <index-dir>\n"
    "  kelu-indexer watch --media-root <dir> [--media-root <dir> ...] --out <index-root> "
    "[--interval-seconds <n>]\n"
    "  kelu-indexer search --index <index-dir-or-root> --query <text> [--distance <n>]\n"
    "  kelu-indexer bench --media-root <dir>\n";

// The size and the number of newlines are those of the literal in this test; the terminating null
// is not part of a string_view's size.
TEST(Usage, IsFiveLinesOf321Bytes) {
    EXPECT_EQ(usage_text(), expected_usage);
    EXPECT_EQ(expected_usage.size(), 321u);
    EXPECT_EQ(std::count(expected_usage.begin(), expected_usage.end(), '\n'), 5);
}

TEST(Usage, MissingOrUnknownCommandsPrintItToStandardErrorWithStatus2) {
    // The command must be the second word and match exactly: another case, a trailing space or an
    // option in its place makes it unknown. An empty list, without even a program name, must not
    // be read past its end.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"kelu-indexer"},
        {"kelu-indexer", "Build", "--out", "x"},
        {"kelu-indexer", "BUILD"},
        {"kelu-indexer", "frobnicate"},
        {"kelu-indexer", ""},
        {"kelu-indexer", "--out", "build"},
        {"kelu-indexer", "build "},
    };
    for (const auto& words : cases) {
        const Outcome r = run(words);
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(words);
        EXPECT_EQ(r.err, expected_usage);
        EXPECT_EQ(r.out, "");
    }
}

// One lookup with both answers: value is what option_value gives, the first match or nothing, and
// values is what option_values gives, all matches in order.
struct OptionCase {
    std::vector<std::string> words;
    std::string name;
    std::optional<std::string> value;
    std::vector<std::string> values;
};

// Each word equal to the name yields the word after it, and that word is then examined as a name
// too. In "--out --media-root --media-root a", looking up --media-root gives "--media-root" and
// then "a", since the pairs overlap. A name at the end has no value, which differs from an empty
// value: {"build", "--out", ""} gives "".
TEST(Options, EachIsLookedUpByItselfInAdjacentPairs) {
    const std::vector<OptionCase> cases = {
        {{"build", "--out", "a", "--out", "b"}, "--out", "a", {"a", "b"}},
        {{"build", "--media-root", "a", "--out"}, "--out", std::nullopt, {}},
        {{"build", "--media-root", "a", "--media-root", "b"}, "--media-root", "a", {"a", "b"}},
        {{"build", "--out", "--media-root", "--media-root", "a"},
         "--out",
         "--media-root",
         {"--media-root"}},
        {{"build", "--out", "--media-root", "--media-root", "a"},
         "--media-root",
         "--media-root",
         {"--media-root", "a"}},
        {{"build", "--verbose", "--out", "x", "--media-root", "a"}, "--out", "x", {"x"}},
        {{"build", "--OUT", "x", "-out", "y", "--out=z"}, "--out", std::nullopt, {}},
        {{"build", "--out", ""}, "--out", "", {""}},
        {{"search", "--query", "--distance", "--distance", "3"},
         "--distance",
         "--distance",
         {"--distance", "3"}},
        {{"--out"}, "--out", std::nullopt, {}},
        {{}, "--out", std::nullopt, {}},
    };
    for (const OptionCase& c : cases) {
        EXPECT_EQ(option_value(c.words, c.name), c.value) << ::testing::PrintToString(c.words);
        EXPECT_EQ(option_values(c.words, c.name), c.values) << ::testing::PrintToString(c.words);
    }
}

TEST(Options, NumbersTakeAnOptionalPlusAndDigitsThatFit) {
    // The upper bound is that of 32 bits: 4294967295 is accepted and the next number gives no
    // value instead of wrapping to 0. Leading zeros are allowed, while signs other than one plus,
    // spaces and exponents are not.
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> distances = {
        {"2", 2},
        {"+3", 3},
        {"0", 0},
        {"007", 7},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"-1", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"++1", std::nullopt},
        {"1e3", std::nullopt},
        {"\xD9\xA1", std::nullopt},  // an Arabic-Indic digit
    };
    for (const auto& [text, value] : distances) EXPECT_EQ(parse_distance(text), value) << text;

    // Intervals follow the same rules with 64 bits, so 18446744073709551615 is the largest one. A
    // minus is refused even before zero.
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> intervals = {
        {"0", 0},
        {"300", 300},
        {"+18446744073709551615", 18446744073709551615u},
        {"18446744073709551616", std::nullopt},
        {"abc", std::nullopt},
        {"-0", std::nullopt},
    };
    for (const auto& [text, value] : intervals) {
        EXPECT_EQ(parse_interval_seconds(text), value) << text;
    }
}

TEST(ErrorReport, AnEscapedFailureIsReportedInTheFormOfTheCommandItStopped) {
    // The commands of the automation layer, data and capabilities, report as a JSON object, the
    // others as a line of text with the message in quotes. The name must match exactly, so "Data"
    // gets the text form, as does an empty argument.
    const struct {
        std::string first_argument;
        std::string report;
    } cases[] = {
        {"data", "{\"schemaVersion\":1,\"status\":\"error\",\"message\":\"out of memory\"}\n"},
        {"capabilities",
         "{\"schemaVersion\":1,\"status\":\"error\",\"message\":\"out of memory\"}\n"},
        {"build", "Error: \"out of memory\"\n"},
        {"Data", "Error: \"out of memory\"\n"},
        {"", "Error: \"out of memory\"\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream err;
        report_escaped_failure(c.first_argument, "out of memory", err);
        EXPECT_EQ(err.str(), c.report) << c.first_argument;
    }
}

TEST(BuildLine, IsCompactJsonFromAFixedTemplate) {
    // The stats are, in order, tracks, keys, index bytes, scan time and build time. Times are
    // printed with six decimals, so 12.5 becomes 12.500000.
    EXPECT_EQ(build_line(BuildStats{5, 45, 774, 12.5, 0.25}),
              "{\"name\":\"kelu_indexer_build\",\"tracks\":5,\"keys\":45,\"indexBytes\":774,"
              "\"scanMs\":12.500000,\"buildMs\":0.250000,\"ok\":true}\n");
}

TEST(Commands, MissingOptionsAreReportedBeforeAnyWork) {
    // When several options are missing, only the first one checked is named: build asks for --out
    // before --media-root, and search for --index before --query. An option that ends the line
    // without a value counts as missing.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"build"}, "--out is required"},
        {{"build", "--media-root", "a"}, "--out is required"},
        {{"build", "--media-root", "a", "--out"}, "--out is required"},
        {{"build", "--out", "x"}, "at least one --media-root is required"},
        {{"watch", "--media-root", "a"}, "--out is required"},
        {{"search", "--query", "q"}, "--index is required"},
        {{"search", "--index", "i"}, "--query is required"},
        {{"search"}, "--index is required"},
        {{"bench"}, "--media-root is required"},
        {{"bench", "--media-root"}, "--media-root is required"},
    };
    for (const auto& [args, message] : cases) {
        const Outcome r = run(with_program(args));
        EXPECT_EQ(r.status, 1) << message;
        EXPECT_EQ(r.err, "Error: \"" + message + "\"\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(Commands, ArgumentsThatAreNotUtf8AreNamedOnOneLine) {
    // Arguments are counted from 0 with the program's name as number 0, so "caf\xE9" is argument
    // 3. The invalid byte E9 is shown as the replacement character U+FFFD, whose UTF-8 form is EF
    // BF BD, which keeps the message itself valid.
    const Outcome r = run({"kelu-indexer", "build", "--media-root", "caf\xE9", "--out", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: argument 3 is not valid UTF-8: \"caf\xEF\xBF\xBD\"\n");
}

using CommandTest = test_support::TempTreeFixture;

// Both media roots are used, which gives two tracks, but only the first --out. The unknown word
// --verbose is passed over without an error.
TEST_F(CommandTest, BuildPrintsOneLineAndWritesToTheFirstOut) {
    file("a/one.mp3");
    file("b/two.mp3");
    const Outcome r =
        run(with_program({"build", "--verbose", "--media-root", path("a"), "--out", path("first"),
                          "--media-root", path("b"), "--out", path("second")}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::regex_match(
        r.out, std::regex("\\{\"name\":\"kelu_indexer_build\",\"tracks\":2,\"keys\":[0-9]+,"
                          "\"indexBytes\":[0-9]+,\"scanMs\":[0-9]+\\.[0-9]{6},"
                          "\"buildMs\":[0-9]+\\.[0-9]{6},\"ok\":true\\}\n")))
        << r.out;
    struct stat st {};
    EXPECT_EQ(::stat(path("first/manifest.json").c_str(), &st), 0);
    // The second --out must not even be created.
    EXPECT_NE(::stat(path("second").c_str(), &st), 0);
    const std::string tracks = read(path("first/tracks.tsv"));
    EXPECT_LT(tracks.find("/a/one.mp3"), tracks.find("/b/two.mp3"));
}

// A search of an index root that watch keeps reads the generation current.txt
// names: a build into the root, or anywhere in its generations, reached by
// any path or link, is refused before it scans (the media folder given does
// not exist), writes or removes a file.
TEST_F(CommandTest, BuildRefusesAnIndexRootThatWatchKeepsAndItsGenerations) {
    // The tree holds a root with a published generation and one that has none yet, along with
    // links to a generation, to a missing generation, to the root and, by a relative target, from
    // inside the root to its generations.
    file("live/current.txt", "generations/1\n");
    dir("live/generations/0");
    dir("live/generations/1");
    dir("starting/generations");  // watch's first sweep is on its way
    link(path("live/generations/1"), "to-current");
    link(path("live/generations/new"), "to-new");  // nothing there yet
    link(path("live"), "to-live");
    link("generations", "live/generations-link");
    // Puts together the expected message. The place names the root that was found, while out is
    // repeated as it was typed, so a build through to-current names live in one part and
    // to-current in the other. What the root holds decides the clause on what its searches read:
    // with current.txt a generation is already named, with only a generations folder one will be.
    const auto refusal = [&](const std::string& place, const std::string& held,
                             const std::string& out) {
        const std::string read =
            held == "current.txt" ? "the generation current.txt names"
                                  : "the generation its current.txt will name once watch writes it";
        return "Error: \"--out is " + place + " (it holds " + held + "), whose searches read " +
               read + ": use watch, or build into another folder: " + out + "\"\n";
    };
    const std::string in_live = "in the generations of the watch index root " + path("live");
    // The first three outputs are roots themselves, the rest lie at or below a generations folder.
    // Neither the last folder nor those above it need to exist: new/deeper is refused, and so is
    // none/../generations/2, where the step through the missing folder none is cancelled by the
    // two dots.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {path("live"), refusal("a watch index root", "current.txt", path("live"))},
        {path("starting"), refusal("a watch index root", "generations", path("starting"))},
        {path("to-live"), refusal("a watch index root", "current.txt", path("to-live"))},
        {path("live/generations/1"), refusal(in_live, "current.txt", path("live/generations/1"))},
        {path("live/generations/0"), refusal(in_live, "current.txt", path("live/generations/0"))},
        {path("live/generations"), refusal(in_live, "current.txt", path("live/generations"))},
        {path("live/generations/new/deeper"),
         refusal(in_live, "current.txt", path("live/generations/new/deeper"))},
        {path("live/none/../generations/2"),
         refusal(in_live, "current.txt", path("live/none/../generations/2"))},
        {path("to-current"), refusal(in_live, "current.txt", path("to-current"))},
        {path("to-new"), refusal(in_live, "current.txt", path("to-new"))},
        {path("live/generations-link/1"),
         refusal(in_live, "current.txt", path("live/generations-link/1"))},
    };
    // A killed build's file, which a build would remove first.
    file("live/generations/1/.tracks.tsv.4194305-0.tmp");
    for (const auto& [out, expected] : cases) {
        SCOPED_TRACE(out);
        // Taken anew for each case, so that a change is blamed on the build that made it. The
        // empty name stands for the top of the temporary tree, where a stray folder beside live
        // would show.
        std::map<std::string, test_support::DirectoryState> before;
        for (const std::string folder : {"", "live", "live/generations", "live/generations/1"})
            before[folder] = test_support::directory_state(path(folder));
        const Outcome r =
            run(with_program({"build", "--media-root", path("nowhere"), "--out", out}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // The media folder is missing too, so a build that looked at it first would fail with a
        // canonicalize error instead of this message.
        EXPECT_EQ(r.err, expected);
        // An empty text means no change, which also shows that the leftover temporary file has not
        // been swept away.
        for (const auto& [folder, state] : before) {
            EXPECT_EQ(
                test_support::changes_between(state, test_support::directory_state(path(folder))),
                "")
                << folder;
        }
    }
    // A folder inside the root but beside its generations is no generation;
    // below a root that has published none yet no search reads; and a folder
    // named generations is anyone's, also once a build has made it.
    file("media/Toto - Africa.mp3");
    // The path plain/generations comes twice on purpose: the first build creates the folder and
    // the second must still accept it. The folder starting is refused as an output in itself, but
    // a generation below it is allowed because it has no current.txt.
    for (const std::string out : {"live/kept", "starting/generations/3", "plain/generations",
                                  "plain/generations", "generations/deeper"}) {
        SCOPED_TRACE(out);
        const Outcome r =
            run(with_program({"build", "--media-root", path("media"), "--out", path(out)}));
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// A root whose listing is denied still shows its pointer to a lookup, and is
// refused as well, to a user who may only pass through it and write there.
TEST_F(CommandTest, BuildRefusesAnIndexRootThatItCannotList) {
    // The built program is started here, not called, so that it can run as an ordinary user:
    // permission bits do not hold back root, and the denied listing would have no effect.
    const std::string program = KELU_INDEXER_PROGRAM;
    ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program << " is not built";
    file("media/Toto - Africa.mp3");
    file("live/current.txt", "generations/1\n");
    dir("live/generations/1");
    // Mode 0711 lets other users pass through the top folder without listing it.
    ASSERT_EQ(::chmod(root.c_str(), 0711), 0);
    // Mode 0333 gives write and search permission but no read permission. Listing live fails, yet
    // live/current.txt can still be looked up by name and new files could be created, so nothing
    // but the refusal keeps a build out.
    ASSERT_EQ(::chmod(path("live").c_str(), 0333), 0);
    // Taken after the modes are set, so that the comparison at the end shows only what the run
    // changed.
    const auto before = test_support::directory_state(path("live"));
    const test_support::RunEnd end = test_support::run_program(
        program, {"build", "--media-root", path("media"), "--out", path("live")}, root,
        {"/dev/null", path("stdout"), path("stderr")}, {.ordinary_user = true});
    // The message is the one given for a root that can be listed: the denied listing is neither
    // reported as an error nor taken to mean that the folder is free.
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(read(path("stdout")), "");
    EXPECT_EQ(read(path("stderr")),
              "Error: \"--out is a watch index root (it holds current.txt), whose searches read "
              "the generation current.txt names: use watch, or build into another folder: " +
                  path("live") + "\"\n");
    EXPECT_EQ(test_support::changes_between(before, test_support::directory_state(path("live"))),
              "");
}

TEST_F(CommandTest, OptionNamesAsValuesAreTakenLiterally) {
    // --out is the word --media-root; the roots are --media-root and a, and the
    // first of them does not exist here.
    const Outcome r =
        run(with_program({"build", "--out", "--media-root", "--media-root", path("a")}));
    EXPECT_EQ(r.status, 1);
    // The failure names the first root, so the word after the first --media-root was taken as a
    // path even though it looks like an option.
    EXPECT_TRUE(r.err.starts_with("Error: canonicalize \"--media-root\": ")) << r.err;
}

TEST_F(CommandTest, SearchPrintsItsDocumentOrItsError) {
    file("media/Queen - Bohemian Rhapsody [SF].mp3");
    ASSERT_EQ(
        run(with_program({"build", "--media-root", path("media"), "--out", path("index")})).status,
        0);
    // The distance "x" is no number, so the default of 2 is used without an error. The query is
    // lowercased, and "rapsody" is one inserted letter away from "rhapsody", well within that
    // distance.
    const Outcome found = run(with_program(
        {"search", "--index", path("index"), "--query", "Bohemian Rapsody", "--distance", "x"}));
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.err, "");
    EXPECT_TRUE(found.out.find("\n  \"query\": \"bohemian rapsody\",\n  \"distance\": 2,\n") !=
                std::string::npos)
        << found.out;
    EXPECT_TRUE(found.out.find("\n  \"matches\": 1,\n") != std::string::npos) << found.out;

    // A folder without current.txt is taken as an index itself, so the error is about its
    // keys.fst. It is printed without quotes, unlike the messages about missing options.
    const Outcome missing = run(with_program({"search", "--index", path("none"), "--query", "q"}));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "Error: " + system_error("open", path("none/keys.fst"), ENOENT).message + "\n");

    // The automaton's state limit shows as its own word, not as a quoted message.
    const Outcome limit = run(with_program(
        {"search", "--index", path("index"), "--query", "q", "--distance", "4294967295"}));
    // 4294967295 is the largest distance that the option accepts, so the value gets past the
    // parser and the search itself has to refuse it.
    EXPECT_EQ(limit.status, 1);
    EXPECT_EQ(limit.out, "");
    EXPECT_EQ(limit.err, "Error: TooManyStates(10000)\n");

    // Read as plain text, the pointer leads out of root to the good index built above. The search
    // must refuse the pointer for its form and not follow it there.
    file("root/current.txt", "generations/../../index\n");
    const Outcome pointer = run(with_program({"search", "--index", path("root"), "--query", "q"}));
    EXPECT_EQ(pointer.status, 1);
    EXPECT_EQ(pointer.err, "Error: \"invalid current index pointer\"\n");
}

// The first root does not exist and the second does, so an error about the first shows that bench
// does not fall back to the other.
TEST_F(CommandTest, BenchUsesOnlyTheFirstMediaRoot) {
    dir("tmp");
    const char* saved = std::getenv("TMPDIR");
    // Copied before setenv can invalidate the text behind saved. TMPDIR points into the fixture's
    // tree for this run, because a bench whose build fails leaves its scratch directory behind.
    const std::string restore = saved != nullptr ? saved : "";
    ::setenv("TMPDIR", path("tmp").c_str(), 1);
    file("b/song.mp3");
    const Outcome r =
        run(with_program({"bench", "--media-root", path("a"), "--media-root", path("b")}));
    // The environment is put back before the checks, and a variable that was unset before is
    // removed again instead of being left empty.
    if (saved != nullptr) {
        ::setenv("TMPDIR", restore.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: " + system_error("canonicalize", path("a"), ENOENT).message + "\n");
}

}  // namespace
}  // namespace kelu::indexer

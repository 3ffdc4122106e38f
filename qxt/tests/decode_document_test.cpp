// The document frame and object bodies.
#include <gtest/gtest.h>

#include "kelu/qxt/decode.hpp"
#include "qxt_test_support.hpp"

namespace kelu::qxt {
namespace {

using testing::document;
using testing::expect_decodes;
using testing::expect_errors;

// The last row passes a summary of counts=3 although no section has a deferred count. That decodes
// because the summary is compared only when the document holds a [?] section; making the
// comparison unconditional would turn this empty object into a count_mismatch. The spacing row
// shows that runs of spaces separate header fields and that an unknown field such as x=1 is
// accepted beside the profile.
TEST(QxtDocument, HeaderAloneOrWithOnlyDroppedLinesIsTheEmptyObject) {
    expect_decodes({
        {"QXT profile=generic", "{}"},
        {"QXT profile=generic\n", "{}"},
        {"QXT profile=generic\r\n\r\n", "{}"},
        {"QXT  profile=generic   x=1\n", "{}"},
        {"QXT profile=generic =x\n", "{}"},  // an empty header key is accepted
        {document({"# a comment", "", "   # indented comment", "##! counts=3"}), "{}"},
    });
}

// A leading "=" makes the root a scalar and "## [" makes it an array; other openings fall through
// to an object body. The choice is made once: after a=1, the line "## [x]" names a member instead.
// Indentation before the root line is ignored, and blank or comment lines may follow a scalar
// because they are dropped first. In the three-item list, k=true sits two spaces in, one level
// below "@2 {}", so it fills that item's object.
TEST(QxtDocument, RootFormsFollowTheFirstContentLine) {
    expect_decodes({
        {document({"=42"}), "42"},
        {document({"=-7"}), "-7"},
        {document({"=1.5"}), "1.5"},
        {document({"="}), "\"\""},
        {document({"=-"}), "null"},
        {document({"=x y "}), "\"x y\""},  // the trimmed line's token
        {document({"  =5"}), "5"},
        {document({"=\"a b\"", "", "# after"}), "\"a b\""},
        {document({"## [2]: a,b"}), "[\"a\",\"b\"]"},
        {document({"  ## [0]"}), "[]"},
        {document({"## [3]", "@0 =1", "@1 [2]: 2,3", "@2 {}", "  k=true"}),
         "[1,[2,3],{\"k\":true}]"},
        {document({"## [2]", "@0 {}", "@1 {}"}), "[{},{}]"},
    });
}

// Members keep document order, so b stays before a. A member line splits at the first "=" outside
// quotes: a==1 gives the value "=1". The key is trimmed but the value is not, which is why "k  =
// x" yields " x". In a "##" line, a space before the bracket separates name from count: "##  [0]"
// is an array under the empty name, while "## [x]" is an object named "[x]". Quotes keep a bracket
// inside the name. Carriage returns are stripped from the end of a line, but one between
// characters stays.
TEST(QxtDocument, ObjectBodiesReadMembersNestedObjectsAndSections) {
    expect_decodes({
        {document({"b=1", "a=2"}), "{\"b\":1,\"a\":2}"},
        {document({"\"a b=c\"=1", "k  = x"}), "{\"a b=c\":1,\"k\":\" x\"}"},
        {document({"\"\"=1", "\"=\"=2"}), "{\"\":1,\"=\":2}"},
        {document({"a==1"}), "{\"a\":\"=1\"}"},
        {document({"## o", "  x=1"}), "{\"o\":{\"x\":1}}"},
        {document({"## o", "  x=1", "y=2"}), "{\"o\":{\"x\":1},\"y\":2}"},
        {document({"## o", "  ## p", "    x=1", "  y=2", "z=3"}),
         "{\"o\":{\"p\":{\"x\":1},\"y\":2},\"z\":3}"},
        {document({"## o", "## p"}), "{\"o\":{},\"p\":{}}"},
        {document({"## o", "  x=1", "## o2", "  x=2"}), "{\"o\":{\"x\":1},\"o2\":{\"x\":2}}"},
        {document({"## ", "  x=1"}), "{\"\":{\"x\":1}}"},
        {document({"a=1", "## [x]"}), "{\"a\":1,\"[x]\":{}}"},
        {document({"a=1", "##  [0]"}), "{\"a\":1,\"\":[]}"},
        {document({"## \"k [x]\" [1]: 5"}), "{\"k [x]\":[5]}"},
        {document({"## \"q\" ", "  x=1"}), "{\"q\":{\"x\":1}}"},
        {document({"list[3]: a, b ,c"}), "{\"list\":[\"a\",\"b\",\"c\"]}"},
        {document({"\"my list\"[2]: 1,2"}), "{\"my list\":[1,2]}"},
        {document({"e[0]:"}), "{\"e\":[]}"},
        {document({"a=x\ty"}), "{\"a\":\"x\\ty\"}"},  // a tab after text is content
        {document({"a=1\r", "b=2\r\r"}), "{\"a\":1,\"b\":2}"},
        {document({"a=x\ry"}), "{\"a\":\"x\\ry\"}"},
    });
}

// Several rows hold two faults, to pin which is reported first. Header fields are checked for form
// and duplicates before the profile's value, so "a=1 a=2 profile=graph" reports the duplicate.
// Keys are compared after trimming and unquoting, hence a and "a" collide. A line of spaces is
// content, unlike an empty one, so its error depends on its indentation. The string_view takes
// length 4 because the NUL would otherwise end the text, and the literal after \x85 is split so
// that b is not read as a hex digit. The header and its newline fill bytes 0 to 19, so \xFF is at
// index 20.
TEST(QxtDocument, EveryDocumentErrorTextIsExact) {
    expect_errors({
        {"", "missing_header: empty input"},
        {"\r\n\n", "missing_header: empty input"},
        {"QXT", "missing_header: first line does not begin with QXT"},
        {"qxt profile=generic", "missing_header: first line does not begin with QXT"},
        {"QXTprofile=generic", "missing_header: first line does not begin with QXT"},
        {"\nQXT profile=generic", "missing_header: first line does not begin with QXT"},
        {"QXT profile=generic x", "malformed_header_field: x"},
        {"QXT profile=generic profile=generic", "duplicate_header_field: profile"},
        {"QXT a=1 a=2 profile=graph", "duplicate_header_field: a"},
        {"QXT x profile=graph", "malformed_header_field: x"},
        {"QXT x=1", "missing_profile"},
        {"QXT profile=", "missing_profile"},
        {"QXT profile=Generic", "unknown_profile: Generic"},
        {"QXT profile=graph", "unknown_profile: graph"},
        {document({"\tx=1"}), "tab_indentation: tabs in leading whitespace"},
        {document({"  \t# comment"}), "tab_indentation: tabs in leading whitespace"},
        {document({"a=1", "  \t"}), "tab_indentation: tabs in leading whitespace"},
        {document({"=1", "=2"}), "trailing_characters: extra lines after root scalar"},
        {document({"=1", "  "}), "trailing_characters: extra lines after root scalar"},
        {document({"=~"}), "invalid_missing: ~ outside tabular row cell"},
        {document({"=^"}), "invalid_attachment_marker: ^ outside tabular row cell"},
        {document({"## [1]: a", "b=1"}),
         "count_mismatch: declared count is fewer than the rows present"},
        {document({"## [0]", "@0 =1"}),
         "count_mismatch: declared count is fewer than the rows present"},
        {document({"## o", "   x=1"}),
         "invalid_indent: indentation increases by more than one level"},
        {document({"  x=1"}), "invalid_indent: indentation increases by more than one level"},
        {document({"x=1", " y=2"}), "invalid_indent: indentation increases by more than one level"},
        {document({"## o", "  x=1", "  "}),
         "invalid_line: unexpected content in object body: \"\""},
        {document({"x=1", "  "}), "invalid_indent: indentation increases by more than one level"},
        {document({"## o", " "}), "invalid_indent: indentation increases by more than one level"},
        {document({"a=1", "a=2"}), "duplicate_key: a"},
        {document({"a=1", "\"a\"=2"}), "duplicate_key: a"},
        {document({" a =1", "a=2"}),
         "invalid_indent: indentation increases by more than one level"},
        {document({"a =1", "a=2"}), "duplicate_key: a"},
        {document({"## o", "o=1"}), "duplicate_key: o"},
        {document({"o=1", "## o [0]"}), "duplicate_key: o"},
        {document({"o=1", "o[1]: 2"}), "duplicate_key: o"},
        {document({"## o", "  x=1", "  x=2"}), "duplicate_key: x"},
        {document({"a|b"}), "orphan_inline_attachment: a|b"},
        {document({"@0 =1"}), "invalid_line: unexpected content in object body: \"@0 =1\""},
        {document({"@0 a|b"}), "orphan_inline_attachment: @0 a|b"},
        {document({"##x=1"}), "invalid_line: unexpected content in object body: \"##x=1\""},
        {document({"x[1] y"}), "invalid_line: unexpected content in object body: \"x[1] y\""},
        {document({"x[1]:y"}), "invalid_line: unexpected content in object body: \"x[1]:y\""},
        {document({"\""}), "invalid_line: unexpected content in object body: \"\\\"\""},
        {document({"##x"}), "invalid_line: unexpected content in object body: \"##x\""},
        {document({"a\\b\tc"}), "invalid_line: unexpected content in object body: \"a\\\\b\\tc\""},
        {document({std::string_view("a\0b\x01", 4)}),
         "invalid_line: unexpected content in object body: \"a\\0b\\u{1}\""},
        {document({"a\xC2\x85"
                   "b"}),
         "invalid_line: unexpected content in object body: \"a\\u{85}b\""},
        {document({"a=\"x"}), "unterminated_quote"},
        {document({"\"a=1"}), "invalid_line: unexpected content in object body: \"\\\"a=1\""},
        {document({"\"a\\q\"=1"}), "invalid_escape: unknown \\q"},
        {document({"## \"a\\q\"", "x=1"}), "invalid_escape: unknown \\q"},
        {std::string("QXT profile=generic\n\xFF"),
         "invalid utf-8 sequence of 1 bytes from index 20"},
    });
}

// Here y=2 falls from depth 3 to depth 0, so the bodies of c, b and a end on the same line. Each
// must leave that line unread for its caller: if b or a consumed it on the way out, y would land
// in the wrong object or be lost before the root body could take it.
TEST(QxtDocument, ReadsOnlyTheLinesOfItsOwnLevel) {
    // A nested body ends at a shallower line, which its parent then reads.
    expect_decodes({
        {document({"## a", "  ## b", "    ## c", "      x=1", "y=2"}),
         "{\"a\":{\"b\":{\"c\":{\"x\":1}}},\"y\":2}"},
    });
}

}  // namespace
}  // namespace kelu::qxt

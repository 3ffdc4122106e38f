// Table rows: cells, markers, attachments, inline schemas, array attachments
// and path columns.
#include <gtest/gtest.h>

#include "kelu/qxt/decode.hpp"
#include "kelu/text.hpp"
#include "qxt_test_support.hpp"

namespace kelu::qxt {
namespace {

using testing::document;
using testing::expect_decodes;
using testing::expect_errors;

// Splitting a row trims nothing, and a bare cell gets its type from its look. In "1"| 2 the quotes
// make the first cell text, and the leading space makes the second the text " 2" instead of a
// number. A "-" cell gives null, while "~" leaves the member out, so -|~ under {a,b} is an object
// holding only a null a.
TEST(QxtTable, RowsReadTheirCellsExactlyAsSplit) {
    // A "^" cell in a row without an "@" index is left out, so ^|2 under {a,b} gives b alone. The
    // "@" prefix is taken off only when a number follows it: "@0 1" is the cell 1, while "@x 1"
    // stays whole as text. With [?] the rows run on until a header or a line of smaller indent
    // ends them.
    expect_decodes({
        {document({"## t [2]{a,b}", "1|x", "-|~"}), "{\"t\":[{\"a\":1,\"b\":\"x\"},{\"a\":null}]}"},
        {document({"## t [1]{a,b}", "\"1\"| 2"}), "{\"t\":[{\"a\":\"1\",\"b\":\" 2\"}]}"},
        {document({"## t [1]{a}", "\"x|y\""}), "{\"t\":[{\"a\":\"x|y\"}]}"},
        {document({"## t [1]{b,a}", "^{x}|@y"}), "{\"t\":[{\"a\":\"@y\"}]}"},
        {document({"## t [?]{a}", "1", "2", "## u", "  x=1"}),
         "{\"t\":[{\"a\":1},{\"a\":2}],\"u\":{\"x\":1}}"},
        {document({"## o", "  ## t [?]{a}", "  1", "  2", "y=3"}),
         "{\"o\":{\"t\":[{\"a\":1},{\"a\":2}]},\"y\":3}"},
        {document({"## [2]{a}", "@0 1", "@1 2"}), "[{\"a\":1},{\"a\":2}]"},
        {document({"## [1]{a}", "@x 1"}), "[{\"a\":\"@x 1\"}]"},
        {document({"## [1]{a,b}", "^|2"}), "[{\"b\":2}]"},
        {document({"## [1]{o}", "^{x,y}"}), "[{}]"},
    });
}

// With a number in the brackets, the table takes that many lines and hands the next one back to
// whoever opened it. After the two rows of t [2], x=3 is therefore read as a member beside t, not
// as a third row.
TEST(QxtTable, ADeclaredCountLeavesLaterLinesToTheCaller) {
    expect_decodes({
        {document({"## t [2]{a}", "1", "2", "x=3"}), "{\"t\":[{\"a\":1},{\"a\":2}],\"x\":3}"},
        // A table of no rows reads none: the next line belongs to the body.
        {document({"## t [0]{a}", "x=1"}), "{\"t\":[],\"x\":1}"},
        {document({"## t [0]{a,b}", "## u [0]{c}", "y=2"}), "{\"t\":[],\"u\":[],\"y\":2}"},
    });
    // The same surplus row fails in two ways, depending on who meets it. A root table has nothing
    // after it, so the extra 3 is reported against the count. Under t the object body receives the
    // line and rejects it, since 3 is neither a member nor a header.
    expect_errors({
        {document({"## [2]{a}", "1", "2", "3"}),
         "count_mismatch: declared count is fewer than the rows present"},
        {document({"## t [2]{a}", "1", "2", "3"}),
         "invalid_line: unexpected content in object body: \"3\""},
    });
}

// A row that starts with its index may hold "^" cells, whose values come from the lines below that
// start with a dot and the column's name. Those lines may come in any column order and may be
// indented by two spaces. Text after "=" is kept as it stands, so ".a = x" gives " x" with its
// space.
TEST(QxtTable, AttachmentsCarryTheValuesOfMarkedCells) {
    // The body of an attachment sits four spaces in, whether it holds members, list items or rows.
    // The block has no end mark: in the last case 6|7 does not begin with a dot, so it closes row
    // 0 and is read as row 1.
    expect_decodes({
        {document({"## [1]{a,b}", "@0 ^|2", ".a =5"}), "[{\"a\":5,\"b\":2}]"},
        {document({"## [1]{a,b}", "@0 ^|2", "  .a =5"}), "[{\"a\":5,\"b\":2}]"},
        {document({"## [1]{a,b}", "@0 ^|^", ".b =~", ".a = x"}), "[{\"a\":\" x\",\"b\":null}]"},
        {document({"## [1]{o}", "@0 ^", ".o {}", "    x=1", "    ## p", "      y=2"}),
         "[{\"o\":{\"x\":1,\"p\":{\"y\":2}}}]"},
        {document({"## [2]{o}", "@0 ^", ".o {}", "    x=1", "@1 ^", ".o {}"}),
         "[{\"o\":{\"x\":1}},{\"o\":{}}]"},
        {document({"## [1]{l}", "@0 ^", ".l [2]: 1,2"}), "[{\"l\":[1,2]}]"},
        {document({"## [1]{l}", "@0 ^", ".l [0]"}), "[{\"l\":[]}]"},
        {document({"## [1]{l}", "@0 ^", ".l [2]", "    @0 =a", "    @1 {}", "      k=1"}),
         "[{\"l\":[\"a\",{\"k\":1}]}]"},
        {document({"## [1]{m}", "@0 ^", ".m [2:]{key,x,y}", "    a|1|~", "    b|~|2"}),
         "[{\"m\":{\"a\":{\"x\":1},\"b\":{\"y\":2}}}]"},
        {document({"## [1]{\"a b\"}", "@0 ^", ".\"a b\" =1"}), "[{\"a b\":1}]"},
        {document({"## [1]{\"\"}", "@0 ^", ".\"\" =1"}), "[{\"\":1}]"},
        // Members set by attachment names with ">" have no cell and follow.
        {document({"## [1]{c}", "@0 2", ".\"a>b\" =1"}), "[{\"c\":2,\"a>b\":1}]"},
        {document({"## [1]{c,d}", "@0 ^|4", ".x>y =1", ".c =2"}), "[{\"c\":2,\"d\":4,\"x>y\":1}]"},
        // After the block, the next line is the next row.
        {document({"## [2]{a,b}", "@0 ^|1", ".a =5", "6|7"}),
         "[{\"a\":5,\"b\":1},{\"a\":6,\"b\":7}]"},
    });
}

// A marker such as ^{x,y,z} names the members once, and the cells follow on a line of their own. A
// later bare "^" in that column reuses the names, so 4|~|6 in row 1 becomes x 4 and z 6 with y
// left out.
TEST(QxtTable, InlineSchemasGiveObjectsFromOneLineOfCells) {
    // Unnamed cell lines fill the marked columns from left to right, so 1|2 goes to o and 3 to p.
    // A line that names its column, such as ".p 3", may come out of order, and ".o {}" sets the
    // schema aside for an ordinary body. The last case shows that ^{x} is remembered even from a
    // row without an index, where it gives no value itself.
    expect_decodes({
        {document({"## [2]{o}", "@0 ^{x,y,z}", "1|2|3", "@1 ^", "4|~|6"}),
         "[{\"o\":{\"x\":1,\"y\":2,\"z\":3}},{\"o\":{\"x\":4,\"z\":6}}]"},
        {document({"## [1]{o,p}", "@0 ^{x,y}|^{z}", "  1|2", "3"}),
         "[{\"o\":{\"x\":1,\"y\":2},\"p\":{\"z\":3}}]"},
        {document({"## [1]{o,p}", "@0 ^{x,y}|^{z}", ".p 3", ".o 1|2"}),
         "[{\"o\":{\"x\":1,\"y\":2},\"p\":{\"z\":3}}]"},
        {document({"## [1]{o}", "@0 ^{x}", ".o {}", "    x=1", "    y=2"}),
         "[{\"o\":{\"x\":1,\"y\":2}}]"},
        {document({"## [2]{o}", "^{x}", "@1 ^", "7"}), "[{},{\"o\":{\"x\":7}}]"},
    });
}

// Once ".t [1]{a}" has been read, a later ".t [2]" without columns is ambiguous, and its first
// body line settles it: a line beginning with "@" makes a list, any other a table with the columns
// {a}. A count of 0 gives an empty array in both readings.
TEST(QxtTable, ArrayAttachmentsReuseTheFirstRowsColumns) {
    expect_decodes({
        {document({"## [2]{t}", "@0 ^", ".t [1]{a}", "    1", "@1 ^", ".t [2]", "    2", "    3"}),
         "[{\"t\":[{\"a\":1}]},{\"t\":[{\"a\":2},{\"a\":3}]}]"},
        {document({"## [2]{t}", "@0 ^", ".t [1]{a}", "    1", "@1 ^", ".t [2]", "    @0 =x",
                   "    @1 =y"}),
         "[{\"t\":[{\"a\":1}]},{\"t\":[\"x\",\"y\"]}]"},
        {document({"## [2]{t}", "@0 ^", ".t [1]{a}", "    1", "@1 ^", ".t [0]"}),
         "[{\"t\":[{\"a\":1}]},{\"t\":[]}]"},
        {document({"## [2]{t}", "@0 ^", ".t [1]{a}", "    1", "@1 ^", ".t [?]", "    2", "    3"}),
         "[{\"t\":[{\"a\":1}]},{\"t\":[{\"a\":2},{\"a\":3}]}]"},
        // Without recorded columns a bare count is a list.
        {document({"## [1]{t}", "@0 ^", ".t [1]", "    @0 =x"}), "[{\"t\":[\"x\"]}]"},
        // Recorded columns are handed on to the short-form tables below (whose
        // first row cannot be marked: a first line beginning "@" makes a list).
        {document({"## [2]{t}", "@0 ^", ".t [1]{a,t}", "    @0 1|^", "    .t [0]", "@1 ^", ".t [2]",
                   "    2|-", "    @1 3|^", "    .t [1]", "        4|-"}),
         "[{\"t\":[{\"a\":1,\"t\":[]}]},"
         "{\"t\":[{\"a\":2,\"t\":null},{\"a\":3,\"t\":[{\"a\":4,\"t\":null}]}]}]"},
    });
}

// Cells under a shared prefix decide together what stands there. With "a>x" and "a>y", ~|~ leaves
// a out, -|- makes a itself null, and ~|- builds an object holding only a null y. A name with an
// empty part, such as "a>" or "a>>c", is not a path and stays an ordinary member name.
TEST(QxtTable, PathColumnsBuildNestedObjects) {
    // Columns of one object need not be adjacent: for z, a>b>c, q, a>b>d, a>e the cells 2, 4 and 5
    // all land in a single a. An absent cell replaces nothing, so 2|~ keeps the object built by
    // "a>b>c", where 2|1 overwrites it with 1.
    expect_decodes({
        {document({"## [1]{\"a>x\",\"a>y\"}", "1|2"}), "[{\"a\":{\"x\":1,\"y\":2}}]"},
        {document({"## [1]{\"a>x\",\"a>y\"}", "~|~"}), "[{}]"},
        {document({"## [1]{\"a>x\",\"a>y\"}", "-|-"}), "[{\"a\":null}]"},
        {document({"## [1]{\"a>x\",\"a>y\"}", "~|-"}), "[{\"a\":{\"y\":null}}]"},
        {document({"## [2]{\"m>x\",\"m>y\"}", "1|t", "-|-"}),
         "[{\"m\":{\"x\":1,\"y\":\"t\"}},{\"m\":null}]"},
        {document({"## [1]{z,\"a>b>c\",q,\"a>b>d\",\"a>e\"}", "1|2|3|4|5"}),
         "[{\"z\":1,\"a\":{\"b\":{\"c\":2,\"d\":4},\"e\":5},\"q\":3}]"},
        {document({"## [1]{a,\"a>b\"}", "1|2"}), "[{\"a\":{\"b\":2}}]"},
        {document({"## [1]{a,\"a>b\"}", "1|~"}), "[{\"a\":1}]"},
        {document({"## [1]{\"a>\",\">b\",\"a>>c\"}", "1|2|3"}), "[{\"a>\":1,\">b\":2,\"a>>c\":3}]"},
        // A later column replaces an inner object that an earlier one built.
        {document({"## [1]{\"a>b>c\",\"a>b\"}", "2|1"}), "[{\"a\":{\"b\":1}}]"},
        {document({"## [1]{\"a>b>c\",\"a>b\"}", "2|~"}), "[{\"a\":{\"b\":{\"c\":2}}}]"},
        {document({"## [1]{\"a>b\",\"a>b>c\"}", "~|2"}), "[{\"a\":{\"b\":{\"c\":2}}}]"},
        {document({"## [1]{\"a>a\",\"a>a>a\",\"a>b>a\"}", "~|1|2"}),
         "[{\"a\":{\"a\":{\"a\":1},\"b\":{\"a\":2}}}]"},
        {document({"## [1]{k,\"a>b\"}", "@0 1|2", ".\"a>c\" =3"}),
         "[{\"k\":1,\"a\":{\"b\":2},\"a>c\":3}]"},
    });
}

// Texts are compared in full, down to the empty tail of "invalid attachment form: " when nothing
// follows the name. A message names the column or the text at fault, so rewording one in the
// reader means changing its case here.
TEST(QxtTable, EveryTableErrorTextIsExact) {
    expect_errors({
        {document({"## t [1]{a,b}", "1|2|3"}), "row_width_mismatch: expected 2 fields, got 3"},
        {document({"## t [1]{a,b}", "1"}), "row_width_mismatch: expected 2 fields, got 1"},
        {document({"## t [1]{a,b}", " 1|2"}), "count_mismatch: declared 1, got 0"},
        {document({"## t [3]{a}", "1", "2"}), "count_mismatch: declared 3, got 2"},
        {document({"## [1]{a,b}", "@0 1|2", ".a =5"}), "orphan_attachment: a"},
        {document({"## [1]{a,b}", "@0 ^|2", ".c =5"}), "orphan_attachment: c"},
        {document({"## [1]{a,b}", "@0 ^|2", ".a =5", ".a =6"}), "duplicate_attachment: a"},
        {document({"## [1]{\"a>b\"}", "@0 1", ".x>y =5", ".x>y =6"}), "duplicate_attachment: x>y"},
        {document({"## [1]{o}", "@0 ^{x}", "1", ".o 2"}), "duplicate_attachment: o"},
        {document({"## [1]{a,b}", "@0 ^|2"}), "missing_attachment: a"},
        {document({"## [1]{a,b}", "@0 ^|^", ".b =1"}), "missing_attachment: a"},
        {document({"## [1]{o}", "@0 ^{x,y,z}", "1|2"}),
         "inline_width_mismatch: o expected 3, got 2"},
        {document({"## [1]{o}", "@0 ^{x}", ".o 1|2"}),
         "inline_width_mismatch: o expected 1, got 2"},
        {document({"## [1]{o}", "@0 ^{x}", "^"}),
         "invalid_attachment_marker: ^ in non-tabular context"},
        {document({"## [1]{o}", "@0 ^{1x}", "1"}), "invalid field name: 1x"},
        {document({"## [1]{\"\",b}", "@0 ^|2", ". =5"}), "invalid attachment"},
        {document({"## [1]{\"\",b}", "@0 ^|2", ".\"x =5"}), "invalid attachment"},
        {document({"## [1]{a}", "@0 ^", ".a"}), "invalid attachment form: "},
        {document({"## [1]{a}", "@0 ^", ".a   "}), "invalid attachment form: "},
        {document({"## [1]{a}", "@0 ^", ".a xyz"}), "invalid attachment form: xyz"},
        {document({"## [1]{a}", "@0 ^", ".a {x}"}), "invalid attachment form: {x}"},
        {document({"## [1]{a}", "@0 ^", ".a [2"}), "invalid_count: missing ]"},
        {document({"## [1]{a}", "@0 ^", ".a =^"}),
         "invalid_attachment_marker: ^ in non-tabular context"},
        {document({"## [1]{a}", "@0 ^", ".a [x]"}), "invalid_count: x"},
        {document({"## [2]{t}", "@0 ^", ".t [1]{a}", "    1", "@1 ^", ".t [x]"}),
         "invalid_count: x"},
        {document({"## [2]{t}", "@0 ^", ".t [1]{a}", "    1", "@1 ^", ".t [2]", "    2"}),
         "count_mismatch: declared 2, got 1"},
        {document({"## [1]{\"a>b\"}", "^"}), "invalid_attachment_marker: ^ in non-tabular context"},
        {document({"## [1]{a}", "\"x"}), "unterminated_quote"},
        {document({"## [1]{a}", "@0 ^", ".a {}", "    x"}),
         "invalid_line: unexpected content in object body: \"x\""},
        {document({"## [1]{a}", "@0 ^", ".a [1]", "    @0 =~"}),
         "invalid_missing: ~ outside tabular row cell"},
    });
}

// Columns are applied from left to right, so the outcome depends on their order. In the third case
// "a>b>c" builds an object at a>b, "a>b" replaces it with 2, and "a>b>d" then finds a value where
// it needs an object.
TEST(QxtTable, PathColumnsNeverOverwriteAValueWithAnObject) {
    // An earlier column put a value (a null included) where a later one needs
    // an object: the row cannot be built and says why.
    expect_errors({
        {document({"## [1]{\"a>b\",\"a>b>c\"}", "1|2"}),
         "path_conflict: column a>b>c needs an object at a>b, which already holds a value"},
        {document({"## [1]{\"a>b\",\"a>b>c\"}", "-|2"}),
         "path_conflict: column a>b>c needs an object at a>b, which already holds a value"},
        {document({"## [1]{\"a>b>c\",\"a>b\",\"a>b>d\"}", "1|2|3"}),
         "path_conflict: column a>b>d needs an object at a>b, which already holds a value"},
    });
}

}  // namespace
}  // namespace kelu::qxt

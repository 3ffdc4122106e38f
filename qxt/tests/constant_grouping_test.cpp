// Constant columns and grouped sections.
#include "constant_grouping.hpp"

#include <gtest/gtest.h>

#include "kelu/qxt/decode.hpp"
#include "qxt_test_support.hpp"
#include "reader.hpp"

namespace kelu::qxt {
namespace {

using testing::document;
using testing::expect_decodes;
using testing::expect_errors;
using testing::typed;

// A constant takes no cell, yet it stands in the object where the header declares it: {b=1,a} with
// the row "x" gives b before a. The order is part of what is tested, since a reader that added
// constants at the end would pass the first case and fail the second.
TEST(QxtConstantColumns, ConstantsTakeTheirDeclaredPlaceInEveryRow) {
    // An entry is split at its first "=" outside quotes, so b=x=y z has the value "x=y z", while
    // "x=y" in quotes is a plain name. Space after the "=" belongs to the value, which makes "b=
    // 1" the text " 1" and not a number. A row of "~" still gives an object, holding just the
    // constant. The columns p>x and p>y join into one p at the place of the first, although a
    // stands between them.
    expect_decodes({
        {document({"## t [2]{a,b=1}", "x", "y"}),
         "{\"t\":[{\"a\":\"x\",\"b\":1},{\"a\":\"y\",\"b\":1}]}"},
        {document({"## t [2]{b=1,a}", "x", "y"}),
         "{\"t\":[{\"b\":1,\"a\":\"x\"},{\"b\":1,\"a\":\"y\"}]}"},
        {document({"## t [1]{a,b= 1}", "x"}), "{\"t\":[{\"a\":\"x\",\"b\":\" 1\"}]}"},
        {document({"## t [1]{a,b=x=y z,c=-,d=\"}\",e=true}", "1"}),
         "{\"t\":[{\"a\":1,\"b\":\"x=y z\",\"c\":null,\"d\":\"}\",\"e\":true}]}"},
        {document({"## [2]{id,k=v}", "1", "2"}), "[{\"id\":1,\"k\":\"v\"},{\"id\":2,\"k\":\"v\"}]"},
        {document({"## [2]{c=1,d}", "x", "y"}), "[{\"c\":1,\"d\":\"x\"},{\"c\":1,\"d\":\"y\"}]"},
        {document({"## [1]{a,\"x=y\"}", "1|2"}), "[{\"a\":1,\"x=y\":2}]"},
        {document({"## [1]{\"q r\"=-1.5,a}", "~"}), "[{\"q r\":-1.5}]"},
        {document({"## [?]{a,b=2}", "1", "2", "3"}),
         "[{\"a\":1,\"b\":2},{\"a\":2,\"b\":2},{\"a\":3,\"b\":2}]"},
        {document({"## [1]{k=0,\"p>x\",a,\"p>y\"}", "1|2|3"}),
         "[{\"k\":0,\"p\":{\"x\":1,\"y\":3},\"a\":2}]"},
        {document({"## [1]{k=0,a}", "@0 ^", ".a =1", ".\"z>q\" =2"}),
         "[{\"k\":0,\"a\":1,\"z>q\":2}]"},
        {document({"## [1]{a,b=1}", "@0 ^", ".a [2]: 1,2"}), "[{\"a\":[1,2],\"b\":1}]"},
        // An attachment that sets a member under a constant's name replaces
        // the constant's value: an object never has two members of one name.
        {document({"## [2]{a,\"k>x\"=1}", "@0 2", ".k>x =5", "3"}),
         "[{\"a\":2,\"k>x\":5},{\"a\":3,\"k>x\":1}]"},
    });
}

// A subheader such as "kind=fruit [2]" gives the group's value and the number of rows that follow
// it. Those rows have no cell for the group column, but the value still lands at its declared
// place, here between id and name. The count in the section header is the sum over the groups: 2 +
// 2 = 4.
TEST(QxtGroupedSections, RecordsTakeTheirGroupsValue) {
    // The second case has groups 1 and "1", which differ because one is a number and the other a
    // text. It also shows that "[?]" leaves the total open, that spaces around the clause's key
    // are dropped, that constants work beside a group, and that an absent name leaves no member.
    // The third shows null as a group's value next to path columns.
    expect_decodes({
        {document({"## [4]{@id,kind,name} group=kind", "kind=fruit [2]", "1|apple", "2|pear",
                   "kind=veg [2]", "3|leek", "4|kale"}),
         "[{\"id\":1,\"kind\":\"fruit\",\"name\":\"apple\"},"
         "{\"id\":2,\"kind\":\"fruit\",\"name\":\"pear\"},"
         "{\"id\":3,\"kind\":\"veg\",\"name\":\"leek\"},{\"id\":4,\"kind\":\"veg\",\"name\":"
         "\"kale\"}]"},
        {document({"## g [?]{name,@id,src=cd,kind} group= kind ", "kind=1 [1]", "a|1",
                   "kind=\"1\" [1]", "~|2"}),
         "{\"g\":[{\"name\":\"a\",\"id\":1,\"src\":\"cd\",\"kind\":1},"
         "{\"id\":2,\"src\":\"cd\",\"kind\":\"1\"}]}"},
        {document({"## [1]{@id,\"t>a\",\"t>b\",k} group=k", "k=- [1]", "1|x|y"}),
         "[{\"id\":1,\"t\":{\"a\":\"x\",\"b\":\"y\"},\"k\":null}]"},
        {document({"## [1]{@id,\"a b\"} group=\"a b\"", "\"a b\"=x [1]", "1"}),
         "[{\"id\":1,\"a b\":\"x\"}]"},
    });
}

// Guards against a grouped section taking a line that is not its own. Such a line must be left
// unread, so that the enclosing object or list goes on from it.
TEST(QxtGroupedSections, TheLineThatEndsTheSectionBelongsToTheCaller) {
    // Three kinds of line follow a section here: a header at the same depth, a member at a smaller
    // indent, and the next item of a list. Each must turn up in the outer value, as o, y and the
    // second element do.
    expect_decodes({
        {document({"## g [2]{@id,kind} group=kind", "kind=a [2]", "1", "2", "## o", "  x=1"}),
         "{\"g\":[{\"id\":1,\"kind\":\"a\"},{\"id\":2,\"kind\":\"a\"}],\"o\":{\"x\":1}}"},
        {document({"## o", "  ## g [1]{@id,kind} group=kind", "  kind=a [1]", "  1", "y=2"}),
         "{\"o\":{\"g\":[{\"id\":1,\"kind\":\"a\"}]},\"y\":2}"},
        {document({"## l [2]", "@0 [1]{@id,k} group=k", "  k=a [1]", "  1", "@1 =2"}),
         "{\"l\":[[{\"id\":1,\"k\":\"a\"}],2]}"},
    });
    // At the root there is no outer object to take the "## o" line, so the same kind of ending
    // becomes an error about rows beyond the declared count.
    expect_errors({
        {document({"## [1]{@id,kind} group=kind", "kind=a [1]", "1", "## o"}),
         "count_mismatch: declared count is fewer than the rows present"},
    });
}

// Fixes both the wording of each message and which check speaks first when a header has several
// faults. In {a,"a"=1,1x} the name a is repeated, but the bad name 1x is reported, so names are
// checked for form before they are compared. Moving a check can change a message here even when
// the same input is still refused.
TEST(QxtConstantColumns, EveryDeclarationAndGroupErrorTextIsExact) {
    // Widths count the cells a row really has: {a,b=1} expects 1, and {@id,kind,name} grouped by
    // kind expects 2. Groups are compared by value, so fruit and "fruit" are the same group, and
    // so are 1 and 1.0e0. Keys must differ across the whole section, not just within one group,
    // and null counts as a key that can repeat. A group needs a definite count of at least 1,
    // though its section may declare "[?]". With a declared total of 3, two groups of 2 report
    // "got 4".
    expect_errors({
        {document({"## t [1]{a,b=}", "1"}),
         "invalid_const_value: empty constant value (the empty string is always quoted)"},
        {document({"## t [1]{a,b=~}", "1"}),
         "invalid_const_value: absent marker ~ is not valid in a field declaration"},
        {document({"## t [1]{a,b=^}", "1"}),
         "invalid_const_value: attachment marker is not a scalar"},
        {document({"## t [1]{a,b=\"x}", "1"}), "invalid field declaration"},
        {document({"## t [1]{a,b=\"x\\q\"}", "1"}), "invalid_escape: unknown \\q"},
        {document({"## t [1]{a,b=99999999999999999999}", "1"}),
         "out_of_range: integer 99999999999999999999 is outside the canonical int64 domain "
         "[-9223372036854775808, 9223372036854775807]; model larger values as strings (SPEC "
         "2.3.2)"},
        {document({"## t [1]{a=1,b=2}", "1"}),
         "no_bare_column: every field is constant; a row must carry at least one per-record "
         "column"},
        {document({"## t [1]{a,@b}", "1|2"}),
         "invalid field name: @b (an @ key column is valid only in a grouped section)"},
        {document({"## t [1]{a, ,b=1}", "1"}), "malformed_header_field: empty field entry"},
        {document({"## t [1]{a,@,b=1}", "1"}), "malformed_header_field: empty field entry"},
        {document({"## t [1]{a,\"b\"x=1}", "1"}),
         "malformed_header_field: unexpected characters after quoted field name"},
        {document({"## t [1]{=1,b}", "1"}), "malformed_header_field: empty field name"},
        {document({"## t [1]{a-b=1,c}", "1"}), "invalid field name: a-b"},
        {document({"## t [1]{a b,c=1}", "1"}), "invalid field name: a b"},
        {document({"## t [1]{@1x,c=1}", "1"}), "invalid field name: 1x"},
        {document({"## t [1]{a,a=1}", "1"}), "duplicate_field_name: a"},
        {document({"## t [1]{a,\"a\"=1,1x}", "1"}), "invalid field name: 1x"},
        {document({"## t [1]{a,b=1} x", "1"}),
         "malformed_header_field: unexpected content after field declaration: x"},
        {document({"## t [3]{a,b=1}", "1", "2"}), "count_mismatch: declared 3, got 2"},
        {document({"## t [1]{a,b=1}", "1|2"}), "row_width_mismatch: expected 1 fields, got 2"},
        // grouped sections
        {document({"## g [1]{@id,kind} group=", "kind=a [1]"}), "invalid_group_header: empty key"},
        {document({"## g [1]{@id,kind} group=\"kind", "kind=a [1]"}),
         "invalid_group_header: malformed quoted key: \"kind"},
        {document({"## g [1]{@id,kind} group=\"ki\"nd\"", "kind=a [1]"}),
         "invalid_group_header: malformed quoted key: \"ki\"nd\""},
        {document({"## g [1]{@id,kind} group=\"\\q\"", "kind=a [1]"}),
         "invalid_group_header: invalid_escape: unknown \\q"},
        {document({"## g [1]{@id,kind} group=1a", "kind=a [1]"}),
         "invalid_group_header: invalid key: 1a"},
        {document({"## g [1]{@id,kind,@name} group=kind"}),
         "invalid_group_header: a grouped section requires exactly one @ key column"},
        {document({"## g [1]{id,kind} group=kind"}),
         "invalid_group_header: a grouped section requires exactly one @ key column"},
        {document({"## g [1]{} group=kind"}),
         "invalid_group_header: a grouped section requires exactly one @ key column"},
        {document({"## g [1]{@id,kind} group=other"}),
         "invalid_group_header: group column \"other\" is not a declared field"},
        {document({"## g [1]{@id,kind} group=id"}),
         "invalid_group_header: group column \"id\" is the key column"},
        {document({"## g [1]{@id,kind=x,name} group=kind"}),
         "invalid_group_header: group column \"kind\" is a constant column"},
        {document({"## g [1]{@id,kind,c=~} group=kind"}),
         "invalid_const_value: absent marker ~ is not valid in a field declaration"},
        {document({"## g [1]{@id,kind} group=kind", "kind=fruit"}),
         "invalid_group_header: subheader missing count bracket"},
        {document({"## g [1]{@id,kind} group=kind", "kind=fruit [0]"}),
         "invalid_count: a group names at least one record"},
        {document({"## g [1]{@id,kind} group=kind", "kind=fruit [?]"}), "invalid_count: ?"},
        {document({"## g [1]{@id,kind} group=kind", "kind=fruit [01]"}), "invalid_count: 01"},
        {document({"## g [1]{@id,kind} group=kind", "fruit [2]"}),
         "invalid_group_header: subheader missing '='"},
        {document({"## g [1]{@id,kind} group=kind", "\"a=b\" [2]"}),
         "invalid_group_header: subheader missing '='"},
        {document({"## g [1]{@id,kind} group=kind", "kind =x [1]"}),
         "invalid_group_header: invalid key: kind "},
        {document({"## g [1]{@id,kind} group=kind", "=x [1]"}), "invalid_group_header: empty key"},
        {document({"## g [1]{@id,kind} group=kind", "kind= [1]"}),
         "invalid_const_value: empty constant value (the empty string is always quoted)"},
        {document({"## g [1]{@id,kind} group=kind", "kind=^{a} [1]"}),
         "invalid_const_value: attachment marker is not a scalar"},
        {document({"## g [1]{@id,kind} group=kind", "kind=~ [1]"}),
         "invalid_const_value: absent marker ~ is not valid in a field declaration"},
        {document({"## g [1]{@id,kind,name} group=kind", "name=x [1]"}),
         "invalid_group_header: subheader column \"name\" does not match group column \"kind\""},
        {document(
             {"## g [2]{@id,kind} group=kind", "kind=fruit [1]", "1", "kind=\"fruit\" [1]", "2"}),
         "duplicate_group: fruit"},
        {document({"## g [2]{@id,kind} group=kind", "kind=1 [1]", "1", "kind=1.0e0 [1]", "2"}),
         "duplicate_group: 1"},
        {document({"## g [2]{@id,kind} group=kind", "kind=fruit [2]", "1", "## next"}),
         "count_mismatch: group \"fruit\" declared 2 rows, found fewer"},
        {document({"## g [2]{@id,kind} group=kind", "kind=\"a\\tb\" [2]", "1"}),
         "count_mismatch: group \"\\\"a\\\\tb\\\"\" declared 2 rows, found fewer"},
        {document({"## g [2]{@id,kind} group=kind", "kind=fruit [2]", "1", "##!x"}),
         "count_mismatch: group \"fruit\" declared 2 rows, found fewer"},
        {document({"## g [1]{@id,kind,name} group=kind", "kind=fruit [1]", "1|a|b"}),
         "row_width_mismatch: expected 2 fields, got 3"},
        {document({"## g [1]{@id,kind,name} group=kind", "kind=fruit [1]", "1|^"}),
         "invalid_group_header: grouped records must not carry attachments"},
        {document({"## g [1]{@id,kind,name} group=kind", "kind=fruit [1]", "1|^{x}"}),
         "invalid_group_header: grouped records must not carry attachments"},
        {document({"## g [1]{@id,kind,name} group=kind", "kind=fruit [1]", "~|a"}),
         "invalid_group_header: record missing key column \"id\""},
        {document({"## g [2]{@id,kind} group=kind", "kind=a [1]", "1", "kind=b [1]", "1"}),
         "duplicate_key: 1"},
        {document({"## g [2]{@id,kind} group=kind", "kind=a [1]", "-", "kind=b [1]", "-"}),
         "duplicate_key: -"},
        {document(
             {"## g [3]{@id,kind} group=kind", "kind=a [2]", "1", "2", "kind=b [2]", "3", "4"}),
         "count_mismatch: declared 3, got 4"},
        {document({"## g [1]{@id,kind} group=kind", "kind=a [1]", "1", "x=1"}),
         "invalid_group_header: subheader missing count bracket"},
    });
}

// Calls the grouped reader directly, because a whole document with such a clause would not reach
// it.
TEST(QxtGroupedSections, AClauseNotBeginningGroupIsMalformed) {
    // Section headers only hand clauses beginning "group=" to the grouped
    // reader; it still refuses any other on its own.
    const detail::Lines lines = {"## g [1]{@id,kind} grp=kind"};
    detail::Reader reader{lines, detail::SizeBudget(std::nullopt, 0)};
    // The declarations are valid and hold one key column, so the clause is what the error must
    // come from.
    const auto declarations = parse_field_declarations("{@id,kind}").value();
    // A different word, the right word without its "=", and no clause at all must give the same
    // message.
    for (const auto* clause : {"grp=kind", "group", ""}) {
        const auto result =
            detail::parse_grouped_section(reader, 0, 0, 1, declarations, clause, std::nullopt);
        // The assertion ends the test before error() is read, as reading it from a result that
        // holds a value is undefined. The clause is printed to tell the three rounds apart.
        ASSERT_FALSE(result.has_value()) << clause;
        EXPECT_EQ(result.error().message, "invalid_group_header: malformed group clause");
    }
}

// Checks the parsers on their own, before constants are turned into values. The texts are kept as
// written, so a later step decides whether they are numbers, null or invalid.
TEST(QxtConstantColumns, DeclarationsKeepTheirRawConstantTexts) {
    const auto declarations = parse_field_declarations("{ @id , \"a b\"=x , c= 1=2 ,d}").value();
    // The size is asserted, not just expected, because the lines below index up to 3.
    ASSERT_EQ(declarations.size(), 4u);
    EXPECT_EQ(declarations[0].name, "id");
    // The "@" is taken off the name and kept as this flag, so the name compares equal to a plain
    // "id".
    EXPECT_TRUE(declarations[0].is_key);
    EXPECT_EQ(declarations[1].name, "a b");
    EXPECT_EQ(declarations[1].constant_text, "x");
    EXPECT_TRUE(declarations[1].has_constant);
    // Space at the ends of the entry is dropped before the split, but space after the "=" is kept,
    // and the second "=" is part of the text.
    EXPECT_EQ(declarations[2].constant_text, " 1=2");
    // A flag tells a plain column from one whose constant text is empty, which is an error of its
    // own.
    EXPECT_FALSE(declarations[3].has_constant);
    EXPECT_TRUE(parse_field_declarations("{}").value().empty());
    EXPECT_EQ(parse_field_declarations("{a").error().message, "invalid field declaration: {a");
    // With the quote left open, the closing brace counts as part of the name. An escaped quote in
    // the next case does not close it either, so both give the same message.
    EXPECT_EQ(parse_field_declarations("{a,\"b}").error().message,
              "unterminated_quote: field name");
    EXPECT_EQ(parse_field_declarations("{a,\"b\\\"}").error().message,
              "unterminated_quote: field name");

    // The column name holds " [x]" and the value holds a space, both in quotes. The parser must
    // find the "=" and the count bracket outside the quotes, or it would cut the name at "k".
    const auto subheader = parse_group_subheader("\"k [x]\"=\"v w\" [3]").value();
    EXPECT_EQ(subheader.column, "k [x]");
    EXPECT_EQ(typed(subheader.value), "\"v w\"");
    EXPECT_EQ(subheader.count, 3u);
    // An empty key is accepted in quotes, whereas an empty one without quotes is an error.
    EXPECT_EQ(parse_quoted_key("\"\"").value(), "");
    EXPECT_EQ(check_const_value("^{a,b}").error().message,
              "invalid_const_value: attachment marker is not a scalar");
    // Negative zero is read as plain zero, without a sign.
    EXPECT_EQ(typed(check_const_value("-0").value()), "0u");
}

// Tests formatting and reading against each other: the expected text fixes the format, and reading
// it back shows that no value changes its meaning on the way.
TEST(QxtConstantColumns, TheWriterFormatsConstantsThatReadBackWhole) {
    // Text goes bare where it can. "a=b" needs no quotes, because the split is at the first "=",
    // but "," and "}" would end the entry or the list. The empty text, "~" and "12" are quoted
    // because bare they would be an error, the absent marker and a number.
    const std::vector<std::pair<JsonValue, std::string>> cases = {
        {JsonValue(nullptr), "-"},
        {JsonValue(true), "true"},
        {JsonValue(std::int64_t{-3}), "-3"},
        {JsonValue(1.0), "1"},
        {JsonValue(2.5), "2.5"},
        {JsonValue("fruit"), "fruit"},
        {JsonValue("a=b"), "a=b"},
        {JsonValue("a}b"), "\"a}b\""},
        {JsonValue("a,b"), "\"a,b\""},
        {JsonValue(""), "\"\""},
        {JsonValue("~"), "\"~\""},
        {JsonValue("12"), "\"12\""},
    };
    for (const auto& [value, text] : cases) {
        // A failed format is compared as "(error)", so it shows up as a mismatch for that value
        // and the other cases still run.
        EXPECT_EQ(format_const_value(value).value_or("(error)"), text) << value.dump();
        // What the writer puts after "=" reads back as the same value.
        const auto back = check_const_value(text);
        ASSERT_TRUE(back.has_value()) << text;
        // Floats are left out of the comparison because 1.0 is written as 1, the same text as the
        // integer, so its type cannot be told when it is read back.
        if (!value.is_number_float()) {
            EXPECT_EQ(typed(*back), typed(value)) << text;
        }
    }
    // This is the largest unsigned 64-bit number, above the int64 maximum of 9223372036854775807,
    // so the writer must refuse it, as the reader refuses integers outside that range.
    EXPECT_FALSE(format_const_value(JsonValue(std::uint64_t{18446744073709551615u})).has_value());

    // The constants here are already formatted texts, and nullopt marks a column with a cell in
    // each row. That is why "x,y" carries its own quotes.
    const std::vector<ColumnDeclaration> columns = {{"id", std::nullopt},
                                                    {"kind", "fruit"},
                                                    {"a b", std::nullopt},
                                                    {"m>x", std::nullopt},
                                                    {"q r", "\"x,y\""}};
    // Names with a space or ">" come out quoted, while constants are added unchanged after the
    // "=". The entries are separate strings, and write_table_header puts the commas between them.
    EXPECT_EQ(
        format_field_declarations(columns),
        (std::vector<std::string>{"id", "kind=fruit", "\"a b\"", "\"m>x\"", "\"q r\"=\"x,y\""}));
}

}  // namespace
}  // namespace kelu::qxt

// The reader's guards: the nesting limit and the decoded-size budget.
#include <gtest/gtest.h>

#include "kelu/qxt/decode.hpp"
#include "qxt_test_support.hpp"

namespace kelu::qxt {
namespace {

using testing::document;

const std::string depth_error = "depth_limit: arrays and objects nest deeper than 256 levels";

std::string indent(std::size_t depth) {
    return std::string(2 * depth, ' ');
}

// Objects nested by "## k" headers: the root body is level 1.
std::string nested_objects(std::size_t levels) {
    std::string text = "QXT profile=generic\n";
    for (std::size_t d = 0; d + 1 < levels; ++d) text += indent(d) + "## k\n";
    return text;
}

// Arrays nested as list items: the root section is level 1.
std::string nested_lists(std::size_t levels) {
    std::string text = "QXT profile=generic\n## [1]\n";
    for (std::size_t d = 0; d + 3 <= levels; ++d) text += indent(d) + "@0 [1]\n";
    return text + indent(levels - 2) + "@0 [0]\n";
}

// Tables in attachments: each level adds the array and the row.
std::string nested_tables(std::size_t tables) {
    std::string text = "QXT profile=generic\n## [1]{t}\n";
    for (std::size_t k = 0; k < tables; ++k) {
        text += indent(2 * k) + "@0 ^\n" + indent(2 * k) + ".t [1]{t}\n";
    }
    return text + indent(2 * tables) + "1\n";
}

TEST(QxtLimits, NestingStopsAtTheLimitWithAnError) {
    EXPECT_TRUE(decode_qxt(nested_objects(256)).has_value());
    EXPECT_EQ(testing::decode_error(nested_objects(257)), depth_error);
    EXPECT_TRUE(decode_qxt(nested_lists(256)).has_value());
    EXPECT_EQ(testing::decode_error(nested_lists(257)), depth_error);
    // The root table's array and row, then per attachment another array and
    // row: 127 attachments nest 2 + 2 * 127 = 256 levels.
    EXPECT_TRUE(decode_qxt(nested_tables(127)).has_value());
    EXPECT_EQ(testing::decode_error(nested_tables(128)), depth_error);
}

TEST(QxtLimits, DeepInputNeverExhaustsTheStack) {
    EXPECT_EQ(testing::decode_error(nested_objects(2000)), depth_error);
    EXPECT_EQ(testing::decode_error(nested_lists(2000)), depth_error);
    EXPECT_EQ(testing::decode_error(nested_tables(1000)), depth_error);
}

TEST(QxtLimits, PathColumnsCountTowardsTheNesting) {
    // The root array and the row are levels 1 and 2; a path of n parts adds
    // n - 1 objects.
    const auto path_table = [](std::size_t parts) {
        std::string name = "a";
        for (std::size_t k = 1; k < parts; ++k) name += ">a";
        return document({"## [1]{\"" + name + "\"}", "1"});
    };
    EXPECT_TRUE(decode_qxt(path_table(255)).has_value());
    EXPECT_EQ(testing::decode_error(path_table(256)), depth_error);
    EXPECT_EQ(testing::decode_error(path_table(100000)), depth_error);
}

// Documents over every construct that builds values, none with floats, so
// that the running size count is exact.
const std::vector<std::string>& budget_documents() {
    static const std::vector<std::string> documents = {
        document({}),
        document({"=\"a\\u0001\\\"b\""}),
        document({"=-12"}),
        document({"a=1", "b=-", "## o", "  c=true", "  d=\"x\\ny\"", "## e", "f[2]: 1,x"}),
        document({"## [3]", "@0 =1", "@1 {}", "  k=false", "@2 [2]: a,b"}),
        document({"## t [2]{a,b}", "1|x", "~|\"q\\tq\""}),
        document({"## t [2]{a,b}", "@0 ^|^", ".a {}", "    x=1", ".b [2]: 1,2", "@1 ^|3",
                  ".a [1:]{key,v}", "    k|1"}),
        document({"## t [2]{o}", "@0 ^{x,y,z}", "1|2|3", "@1 ^", "4|~|6"}),
        document({"## [2]{t}", "@0 ^", ".t [1]{a}", "    1", "@1 ^", ".t [2]", "    2", "    3"}),
        document({"## [2]{a,\"a>b\",\"a>c\",\"p>q>r\"}", "@0 ^|1|-|2", ".a [1]: 5", "7|~|~|~"}),
        document({"## [1]{\"a>b>c\",\"a>b\"}", "2|1"}),
        document({"## [1]{c}", "@0 2", ".\"a>b\" =1"}),
        document({"## m [3:]{key,a,b}", "x|1|~", "7|~|2", "true|-|-"}),
        document({"## m [1:]{k,v}", "@0 ^|1", ".k [1]: 5"}),
        document({"## t [2]{a,b=\"long constant\",c}", "1|2", "3|~"}),
        document({"## t [1]{k=1,\"k>x\"}", "2"}),
        document({"## g [3]{@id,kind,name,c=0} group=kind", "kind=fruit [2]", "1|apple", "2|~",
                  "kind=\"veg\" [1]", "3|leek"}),
        // Values that a later column replaces, each longer than what stays:
        // an object, a table, and a keyed map whose keys are tables.
        document({"## [1]{o,\"o>c\"}", "@0 ^|1", ".o {}", "    a_long_member_name=1"}),
        document({"## [1]{o,\"o>c\"}", "@0 ^|1", ".o [3]{a_long_column_name}", "    1", "    2",
                  "    3"}),
        document({"## [1]{o,\"o>c\"}", "@0 ^|1", ".o [2:]{k,v}", "    @0 ^|1", "    .k [1]{z}",
                  "        1", "    @1 ^|2", "    .k [1]{z}", "        2"}),
        // A constant that replaces the path group declared before it, an
        // object or a null.
        document({"## t [2]{\"k>a_long_inner_name\",k=1}", "2", "3"}),
        document({"## [1]{\"k>x\",k=1}", "-"}),
        // A keyed map keyed by a member that only an attachment names.
        document({"## m [1:]{\"k>x\",v}", "@0 1|2", ".k>x =5"}),
    };
    return documents;
}

// The value of a member that a path column replaces: a table of 200 rows
// under the header, each row its number in every one of width cells.
std::string replaced_table(const std::string& header, std::size_t width) {
    std::string text = "QXT profile=generic\n## [1]{o,\"o>c\"}\n@0 ^|1\n.o " + header + "\n";
    for (int row = 0; row < 200; ++row) {
        std::string line = "   ";
        for (std::size_t cell = 0; cell < width; ++cell)
            line += (cell ? "|" : " ") + std::to_string(row);
        text += line + "\n";
    }
    return text;
}

TEST(QxtLimits, TheSizeBudgetCountsTheCompactJsonExactly) {
    for (const auto& text : budget_documents()) {
        const auto value = decode_qxt(text);
        ASSERT_TRUE(value.has_value()) << text << value.error().message;
        const std::uint64_t size = value->dump().size();
        DecodeOptions options;
        options.byte_limit = size;
        const auto exact = decode_qxt(text, options);
        ASSERT_TRUE(exact.has_value()) << text;
        EXPECT_EQ(exact->dump(), value->dump()) << text;
        options.byte_limit = size - 1;
        const auto over = decode_qxt(text, options);
        ASSERT_FALSE(over.has_value()) << text;
        EXPECT_EQ(over.error().message, "Decoded input exceeds byte limit") << text;
    }
}

TEST(QxtLimits, AnInlineObjectThatAPathGroupReplacesIsNotCharged) {
    // The row's inline object for o, with a NUL that JSON writes in six
    // bytes, gives way to the group that "o>c" builds.
    using namespace std::string_literals;
    const std::string text =
        "QXT profile=generic\n## [?]{d,\"o>c\",o,t}\n@0 ||^{p,q,r}|^\n|\0|\n.t [1]{z}\n    "s;
    const auto value = decode_qxt(text);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->dump(), R"([{"d":"","o":{"c":""},"t":[{"z":""}]}])");
    DecodeOptions options;
    for (const std::uint64_t limit : {38, 39, 40}) {
        options.byte_limit = limit;
        EXPECT_TRUE(decode_qxt(text, options).has_value()) << limit;
    }
    options.byte_limit = 37;
    const auto over = decode_qxt(text, options);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().message, "Decoded input exceeds byte limit");
}

TEST(QxtLimits, AReplacedValueHoldsNoRowsButTheKeysOfItsKeyedMaps) {
    // Rows that repeat a long column name are let go as they are read; the
    // keys of a keyed map stay, here path groups that repeat that name, and
    // are bounded by the limit and eight bytes for each byte of the document.
    const std::string name = std::string(200, 'n');
    const std::string table = replaced_table("[200]{k," + name + "}", 2);
    const std::string keyed = replaced_table("[200:]{k,\"k>" + name + "\",v}", 3);
    for (const auto& text : {table, keyed}) {
        ASSERT_EQ(testing::decode_typed(text), testing::typed_json(R"([{"o":{"c":1}}])"));
    }
    DecodeOptions options;
    options.byte_limit = 15;
    EXPECT_TRUE(decode_qxt(table, options).has_value());
    const auto held = decode_qxt(keyed, options);
    ASSERT_FALSE(held.has_value());
    EXPECT_EQ(held.error().message, "Decoded input exceeds byte limit");
}

TEST(QxtLimits, TheSizeBudgetNeverCountsAFloatLongerThanItIsWritten) {
    const std::string text = document({"a=1.5", "b[3]: 1e300,-0.1,1e-7", "c=0.000001"});
    const auto value = decode_qxt(text);
    ASSERT_TRUE(value.has_value());
    DecodeOptions options;
    options.byte_limit = value->dump().size();
    EXPECT_TRUE(decode_qxt(text, options).has_value());
}

TEST(QxtLimits, ConstantColumnsCannotMultiplyPastTheBudget) {
    // A small document whose constant is repeated in every row.
    std::string text = "QXT profile=generic\n## [?]{a,b=" + std::string(4096, 'x') + "}\n";
    for (int row = 0; row < 20000; ++row) text += "1\n";
    DecodeOptions options;
    options.byte_limit = 1 << 20;
    EXPECT_LT(text.size(), *options.byte_limit);
    const auto result = decode_qxt(text, options);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "Decoded input exceeds byte limit");
}

}  // namespace
}  // namespace kelu::qxt

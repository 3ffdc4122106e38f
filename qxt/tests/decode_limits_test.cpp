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
    };
    return documents;
}

TEST(QxtLimits, TheSizeBudgetCountsTheCompactJsonExactly) {
    for (const auto& text : budget_documents()) {
        const auto value = decode_qxt(text);
        ASSERT_TRUE(value.has_value()) << text << value.error().message;
        const std::uint64_t size = value->dump().size();
        DecodeOptions options;
        options.byte_limit = size;
        EXPECT_TRUE(decode_qxt(text, options).has_value()) << text;
        options.byte_limit = size - 1;
        const auto over = decode_qxt(text, options);
        ASSERT_FALSE(over.has_value()) << text;
        EXPECT_EQ(over.error().message, "Decoded input exceeds byte limit") << text;
    }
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

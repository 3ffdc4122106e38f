// The writer's documents, byte for byte: root forms, object bodies, lists,
// tables, keyed maps, schemas, attachments, constant and path columns; and
// its two refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelu/qxt/decode.hpp"
#include "kelu/qxt/encode.hpp"
#include "qxt_test_support.hpp"

namespace kelu::qxt {
namespace {

using testing::document;

struct EncodeCase {
    std::string json;
    std::string expected;  // the whole document
};

std::string encoded(const std::string& json, bool nested_as_attachments = true) {
    EncodeOptions options;
    options.nested_as_attachments = nested_as_attachments;
    const auto text = encode_qxt(JsonValue::parse(json), options);
    return text ? *text : "(error " + text.error().message + ")";
}

void expect_encodes(const std::vector<EncodeCase>& cases, bool nested_as_attachments = true) {
    for (const auto& c : cases) {
        EXPECT_EQ(encoded(c.json, nested_as_attachments), c.expected) << c.json;
    }
}

TEST(QxtEncode, RootFormsAndTheHeaderLine) {
    expect_encodes({
        {"{}", "QXT profile=generic\n"},
        {"null", document({"=-"})},
        {"true", document({"=true"})},
        {"-12", document({"=-12"})},
        {"2.5", document({"=2.5"})},
        {"\"x y\"", document({"=x y"})},
        {"\"\"", document({"=\"\""})},
        {"\" a\"", document({"=\" a\""})},
        {"[]", document({"## [0]"})},
        {"[1,\"x\",null]", document({"## [3]: 1,x,-"})},
        {"[\"a,b\",\"a|b\"]", document({"## [2]: \"a,b\",\"a|b\""})},
        {"{\"a\":1.5}", document({"a=1.5"})},
    });
}

TEST(QxtEncode, ObjectBodiesNestAndReturnToTheOuterDepth) {
    expect_encodes({
        {"{\"a\":{}}", document({"## a"})},
        {"{\"a\":[]}", document({"## a [0]"})},
        {"{\"a\":[1,2]}", document({"a[2]: 1,2"})},
        {"{\"o\":{\"x\":1},\"y\":2}", document({"## o", "  x=1", "y=2"})},
        {"{\"o\":{\"p\":{\"q\":[true]},\"z\":\"-\"}}",
         document({"## o", "  ## p", "    q[1]: true", "  z=\"-\""})},
        // Keys that are not identifiers are quoted wherever a key is written.
        {"{\"a b\":1,\"\":{\"1x\":[1],\"k\":[]}}",
         document({"\"a b\"=1", "## \"\"", "  \"1x\"[1]: 1", "  ## k [0]"})},
    });
}

TEST(QxtEncode, ListsPutTheirItemsAtTheirOwnDepth) {
    expect_encodes({
        {"[{},{}]", document({"## [2]", "@0 {}", "@1 {}"})},
        {"[1,[2,3],{\"k\":true}]",
         document({"## [3]", "@0 =1", "@1 [2]: 2,3", "@2 {}", "  k=true"})},
        {"{\"l\":[[1],[]]}", document({"## l [2]", "@0 [1]: 1", "@1 [0]"})},
        {"[[[1],{\"a\":{}}],\"t\"]",
         document({"## [2]", "@0 [2]", "  @0 [1]: 1", "  @1 {}", "    ## a", "@1 =t"})},
        // A list item holding a table or keyed map: rows one level deeper,
        // and no constant columns there.
        {"[[{\"x\":1},{\"x\":1}],{\"a\":{\"x\":1},\"b\":{\"x\":2}}]",
         document({"## [2]", "@0 [2]{x}", "  1", "  1", "@1 [2:]{key,x}", "  a|1", "  b|2"})},
    });
}

TEST(QxtEncode, TablesWriteOneRowPerElement) {
    expect_encodes({
        {"[{\"a\":1,\"b\":\"x\"},{\"a\":2}]", document({"## [2]{a,b}", "1|x", "2|~"})},
        {"[{\"a\":null,\"b\":\"x|y\"}]", document({"## [1]{a,b}", "-|\"x|y\""})},
        {"{\"t\":[{\"a b\":\"@x\"}],\"u\":1}", document({"## t [1]{\"a b\"}", "\"@x\"", "u=1"})},
        {"[{\"a\":1},{}]", document({"## [2]{a}", "1", "~"})},
    });
}

TEST(QxtEncode, ConstantColumnsOnlyAtTheRootAndInMembers) {
    expect_encodes({
        {"[{\"id\":1,\"k\":\"v\"},{\"id\":2,\"k\":\"v\"}]", document({"## [2]{id,k=v}", "1", "2"})},
        {"[{\"k\":\"v\"},{\"k\":\"v\"}]", document({"## [2]{k}", "v", "v"})},
        {"{\"t\":[{\"id\":1,\"kind\":\"fruit\",\"name\":\"apple\"},"
         "{\"id\":2,\"kind\":\"fruit\",\"name\":\"pear\"},"
         "{\"id\":3,\"kind\":\"fruit\",\"name\":\"fig\"}]}",
         document({"## t [3]{id,kind=fruit,name}", "1|apple", "2|pear", "3|fig"})},
        // 1 and 1.0 have one text; the constant reads back as the integer.
        {"[{\"c\":1,\"d\":1},{\"c\":1.0,\"d\":2}]", document({"## [2]{c=1,d}", "1", "2"})},
        {"[{\"c\":\"a}b\",\"e\":\"x=y\",\"n\":null,\"d\":1},"
         "{\"c\":\"a}b\",\"e\":\"x=y\",\"n\":null,\"d\":2}]",
         document({"## [2]{c=\"a}b\",e=x=y,n=-,d}", "1", "2"})},
        // One row, or a column some row lacks or holds as an object: per row.
        {"[{\"k\":\"v\",\"a\":1}]", document({"## [1]{k,a}", "v|1"})},
        {"[{\"k\":{},\"a\":1},{\"k\":{},\"a\":2}]",
         document({"## [2]{k,a}", "@0 ^|1", ".k {}", "@1 ^|2", ".k {}"})},
    });
}

TEST(QxtEncode, KeyedMapsNameTheirKeyColumnApart) {
    expect_encodes({
        {"{\"a\":{\"x\":1},\"b\":{\"y\":2}}", document({"## [2:]{key,x,y}", "a|1|~", "b|~|2"})},
        {"{\"a\":{\"key\":1},\"b\":{\"key\":2}}", document({"## [2:]{_key,key}", "a|1", "b|2"})},
        {"{\"a\":{\"key\":1,\"_key\":2},\"b\":{}}",
         document({"## [2:]{__key,key,_key}", "a|1|2", "b|~|~"})},
        {"{\"7\":{\"x\":1},\"a|b\":{\"x\":2}}",
         document({"## [2:]{key,x}", "\"7\"|1", "\"a|b\"|2"})},
        {"{\"m\":{\"a\":{\"x\":1},\"b\":{\"x\":2}}}", document({"## m [2:]{key,x}", "a|1", "b|2"})},
        {"{\"a\":{},\"b\":{}}", document({"## a", "## b"})},
        {"{\"only\":{\"x\":1}}", document({"## only", "  x=1"})},
        {"{\"a\":{\"x>y\":1},\"b\":{\"x>y\":2}}",
         document({"## a", "  \"x>y\"=1", "## b", "  \"x>y\"=2"})},
    });
}

TEST(QxtEncode, AttachmentsFollowTheirRow) {
    expect_encodes({
        {"[{\"o\":{\"x\":1}}]", document({"## [1]{o}", "@0 ^", ".o {}", "    x=1"})},
        {"[{\"o\":{\"x\":1,\"y\":2,\"z\":3}},{\"o\":{\"x\":4,\"y\":5,\"z\":6}}]",
         document({"## [2]{o}", "@0 ^{x,y,z}", "1|2|3", "@1 ^", "4|5|6"})},
        {"[{\"o\":{\"x\":1,\"y\":2}},{\"o\":{\"x\":4,\"y\":5}}]",
         document({"## [2]{o}", "@0 ^", ".o {}", "    x=1", "    y=2", "@1 ^", ".o {}", "    x=4",
                   "    y=5"})},
        {"[{\"t\":[{\"a\":1}]},{\"t\":[{\"a\":2},{\"a\":3}]}]",
         document({"## [2]{t}", "@0 ^", ".t [1]{a}", "    1", "@1 ^", ".t [2]", "    2", "    3"})},
        {"[{\"a>b\":1,\"c\":2}]", document({"## [1]{c}", "@0 2", ".\"a>b\" =1"})},
        {"[{\"a>b\":null,\"c\":2},{\"c\":3}]", document({"## [2]{c}", "@0 2", ".\"a>b\" =-", "3"})},
        // Arrays in cells: empty, scalars, lists, keyed maps; schema rows
        // with the null or absent member.
        {"[{\"l\":[],\"s\":[1,\"x\"],\"m\":[[1]],\"k\":{\"a\":{\"x\":1},\"b\":{\"x\":2}}}]",
         document({"## [1]{l,s,m,k}", "@0 ^|^|^|^", ".l [0]", ".s [2]: 1,x", ".m [1]",
                   "    @0 [1]: 1", ".k [2:]{key,x}", "    a|1", "    b|2"})},
        {"[{\"o\":{\"x\":1,\"y\":2,\"z\":\"|\"}},{\"o\":null},{},{\"o\":{\"x\":-1,\"y\":null,\"z\":"
         "0}}]",
         document({"## [4]{o}", "@0 ^{x,y,z}", "1|2|\"|\"", "-", "~", "@3 ^", "-1|-|0"})},
        // A cell's table nests its own attachments two levels deeper.
        {"{\"t\":[{\"u\":[{\"o\":{\"x\":1}}]}]}",
         document({"## t [1]{u}", "@0 ^", ".u [1]{o}", "    @0 ^", "    .o {}", "        x=1"})},
    });
}

TEST(QxtEncode, PathColumnsFlattenObjectsOfOneShape) {
    expect_encodes(
        {
            {"[{\"m\":{\"x\":1,\"y\":\"t\"}},{\"m\":null}]",
             document({"## [2]{\"m>x\",\"m>y\"}", "1|t", "-|-"})},
            {"[{\"m\":{\"x\":null}}]", document({"## [1]{m}", "@0 ^", ".m {}", "    x=-"})},
            {"[{\"id\":1,\"m\":{\"n\":{\"x\":1},\"y\":2}},{\"id\":2}]",
             document({"## [2]{id,\"m>n>x\",\"m>y\"}", "1|1|2", "2|~|~"})},
            // Shapes must agree: another member order keeps attachments.
            {"[{\"m\":{\"x\":1,\"y\":2}},{\"m\":{\"y\":3,\"x\":4}}]",
             document({"## [2]{m}", "@0 ^", ".m {}", "    x=1", "    y=2", "@1 ^", ".m {}",
                       "    y=3", "    x=4"})},
            // A path needs names in all its parts: the empty name keeps its
            // attachments.
            {"[{\"\":{\"x\":1}}]", document({"## [1]{\"\"}", "@0 ^", ".\"\" {}", "    x=1"})},
            // A nested null cannot be told from a missing member.
            {"[{\"m\":{\"n\":{\"x\":1}}},{\"m\":{\"n\":null}}]",
             document({"## [2]{m}", "@0 ^", ".m {}", "    ## n", "      x=1", "@1 ^", ".m {}",
                       "    n=-"})},
        },
        false);
}

// Where the plain rules would write what cannot be read back, the writer
// takes a form that can.
TEST(QxtEncode, FormsThatReadBack) {
    expect_encodes({
        // Every member name holds ">": no header field, so a list.
        {"[{\"a>b\":1},{\"a>b\":2}]",
         document({"## [2]", "@0 {}", "  \"a>b\"=1", "@1 {}", "  \"a>b\"=2"})},
        // An array column whose tables have a ">" column: full form each row.
        {"[{\"t\":[{\"a\":1,\"b>c\":2}]},{\"t\":[{\"a\":3,\"b>c\":4}]}]",
         document({"## [2]{t}", "@0 ^", ".t [1]{a}", "    @0 1", "    .\"b>c\" =2", "@1 ^",
                   ".t [1]{a}", "    @0 3", "    .\"b>c\" =4"})},
    });
}

std::string out_of_range(const std::string& digits) {
    return "(error out_of_range: integer " + digits +
           " is outside the canonical int64 domain [-9223372036854775808, 9223372036854775807]; "
           "model larger values as strings (SPEC 2.3.2))";
}

TEST(QxtEncode, NumbersAboveTheSignedRangeFailTheWholeEncoding) {
    expect_encodes({
        {"{\"a\":[{\"b\":18446744073709551615}]}", out_of_range("18446744073709551615")},
        // The first such number in document order is named.
        {"[1,{\"x\":9223372036854775808},18446744073709551615]",
         out_of_range("9223372036854775808")},
        {"[9223372036854775807,-9223372036854775808]",
         document({"## [2]: 9223372036854775807,-9223372036854775808"})},
    });
}

JsonValue nested_arrays(std::size_t levels) {
    JsonValue value = JsonValue::array();
    for (std::size_t k = 1; k < levels; ++k) value = JsonValue::array({std::move(value), 1});
    return value;
}

TEST(QxtEncode, NestingIsBoundedByWhatTheReaderAccepts) {
    const auto deepest = encode_qxt(nested_arrays(max_nesting));
    ASSERT_TRUE(deepest.has_value());
    const auto read = decode_qxt(*deepest);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, nested_arrays(max_nesting));
    for (const std::size_t levels : {max_nesting + 1, std::size_t{100000}}) {
        const auto deeper = encode_qxt(nested_arrays(levels));
        ASSERT_FALSE(deeper.has_value());
        EXPECT_EQ(deeper.error().message,
                  "depth_limit: arrays and objects nest deeper than 256 levels");
    }
}

}  // namespace
}  // namespace kelu::qxt

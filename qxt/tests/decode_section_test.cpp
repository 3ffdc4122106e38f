// Sections: counts, one-line lists, "@" item lists, keyed maps, deferred counts.
#include <gtest/gtest.h>

#include "cell_lexer.hpp"
#include "kelu/qxt/decode.hpp"
#include "qxt_test_support.hpp"
#include "reader.hpp"

namespace kelu::qxt {
namespace {

using testing::document;
using testing::expect_decodes;
using testing::expect_errors;

// The plus sign changes the rule on leading zeros: "+01" is 1, but "01" and "00" are refused.
// Sections and the summary line show the same behaviour in the tests below, where [01] fails and
// counts=1,+02 passes.
TEST(QxtSection, CountsAreDecimalWithOneOptionalPlus) {
    // The largest entry is 2^64 - 1, the top of std::uint64_t, so the range check must not refuse
    // the last value that fits.
    const std::vector<std::pair<std::string, std::uint64_t>> good = {
        {"0", 0},
        {"+0", 0},
        {"+01", 1},
        {"17", 17},
        {"18446744073709551615", 18446744073709551615u}};
    for (const auto& [text, value] : good) EXPECT_EQ(parse_count(text).value(), value);
    // The last entry is 2^64, one past the range; it has to fail and not wrap round to 0.
    for (const auto* text :
         {"", "+", "-", "01", "00", "-1", "++1", "1a", " 1", "18446744073709551616"}) {
        // The message repeats the rejected text unchanged, including a leading space or nothing at
        // all. The std::string conversion is needed because a literal and a const char* cannot be
        // added.
        EXPECT_EQ(parse_count(text).error().message, "invalid_count: " + std::string(text));
    }
}

// Items stand at the same indentation as their header and their contents one level deeper, so x=1
// at the header's level ends a [?] list and goes to the parent. Text after a bare count is
// ignored, but a colon starts a one-line list whose items are trimmed, with quotes protecting a
// comma. The labels @a and @+1 are accepted at positions 0 and 1, whereas a misplaced number such
// as @5 is an error.
TEST(QxtSection, ListsReadTheirItems) {
    expect_decodes({
        {document({"## k [0]"}), "{\"k\":[]}"},
        {document({"## k [0] anything", "x=1"}), "{\"k\":[],\"x\":1}"},
        {document({"## k [2] ignored", "@0 =1", "@1 =2"}), "{\"k\":[1,2]}"},
        {document({"## k [3]: a , b ,c"}), "{\"k\":[\"a\",\"b\",\"c\"]}"},
        {document({"## k [?]: 1,-2,\"x,y\""}), "{\"k\":[1,-2,\"x,y\"]}"},
        {document({"## k [?]:"}), "{\"k\":[]}"},
        {document({"## k [0]: "}), "{\"k\":[]}"},
        {document({"## k [2]", "@a =1", "@+1 =2"}), "{\"k\":[1,2]}"},
        {document({"## k [?]", "@0 =1", "@1 =2", "@2 =3", "x=1"}), "{\"k\":[1,2,3],\"x\":1}"},
        {document({"## l [2]", "@0 {}", "  x=1", "@1 [2]", "  @0 =a", "  @1 =b"}),
         "{\"l\":[{\"x\":1},[\"a\",\"b\"]]}"},
        {document({"## l [2]", "@0 [1]: 1", "@1 [0]"}), "{\"l\":[[1],[]]}"},
        {document({"## l [1]", "@0 {} trailing", "  x=1", "y=2"}), "{\"l\":[{\"x\":1}],\"y\":2}"},
        {document({"## l [1]", "@0 [1]{a}", "  5"}), "{\"l\":[[{\"a\":5}]]}"},
        {document({"## [1]", "@0 =\"a b\""}), "[\"a b\"]"},
    });
}

// The first column supplies the member name whatever that column is called, so with {_key,key} the
// second column survives as an ordinary member. Keys that are not strings become their JSON text:
// 7, true and - turn into "7", "true" and "null". A ~ cell leaves its member out, so "y|3|~" gives
// only a.
TEST(QxtSection, KeyedMapsKeyRowsByTheirFirstColumn) {
    expect_decodes({
        {document({"## m [2:]{key,a,b}", "x|1|2", "y|3|~"}),
         "{\"m\":{\"x\":{\"a\":1,\"b\":2},\"y\":{\"a\":3}}}"},
        {document({"## [2:]{key,x,y}", "a|1|~", "b|~|2"}), "{\"a\":{\"x\":1},\"b\":{\"y\":2}}"},
        {document({"## [2:]{_key,key}", "a|1", "b|2"}), "{\"a\":{\"key\":1},\"b\":{\"key\":2}}"},
        {document({"## m [3:]{k,v}", "7|a", "true|b", "-|c"}),
         "{\"m\":{\"7\":{\"v\":\"a\"},\"true\":{\"v\":\"b\"},\"null\":{\"v\":\"c\"}}}"},
        {document({"## m [?:]{k,v}", "a|1", "\"b c\"|2"}),
         "{\"m\":{\"a\":{\"v\":1},\"b c\":{\"v\":2}}}"},
    });
}

// Entries pair with the [?] sections in document order; fixed counts take no part, so counts=7
// beside [1] passes. With two summaries the later one is used: counts=5 would fail against one
// row, but counts=1 replaces it. An attachment line such as ".a =1" is not counted as a row, and a
// missing or empty counts field skips the check.
TEST(QxtSection, DeferredCountsAreCheckedAgainstTheSummary) {
    expect_decodes({
        {document({"## t [?]{a}", "1", "2", "##! counts=2"}), "{\"t\":[{\"a\":1},{\"a\":2}]}"},
        {document({"## t [?]{a}", "@0 ^", ".a =1", "##! counts=1"}), "{\"t\":[{\"a\":1}]}"},
        {document({"## t [?]{a}", "1", "## u [?]", "@0 =1", "@1 =2", "##! x=1 counts=1,+02"}),
         "{\"t\":[{\"a\":1}],\"u\":[1,2]}"},
        {document({"## t [?]{a}", "1", "##! counts=5", "##! counts=1"}), "{\"t\":[{\"a\":1}]}"},
        {document({"## t [?]{a}", "1", "##! nothing"}), "{\"t\":[{\"a\":1}]}"},
        {document({"## t [?]{a}", "1", "##! counts="}), "{\"t\":[{\"a\":1}]}"},
        {document({"## t [1]{a}", "1", "##! counts=7"}), "{\"t\":[{\"a\":1}]}"},
    });
}

// The row with "counts=" asserts a success: the helper renders a decoded value as "(decoded ...)"
// where an error text would stand. Items beyond the declared count are still counted, so [2] with
// three items reports "got 3". A keyed header without fields fails before its count is parsed,
// which is why [x:] does not give invalid_count. Keys 1 and "1" collide because both become the
// same name. In the last row "a|b|c" has too many cells for {a}, yet it counts as a row, making 2
// against the declared 1.
TEST(QxtSection, EverySectionErrorTextIsExact) {
    expect_errors({
        {document({"## ["}), "invalid_count"},
        {document({"## k [x"}), "invalid_count"},
        {document({"## k [abc]"}), "invalid_count: abc"},
        {document({"## k [01]"}), "invalid_count: 01"},
        {document({"## k [+]"}), "invalid_count: +"},
        {document({"## k [-1]"}), "invalid_count: -1"},
        {document({"## k [18446744073709551616]"}), "invalid_count: 18446744073709551616"},
        {document({"## k [x:]"}), "keyed_map: missing field declaration"},
        {document({"## k [2:] {key,a}"}), "keyed_map: missing field declaration"},
        {document({"## k [0:]{key,a}"}),
         "keyed_map: zero count [0:] is invalid (an empty object uses Section 7.7)"},
        {document({"## k [1:]{key}", "x"}), "keyed_map: header must declare at least two fields"},
        {document({"## k [1:]{key,a}", "~|1"}), "keyed_map: row missing key column key"},
        {document({"## k [2:]{key,a}", "x|1", "x|2"}), "keyed_map: duplicate member key x"},
        {document({"## k [2:]{key,a}", "1|1", "\"1\"|2"}), "keyed_map: duplicate member key 1"},
        {document({"## k [1:]{key,a=1}", "x"}), "invalid field name: a=1"},
        {document({"## k [2]: a"}), "count_mismatch: declared 2, got 1"},
        {document({"## k [1]: a,b"}), "count_mismatch: declared 1, got 2"},
        {document({"## k [2]:"}), "count_mismatch: declared 2, got 0"},
        {document({"## k [1]: "}), "count_mismatch: declared 1, got 0"},
        {document({"## k [2]", "@0 =1", "@1 =2", "@2 =3"}), "count_mismatch: declared 2, got 3"},
        {document({"## k [2]", "@0 =1"}), "count_mismatch: declared 2, got 1"},
        {document({"## k [2]{a}", "1"}), "count_mismatch: declared 2, got 1"},
        {document({"## k [3]", "@0 =a", "@1 =b", "@5 =c"}), "invalid_item_id: expected @2, got @5"},
        {document({"## k [1]", "@00001 =a"}), "invalid_item_id: expected @0, got @00001"},
        {document({"## k [1]{a"}), "invalid field declaration"},
        {document({"## k [1]{a} x"}),
         "malformed_header_field: unexpected content after field declaration: x"},
        {document({"## k [1:]{key,a} group=a"}),
         "malformed_header_field: unexpected content after field declaration: group=a"},
        {document({"## k [1]: ~"}), "invalid_missing: ~ outside tabular row cell"},
        {document({"## k [1]", "@0 =^"}), "invalid_attachment_marker: ^ outside tabular row cell"},
        {document({"## k [1]{a,a}", "1|2"}), "duplicate_field_name: a"},
        {document({"## t [?]{a}", "1", "##! counts=2,1"}),
         "count_mismatch: summary has 2 count entries but 1 deferred sections"},
        {document({"## t [?]{a}", "1", "##! counts=x"}), "count_mismatch: invalid count value 'x'"},
        {document({"## t [?]{a}", "1", "##! counts="}), "(decoded {\"t\":[{\"a\":1u}]})"},
        {document({"## t [?]{a}", "1", "2", "3", "##! counts=2"}),
         "count_mismatch: section 0 declared 2 in summary, actual 3"},
        {document({"## t [?]{a}", "1", "## u [?]", "@0 =1", "##! counts=1,2"}),
         "count_mismatch: section 1 declared 2 in summary, actual 1"},
        // The summary is checked before anything else is read.
        {document({"## t [?]{a}", "1", "a|b|c", "##! counts=1"}),
         "count_mismatch: section 0 declared 1 in summary, actual 2"},
    });
}

}  // namespace
}  // namespace kelu::qxt

/*
 * Makes two small steps fail on request and chains them through the KELU_TRY macros, to check that
 * the first error leaves the chain with its message and kind.
 */
#include "kelu/result.hpp"

#include <string>

#include <gtest/gtest.h>

namespace kelu {
namespace {

Result<int> number(bool ok) {
    if (!ok) return fail("no number");
    return 7;
}

Status checked(bool ok) {
    if (!ok) return fail("not checked", ErrorKind::Described);
    return {};
}

Result<std::string> both(bool first, bool second) {
    KELU_TRY(checked(first));
    KELU_TRY_ASSIGN(const int n, number(second));
    std::string text;
    // Assigns to a variable that already exists, where the use above declares a new one.
    KELU_TRY_ASSIGN(text, Result<std::string>(std::to_string(n * 2)));
    return text;
}

TEST(ResultTry, ForwardsTheFirstErrorWithItsKindAndAssignsValuesOtherwise) {
    EXPECT_EQ(both(true, true).value(), "14");
    const auto unchecked = both(false, true);
    ASSERT_FALSE(unchecked);
    EXPECT_EQ(unchecked.error().message, "not checked");
    EXPECT_EQ(unchecked.error().kind, ErrorKind::Described);
    const auto missing = both(true, false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "no number");
    EXPECT_EQ(missing.error().kind, ErrorKind::Message);
}

}  // namespace
}  // namespace kelu

/*
 * Checks that the clocks give plausible readings and that seconds with nanoseconds are written as
 * one exact decimal number.
 */
#include "kelu/platform/clock.hpp"

#include <gtest/gtest.h>

namespace kelu {
namespace {

TEST(Clocks, MonotonicAndSystem) {
    const MonotonicInstant start = monotonic_now();
    EXPECT_GE(elapsed_ms(start), 0.0);
    auto now = unix_seconds();
    ASSERT_TRUE(now);
    EXPECT_GT(*now, 1600000000u);
}

TEST(Clocks, NanosecondTextIsSecondsThenNineDigits) {
    EXPECT_EQ(unix_nanoseconds_text({0, 0}), "0");
    EXPECT_EQ(unix_nanoseconds_text({0, 42}), "42");
    // The 5 is padded to nine digits after the seconds, 1 then 000000005; with zero seconds, as
    // above, no leading zeros are written.
    EXPECT_EQ(unix_nanoseconds_text({1, 5}), "1000000005");
    EXPECT_EQ(unix_nanoseconds_text({1700000000, 123456789}), "1700000000123456789");
    // Beyond 64 bits the text stays exact.
    EXPECT_EQ(unix_nanoseconds_text({18446744073709551615u, 999999999}),
              "18446744073709551615999999999");
    auto now = unix_now();
    ASSERT_TRUE(now);
    EXPECT_LT(now->nanoseconds, 1000000000u);
}

}  // namespace
}  // namespace kelu

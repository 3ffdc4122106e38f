/*
 * Checks how an Error is rendered as one line: a plain message comes out in quotes with its
 * special characters escaped, while one of kind Described follows the prefix verbatim.
 */
#include "kelu/indexer/error_report.hpp"

#include <gtest/gtest.h>

namespace kelu::indexer {
namespace {

TEST(ErrorReport, QuotesMessagesAndShowsDescriptionsAsTheyStand) {
    EXPECT_EQ(error_report(Error{"--out is required"}), "Error: \"--out is required\"\n");
    EXPECT_EQ(error_report(Error{"a \"b\" C:\\x\ty\n\x01"}),
              "Error: \"a \\\"b\\\" C:\\\\x\\ty\\n\\u{1}\"\n");
    EXPECT_EQ(error_report(Error{"open \"/x\": No such file or directory (os error 2)",
                                 ErrorKind::Described}),
              "Error: open \"/x\": No such file or directory (os error 2)\n");
}

}  // namespace
}  // namespace kelu::indexer

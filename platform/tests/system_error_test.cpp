/*
 * Holds the text of system_error to one line: a line break in the path is escaped and an invalid
 * UTF-8 byte becomes U+FFFD.
 */
#include "kelu/platform/system_error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace kelu {
namespace {

TEST(SystemError, NamesOperationPathAndOsErrorOnOneLine) {
    const Error e = system_error("open", "/m\nedia/\xFFx", ENOENT);
    EXPECT_EQ(e.kind, ErrorKind::Described);
    EXPECT_EQ(e.message,
              "open \"/m\\nedia/\xEF\xBF\xBDx\": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace kelu

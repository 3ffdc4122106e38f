#include "kelu/base64.hpp"

#include <gtest/gtest.h>

#include "kelu/bytes.hpp"

namespace kelu {
namespace {

using namespace std::string_literals;

TEST(Base64, EncodesWithPadding) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xFF\xFE\0"s, "//4A"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64_encode(bytes), text);
        EXPECT_EQ(base64_decode(text), bytes) << text;
    }
}

TEST(Base64, DecodingRefusesEveryNonCanonicalText) {
    for (const char* text : {
             "Zg",        // padding missing
             "Zg=",       // length not a multiple of four
             "Zh==",      // set bits after the last byte
             "Zm9=",      // likewise with one padding character
             "Zg==Zg==",  // padding before the end
             "Z===",      // too much padding
             "Zm=v",      // padding inside a group
             "Zm9v\n",    // white space
             "Zm-v",      // URL-safe alphabet
             "====",
         }) {
        EXPECT_EQ(base64_decode(text), std::nullopt) << text;
    }
}

TEST(Bytes, ContainsNul) {
    EXPECT_FALSE(contains_nul(""));
    EXPECT_FALSE(contains_nul("abc"));
    EXPECT_TRUE(contains_nul("a\0b"s));
    EXPECT_TRUE(contains_nul("\0"s));
}

}  // namespace
}  // namespace kelu

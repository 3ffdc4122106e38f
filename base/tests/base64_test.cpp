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
        EXPECT_EQ(base64_decoded_size(text), std::nullopt) << text;
    }
}

// Every length, so that each place of the last group and of the groups
// before it is met; any one character out of the alphabet spoils the text.
TEST(Base64, EveryByteComesBackAndEveryForeignCharacterIsRefused) {
    std::string bytes;
    for (int length = 0; length <= 64; ++length) {
        const std::string text = base64_encode(bytes);
        EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
        EXPECT_EQ(base64_decode(text), bytes) << length;
        EXPECT_EQ(base64_decoded_size(text), bytes.size()) << length;
        for (std::size_t at = 0; at < text.size(); ++at) {
            std::string spoiled = text;
            spoiled[at] = '*';
            EXPECT_EQ(base64_decode(spoiled), std::nullopt) << length << " " << at;
            EXPECT_EQ(base64_decoded_size(spoiled), std::nullopt) << length << " " << at;
        }
        bytes.push_back(static_cast<char>(length * 97 + 13));
    }
    std::string all(256, '\0');
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<char>(i);
    EXPECT_EQ(base64_decode(base64_encode(all)), all);
}

// Each of the 256 byte values, at places checked 32 or sixteen at a time
// and at one checked alone.
TEST(Base64, OnlyTheAlphabetsBytesAreDigits) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool digit = alphabet.find(c) != std::string::npos;
        for (const std::size_t at : {5, 17, 40, 98}) {
            std::string text(104, 'A');
            text[at] = c;
            EXPECT_EQ(base64_decoded_size(text).has_value(), digit) << b << " at " << at;
            EXPECT_EQ(base64_decode(text).has_value(), digit) << b << " at " << at;
        }
    }
}

TEST(Bytes, ContainsNul) {
    EXPECT_FALSE(contains_nul(""));
    EXPECT_FALSE(contains_nul("abc"));
    EXPECT_TRUE(contains_nul("a\0b"s));
    EXPECT_TRUE(contains_nul("\0"s));
}

TEST(Bytes, SixtyFourBitIntegersInBothByteOrders) {
    std::string big;
    append_be64(big, 0x0102030405060708);
    EXPECT_EQ(big, "\x01\x02\x03\x04\x05\x06\x07\x08"s);
    std::string little;
    append_le64(little, 0x0102030405060708);
    EXPECT_EQ(little, "\x08\x07\x06\x05\x04\x03\x02\x01"s);
}

}  // namespace
}  // namespace kelu

// The shared report pieces: cuts by character, list caps and the fixed shapes.
#include "kelu/media_io/report_pieces.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelu::media_io {
namespace {

TEST(ReportPieces, CutsCountCharactersAndNeverSplitOne) {
    // The limit counts characters, not bytes: the second character takes two bytes, so a cut at 2
    // keeps three bytes. Cutting after two bytes would leave half a character.
    EXPECT_EQ(cut_characters("h\xC3\xA9llo", 2), "h\xC3\xA9");
    EXPECT_EQ(cut_characters("\xF0\x9F\x8E\xA4x", 1), "\xF0\x9F\x8E\xA4");
    EXPECT_EQ(cut_characters("ab", 5), "ab");
}

TEST(ReportPieces, ValueListsKeepTheFirstValuesEachCut) {
    // Both limits are exceeded on purpose: 70 values against a cap of 64, and 5000 characters
    // against a cap of 4096.
    std::vector<std::string> values(70, std::string(5000, 'a'));
    values[0] = "first";
    JsonValue list = report_value_list(values);
    ASSERT_EQ(list.size(), 64u);
    EXPECT_EQ(list[0], "first");
    EXPECT_EQ(list[1].get<std::string>().size(), 4096u);
    // With explicit limits the number of values comes first and the characters per value second,
    // so 2 and 3 keep two values of at most three characters.
    EXPECT_EQ(report_value_list(values, 2, 3).dump(), R"(["fir","aaa"])");
}

TEST(ReportPieces, EmptyObjectsHoldEveryKeyInOrder) {
    JsonValue fields = empty_fields_object();
    JsonValue multiple = empty_multiple_object();
    // Must stop the test when it fails, because the loop below uses the number of keys to index
    // the key table.
    ASSERT_EQ(fields.size(), 22u);
    std::size_t i = 0;
    for (const auto& [key, value] : fields.items()) {
        EXPECT_EQ(key, modelled_field_keys[i++]);
        EXPECT_EQ(value, "");
    }
    EXPECT_EQ(multiple.begin().key(), "title");
    EXPECT_EQ(multiple["barcode"], JsonValue::array());
}

TEST(ReportPieces, CappedListsStopAtTheCap) {
    JsonValue list = JsonValue::array();
    EXPECT_TRUE(append_capped(list, 1u, 2));
    EXPECT_TRUE(append_capped(list, 2u, 2));
    // The refused value is dropped and the list stays as it was.
    EXPECT_FALSE(append_capped(list, 3u, 2));
    EXPECT_EQ(list.dump(), "[1,2]");
}

TEST(ReportPieces, FieldKeysAndWarnings) {
    EXPECT_TRUE(is_modelled_field_key("albumArtist"));
    // Keys are compared with their case.
    EXPECT_FALSE(is_modelled_field_key("AlbumArtist"));
    EXPECT_TRUE(is_multi_value_field_key("subtitle"));
    EXPECT_FALSE(is_multi_value_field_key("year"));
    EXPECT_EQ(field_warning("title", "multiple values; changing this field replaces them"),
              "title: multiple values; changing this field replaces them");
}

}  // namespace
}  // namespace kelu::media_io

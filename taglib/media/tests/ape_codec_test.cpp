// The APEv2 codec: the item list's key rules, the writer's exact bytes, and
// what it writes reading back through the parser.
#include "ape_codec.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ape_test_items.hpp"
#include "kelu/test_support/ape_tags.hpp"

namespace kelu::media {
namespace {

using namespace kelu::test_support;
using namespace std::string_literals;

ApeTagItem text(std::string key, std::string value) {
    return ape_test::item(std::move(key), std::move(value));
}

// Lookup returns the first match. Inserting drops all items whose key matches in any case and
// appends the new one: Title, Mood, TITLE becomes Mood, tItLe, with the key spelled as the new
// item has it.
TEST(ApeItems, KeysMatchInAnyAsciiLetterCase) {
    ApeTagItems tag{{text("Title", "a"), text("Mood", "b"), text("TITLE", "c")}, false};
    ASSERT_NE(find_ape_item(tag, "title"), nullptr);
    EXPECT_EQ(find_ape_item(tag, "title")->value, "a");
    EXPECT_EQ(find_ape_item(tag, "Titles"), nullptr);
    insert_ape_item(tag, text("tItLe", "d"));
    EXPECT_EQ(tag.items, (std::vector<ApeTagItem>{text("Mood", "b"), text("tItLe", "d")}));
    remove_ape_items(tag, "MOOD");
    EXPECT_EQ(tag.items, (std::vector<ApeTagItem>{text("tItLe", "d")}));
}

TEST(ApeItems, TheKeyRule) {
    // The rows sit on the edges of the rule: 255 bytes pass and 256 do not, '~' (0x7E) passes and
    // 0x7F does not, and a leading space is allowed. Reserved keys are refused in any case but
    // only as whole keys, so "TAGS" passes.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"K", "item key has an invalid length (< 2 || > 255)"},
        {std::string(256, 'k'), "item key has an invalid length (< 2 || > 255)"},
        {std::string(255, '~'), "ok"},
        {"Key\x7F", "item key contains invalid characters"},
        {"K\xC3\xA9", "item key contains invalid characters"},
        {"mp+", "key 'mp+' is illegal"},
        {"Id3", "key 'Id3' is illegal"},
        {"TAGS", "ok"},
        {" a", "ok"},
    };
    for (const auto& [key, expected] : rows) {
        const Status status = check_ape_item_key(key);
        EXPECT_EQ(status ? "ok" : status.error().message, expected) << key;
    }
}

TEST(ApeItems, ValuesSplitAtEveryNul) {
    using Values = std::vector<std::string>;
    // There is one value more than there are NULs, so empty text gives one empty value and a
    // trailing NUL adds another. An empty list joins to empty text too, and therefore does not
    // come back as an empty list when split.
    EXPECT_EQ(split_ape_values(""), Values{""});
    EXPECT_EQ(split_ape_values("A\0\0B\0"s), (Values{"A", "", "B", ""}));
    EXPECT_EQ(join_ape_values(Values{"A", "B"}), "A\0B"s);
    EXPECT_EQ(join_ape_values(Values{}), "");
}

TEST(ApeCodec, WritesHeaderItemsAndFooterInListOrder) {
    const ApeTagItems tag{{text("Title", "A\0B"s),
                           {"Cover Art (Front)", ApeItemKind::Binary, "\x89PNG", false},
                           {"Site", ApeItemKind::Locator, "http://x", true}},
                          false};
    // The last number holds the item flags: 2 for binary, 4 for a locator, and bit 0 for
    // read-only, which makes the read-only locator 5.
    const std::string items = ape_item({"Title", "A\0B"s, 0}) +
                              ape_item({"Cover Art (Front)", "\x89PNG", 2}) +
                              ape_item({"Site", "http://x", 5});
    // The stored size counts the items and the footer but not the header. Here the items take 17 +
    // 30 + 21 = 68 bytes, so the field says 100 while the whole tag is 132 bytes long.
    const auto size = static_cast<std::uint32_t>(items.size() + 32);
    const std::string expected =
        ape_footer(2000, size, 3, 0xE0000000) + items + ape_footer(2000, size, 3, 0xC0000000);
    EXPECT_EQ(write_ape_tag(tag).value(), expected);
    // The size computed ahead must agree with what the writer produces, header included.
    EXPECT_EQ(written_ape_tag_bytes(tag), expected.size());

    ApeTagItems read_only = tag;
    read_only.read_only = true;
    const std::string written = write_ape_tag(read_only).value();
    // The flags lie at byte 20 of both 32-byte blocks, which is 12 bytes before the end for the
    // footer. A read-only tag sets bit 0 in both.
    EXPECT_EQ(written.substr(20, 4), le32(0xE0000001));
    EXPECT_EQ(written.substr(written.size() - 12, 4), le32(0xC0000001));

    // No items means no bytes at all, not a header and footer around nothing.
    EXPECT_EQ(write_ape_tag({}).value(), "");
    EXPECT_EQ(written_ape_tag_bytes({}), 0u);
}

TEST(ApeCodec, WhatItWritesReadsBack) {
    // The items include what a careless reader could lose: NULs inside values, a byte that is not
    // text, a read-only flag and an empty value.
    const ApeTagItems tag{{text("Artist", "x"),
                           {"Blob", ApeItemKind::Binary, "\0\xFF"s, true},
                           {"Link", ApeItemKind::Locator, "file:a\0file:b"s, false},
                           text("Empty", "")},
                          true};
    const std::string bytes = write_ape_tag(tag).value();
    const std::string footer = bytes.substr(bytes.size() - 32);
    const auto parsed = parse_ape_footer(footer, bytes.size());
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->has_header());
    EXPECT_TRUE(parsed->read_only());
    EXPECT_TRUE(check_ape_header(bytes.substr(0, 32), footer));
    // The items lie between the 32-byte header and the 32-byte footer, hence 64 bytes less than
    // the tag.
    const auto items = parse_ape_items(bytes.substr(32, bytes.size() - 64), parsed->item_count);
    ASSERT_TRUE(items) << items.error().message;
    EXPECT_EQ(*items, tag.items);
}

TEST(ApeCodec, TheWriterRefusesWhatNoReaderWouldTakeBack) {
    // key + value + 9 bytes per item, at most 16 MiB less 64 together.
    ApeTagItems tag{{{"Blob", ApeItemKind::Binary, std::string(16777152 - 13, 'b'), false}}, false};
    EXPECT_TRUE(write_ape_tag(tag));
    tag.items[0].key += 'x';  // one byte more
    EXPECT_EQ(write_ape_tag(tag).error().message, "APE metadata exceeds 16 MiB");

    ApeTagItems many;
    // The loop runs once past the limit on purpose, giving one item too many; dropping the last
    // lands exactly on the bound. The "K" prefix keeps one-digit keys at the two-byte minimum.
    for (std::uint32_t i = 0; i <= max_ape_items; ++i)
        many.items.push_back(text("K" + std::to_string(i), ""));
    EXPECT_EQ(write_ape_tag(many).error().message, "APE metadata exceeds 65,536 items");
    many.items.pop_back();
    EXPECT_TRUE(write_ape_tag(many));
}

TEST(ApeCodec, FooterChecks) {
    // The second argument is the number of bytes up to the footer's end, which the tag's stated
    // size must fit: 64 is refused with 63 available. The tests of the size limit pass 1 << 30 so
    // that this check cannot decide them.
    const auto error = [](const std::string& footer, std::uint64_t end) {
        const auto parsed = parse_ape_footer(footer, end);
        return parsed ? "ok" : parsed.error().message;
    };
    EXPECT_EQ(error(ape_footer(2000, 32, 0, 0x40000000), 32), "ok");  // bit 30 is ignored
    EXPECT_EQ(error(ape_footer(2000, 31, 0, 0), 32), "Unsupported APEv2 footer");
    EXPECT_EQ(error(ape_footer(2000, 64, 0, 0), 63), "Unsupported APEv2 footer");
    EXPECT_EQ(error(ape_footer(2000, 16777217, 0, 0), 1u << 30), "Unsupported APEv2 footer");
    EXPECT_EQ(error(ape_footer(2000, 16777216, 65536, 0), 1u << 30), "ok");
    EXPECT_EQ(error(ape_footer(2000, 64, 65537, 0), 64), "Unsupported APEv2 footer");
    EXPECT_EQ(error(ape_footer(2000, 64, 0, 2), 64), "Unsupported APEv2 footer");
    // Header and footer may differ in bit 29, which marks the header. A header without that bit is
    // refused below, although it equals the footer byte for byte.
    EXPECT_EQ(
        check_ape_header(ape_footer(2000, 64, 1, 0xA0000000), ape_footer(2000, 64, 1, 0x80000000))
            .has_value(),
        true);
    EXPECT_EQ(
        check_ape_header(ape_footer(2000, 64, 1, 0x80000000), ape_footer(2000, 64, 1, 0x80000000))
            .error()
            .message,
        "APEv2 header/footer mismatch");
}

}  // namespace
}  // namespace kelu::media

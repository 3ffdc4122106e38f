// The text chunks of an AIFF form read to their bounds: the records of all
// texts together stop at the one that would pass 65,536 records or 16 MiB of
// text, and the tag then says it is limited.
#include "aiff_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelu/test_support/memory_stream.hpp"

namespace kelu::media {
namespace {

using namespace std::string_literals;

std::string be(std::uint64_t value, int bytes) {
    std::string out;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(value >> shift & 0xFF));
    return out;
}

std::string chunk(std::string_view id, const std::string& body) {
    return std::string(id) + be(body.size(), 4) + body + (body.size() % 2 ? "\0"s : "");
}

// A COMT body: the count, then per comment a time stamp, a marker id, the
// text's length and the text, padded to an even length.
std::string comments(const std::vector<std::string>& texts) {
    std::string body = be(texts.size(), 2);
    for (const std::string& text : texts)
        body += be(0, 6) + be(text.size(), 2) + text + (text.size() % 2 ? "\0"s : "");
    return body;
}

std::string form(const std::vector<std::string>& chunks) {
    std::string body = "AIFF";
    for (const std::string& piece : chunks) body += piece;
    return "FORM" + be(body.size(), 4) + body;
}

std::string records(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += "a\0"s;
    return text;
}

TEST(AiffText, TheRecordsOfEveryTextStopAtTheirBounds) {
    constexpr std::size_t bound = max_aiff_text_records;
    constexpr std::size_t mib16 = max_aiff_text_bytes;
    struct Row {
        std::string name;
        std::string file;
        std::size_t items;
        bool limited;
        std::string last;  // the last item's text
    };
    const std::vector<Row> rows = {
        {"records up to the bound", form({chunk("ANNO", records(bound))}), bound, false, "a"},
        {"one record more", form({chunk("ANNO", records(bound + 1))}), bound, true, "a"},
        {"the texts of every chunk count together",
         form({chunk("ANNO", records(bound - 1)), chunk("NAME", "Tone"), chunk("AUTH", "x")}),
         bound, true, "Tone"},
        {"and the comments of a COMT",
         form({chunk("COMT", comments({"First", "b\0c"s})), chunk("ANNO", records(bound - 2))}),
         bound, true, "a"},
        {"text up to 16 MiB", form({chunk("ANNO", std::string(mib16, 'x'))}), 1, false,
         std::string(mib16, 'x')},
        {"a byte more in the next text",
         form({chunk("ANNO", std::string(mib16, 'x')), chunk("NAME", "y")}), 1, true,
         std::string(mib16, 'x')},
        {"a text chunk over 16 MiB is not read",
         form({chunk("NAME", "Tone"), chunk("ANNO", std::string(mib16 + 1, '\0'))}), 1, true,
         "Tone"},
        {"bytes of ISO-8859-1 count as UTF-8",
         form({chunk("ANNO", std::string(mib16 / 2 + 1, '\xE9'))}), 0, true, ""},
    };
    for (const Row& row : rows) {
        test::MemoryStream host{.data = row.file};
        const auto tag = read_aiff_text_tag(host.stream(false));
        ASSERT_TRUE(tag) << row.name << ": " << tag.error().message;
        ASSERT_TRUE(*tag) << row.name;
        const ItemTag& items = **tag;
        EXPECT_EQ(items.items.size(), row.items) << row.name;
        EXPECT_EQ(items.limited, row.limited) << row.name;
        const std::string last = items.items.empty() ? "" : *items.items.back().text;
        EXPECT_TRUE(last == row.last) << row.name;
    }
}

}  // namespace
}  // namespace kelu::media

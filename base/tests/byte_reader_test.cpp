/*
 * Runs ByteReader over short literal buffers and checks the value, the position and the error
 * after each step. A reader moves forward through its bytes until a read asks for more than is
 * left; from then on it stays failed, and its reads give zero or empty results. The order of calls
 * inside a test therefore matters, since each expectation depends on what the earlier calls
 * consumed.
 */
#include "kelu/byte_reader.hpp"

#include <string>

#include <gtest/gtest.h>

namespace kelu {
namespace {

using namespace std::literals;

TEST(ByteReader, ReadsBothByteOrdersAtEveryWidth) {
    const std::string bytes = "\x01\x02\x03\x04\x05\x06\x07\x08"s;
    struct Case {
        const char* name;
        // Every lambda widens its result to 64 bits, so one table and one comparison serve all
        // widths.
        std::uint64_t (*read)(ByteReader&);
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"u8", [](ByteReader& r) -> std::uint64_t { return r.u8(); }, 0x01},
        {"u16be", [](ByteReader& r) -> std::uint64_t { return r.u16be(); }, 0x0102},
        {"u16le", [](ByteReader& r) -> std::uint64_t { return r.u16le(); }, 0x0201},
        {"u24be", [](ByteReader& r) -> std::uint64_t { return r.u24be(); }, 0x010203},
        {"u24le", [](ByteReader& r) -> std::uint64_t { return r.u24le(); }, 0x030201},
        {"u32be", [](ByteReader& r) -> std::uint64_t { return r.u32be(); }, 0x01020304},
        {"u32le", [](ByteReader& r) -> std::uint64_t { return r.u32le(); }, 0x04030201},
        {"u64be", [](ByteReader& r) -> std::uint64_t { return r.u64be(); }, 0x0102030405060708},
        {"u64le", [](ByteReader& r) -> std::uint64_t { return r.u64le(); }, 0x0807060504030201},
    };
    for (const Case& c : cases) {
        // A fresh reader for each row makes every read start at the byte 0x01.
        ByteReader reader(bytes);
        EXPECT_EQ(c.read(reader), c.expected) << c.name;
        EXPECT_TRUE(reader.ok()) << c.name;
    }
}

TEST(ByteReader, TheFirstFailureSticksAndLaterReadsTakeNothing) {
    const std::string bytes = "\xAA\xBB\xCC"s;
    ByteReader reader(bytes, "Truncated box");
    EXPECT_EQ(reader.u16le(), 0xBBAA);
    // Two of the three bytes are gone, so four cannot be read. The message given here replaces the
    // default "Truncated box".
    EXPECT_EQ(reader.u32be("Truncated DWORD"), 0u);
    EXPECT_EQ(reader.position(), 2u);  // the failed read took nothing
    EXPECT_EQ(reader.u8(), 0u);        // the byte is there, but the reader has failed
    EXPECT_EQ(reader.take(1), "");
    reader.fail("a later check");
    ASSERT_FALSE(reader.ok());
    EXPECT_EQ(*reader.error(), "Truncated DWORD");
    EXPECT_EQ(reader.status().error().message, "Truncated DWORD");
    // One byte is unread, yet a failed reader reports none remaining, so a loop on remaining()
    // ends.
    EXPECT_EQ(reader.remaining(), 0u);
}

TEST(ByteReader, TakesSkipsAndUsesTheDefaultMessage) {
    ByteReader reader("abcdef", "Truncated chunk");
    reader.skip(1);
    EXPECT_EQ(reader.take(2), "bc");
    EXPECT_EQ(reader.remaining(), 3u);
    EXPECT_EQ(reader.rest(), "def");
    EXPECT_TRUE(reader.status().has_value());
    // rest() has consumed "def", so even one more byte is too many.
    reader.skip(1);
    EXPECT_EQ(*reader.error(), "Truncated chunk");
}

TEST(ByteReader, GuidsKeepTheirStoredBytesAndPrintInTheirUsualForm) {
    // The first three fields are stored low byte first (30 26 B2 75 prints as 75B22630); the last
    // eight bytes print in stored order.
    const std::string stored = "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"s;
    ByteReader reader(stored);
    const Guid guid = reader.guid();
    EXPECT_EQ(guid, guid_from_bytes(stored));
    EXPECT_EQ(guid_text(guid), "75B22630-668E-11CF-A6D9-00AA0062CE6C");
    EXPECT_EQ(reader.guid(), Guid{});
    EXPECT_FALSE(reader.ok());
}

}  // namespace
}  // namespace kelu

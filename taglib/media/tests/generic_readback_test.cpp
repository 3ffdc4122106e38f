// The generic editor reads every save back. A host whose stream reads back
// other than what was written (the bytes change once the write is flushed)
// gets the readback text, never "ok" true; an honest host gets the edit.
#include <gtest/gtest.h>

#include <string>

#include "kelu/json.hpp"
#include "kelu/media/adapter.hpp"
#include "kelu/test_support/byte_strings.hpp"
#include "kelu/test_support/id3_tags.hpp"
#include "kelu/test_support/memory_stream.hpp"

namespace kelu::media {
namespace {

using namespace std::string_literals;
using test::MemoryStream;
using test_support::be16;
using test_support::be32;
using test_support::le32;

// A FLAC block header: the type (with the last-block bit) and a 24-bit size.
std::string flac_block(int type, std::string_view body) {
    std::string header = be32(static_cast<std::uint32_t>(body.size()));
    header[0] = static_cast<char>(type);
    return header + std::string(body);
}

std::string flac_file() {
    // 4096-sample blocks, 8 kHz, mono, 16 bits.
    const std::string streaminfo =
        be16(4096) + be16(4096) + std::string(6, '\0') + be32(0x01F4000F) + std::string(20, '\0');
    const std::string comments = le32(4) + "Kelu" + le32(1) + le32(9) + "TITLE=Old";
    return "fLaC" + flac_block(0, streaminfo) + flac_block(0x84, comments) + "\xFF\xF8" +
           std::string(64, '\0');
}

std::string mp3_file() {
    return test_support::tag_bytes(4, {test_support::frame("TIT2", "\x03Old")},
                                   std::string(64, '\0')) +
           test_support::mpeg_frames();
}

// From the first length call after a flush on, the stream holds `to` where
// the written bytes held `from`.
void change_after_flush(MemoryStream& host, std::string from, std::string to) {
    host.intercept = [&host, from, to, flushed = false](std::uint64_t,
                                                        const test::StreamCall& call) mutable {
        flushed = flushed || call.op == static_cast<std::int32_t>(media_io::CallerStreamOp::Flush);
        if (flushed && call.op == static_cast<std::int32_t>(media_io::CallerStreamOp::Length)) {
            if (const std::size_t at = host.data.find(from); at != std::string::npos)
                host.data.replace(at, from.size(), to);
        }
        return std::optional<std::int64_t>{};
    };
}

void keep(const char* text, std::uint64_t length, std::uint64_t, std::uint64_t, void* user) {
    static_cast<std::string*>(user)->assign(text, length);
}

JsonValue edit(MemoryStream& host, std::string_view request) {
    std::string answer;
    run_media_adapter(test::memory_stream_callback, &host,
                      reinterpret_cast<const std::uint8_t*>(request.data()), request.size(), keep,
                      &answer);
    return read_json(answer).value_or(JsonValue());
}

TEST(GenericReadback, AStreamThatReadsBackOtherwiseIsNeverOk) {
    struct Row {
        std::string name;
        std::string file;
        std::string written;
        std::string error;
    };
    const Row rows[] = {
        {"flac", flac_file(), "TITLE=New",
         "Vorbis comment readback mismatch; staged stream must not be published"},
        {"mp3", mp3_file(), "\x03New",
         "ID3v2 tag readback mismatch; staged stream must not be published"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryStream honest{.data = row.file};
        const JsonValue edited = edit(honest, R"({"title":"New"})");
        EXPECT_EQ(json_member(json_member(edited, "fields"), "title"), "New") << edited.dump();
        ASSERT_NE(honest.data.find(row.written), std::string::npos);

        MemoryStream changing{.data = row.file};
        change_after_flush(changing, row.written,
                           row.written.substr(0, row.written.size() - 1) + "X");
        const JsonValue refused = edit(changing, R"({"title":"New"})");
        EXPECT_EQ(refused, JsonValue({{"ok", false}, {"error", row.error}}));
    }
}

}  // namespace
}  // namespace kelu::media

// What the command line reads of an audio file: exactly the leading tag (or
// the 10-byte probe when there is none) and the last 128 bytes, never more.
#include "kelu/tagtool/audio_input.hpp"

#include "kelu/platform/read_only_file.hpp"
#include "program.hpp"

namespace kelu::tagtool {
namespace {

using namespace std::literals;
using test::Program;

// Builds a ten-byte ID3v2 header with revision zero. The size goes out in four groups of seven
// bits, highest first: 5000 is 39 * 128 + 8, so its last two bytes are 0x27 and 0x08.
std::string header(int version, int flags, std::uint32_t size) {
    std::string out = "ID3"s + static_cast<char>(version) + '\0' + static_cast<char>(flags);
    for (int shift = 21; shift >= 0; shift -= 7)
        out.push_back(static_cast<char>(size >> shift & 0x7F));
    return out;
}

using AudioInput = Program;

TEST_F(AudioInput, ReadsTheLeadingTagAndNothingBeyondIt) {
    const std::string audio = "AUDIO-STARTS-HERE";
    const struct {
        std::string name;
        std::string bytes;
        HeaderRule rule;
        // The counts include the ten header bytes: 10 + 20 for the plain tag, 10 + 6 + 10 with a
        // footer. A file that ends early gives what it has, so the cut tag yields 10 + 3 bytes
        // without an error.
        std::size_t read;  // bytes the reader takes, so the next byte follows them
    } cases[] = {
        {"no tag: the probe alone", "no tag at the start of this file", HeaderRule::Plain, 10},
        {"a short file", "ID", HeaderRule::Plain, 2},
        {"a plain tag", header(4, 0, 20) + std::string(20, '\0') + audio, HeaderRule::Plain, 30},
        {"a tag cut short", header(3, 0, 5000) + "abc", HeaderRule::Plain, 13},
        {"a version 2.4 footer under the legacy rule",
         header(4, 0x10, 6) + std::string(6, '\0') + "3DI" + std::string(7, '\0') + audio,
         HeaderRule::Legacy, 26},
        {"a version 2.2 tag under the legacy rule", header(2, 0, 4) + "\0\0\0\0"s + audio,
         HeaderRule::Legacy, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The local variable already hides the fixture's member of the same name in its own
        // initializer, hence the `this->`.
        auto file = ReadOnlyFile::open(this->file("song.mp3", c.bytes));
        ASSERT_TRUE(file);
        const auto bytes = read_leading_tag(*file, c.rule);
        ASSERT_TRUE(bytes) << bytes.error().message;
        EXPECT_EQ(*bytes, c.bytes.substr(0, c.read));
    }
}

// The same oversized header fails under both rules, each with its own wording. The version 2
// header refused here under the plain rule is the one the legacy rule accepts in the test above.
TEST_F(AudioInput, HeaderErrorsStopTheReadAtTheProbe) {
    const struct {
        std::string bytes;
        HeaderRule rule;
        std::string error;
    } cases[] = {
        {header(4, 0, (16u << 20) + 1), HeaderRule::Plain, "ID3 tag exceeds the 16 MiB limit"},
        {header(4, 0, (16u << 20) + 1), HeaderRule::Legacy, "ID3 tag exceeds 16 MiB"},
        {header(4, 0x80, 4), HeaderRule::Plain,
         "ID3 header flags are unsupported; original file was preserved"},
        {header(2, 0, 4), HeaderRule::Plain, "Unsupported ID3 version"},
        {header(6, 0, 4), HeaderRule::Legacy, "Unsupported ID3 version/revision"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        auto file = ReadOnlyFile::open(this->file("song.mp3", c.bytes + std::string(64, 'x')));
        ASSERT_TRUE(file);
        const auto bytes = read_leading_tag(*file, c.rule);
        ASSERT_FALSE(bytes);
        EXPECT_EQ(bytes.error().message, c.error);
    }
}

// Sizes 127, 128 and 129 surround the point where the tail stops being the whole file; at 129 it
// starts at offset 1. An empty file is a success with an empty tail. Neighbouring bytes differ, so
// a tail taken one byte off would not match.
TEST_F(AudioInput, TheTailIsTheLast128BytesOrTheWholeShorterFile) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i));
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{127}, std::size_t{128},
          std::size_t{129}, std::size_t{1000}}) {
        SCOPED_TRACE(size);
        auto file = ReadOnlyFile::open(this->file("song.mp3", bytes.substr(0, size)));
        ASSERT_TRUE(file);
        const auto tail = read_id3v1_tail(*file);
        ASSERT_TRUE(tail);
        EXPECT_EQ(*tail,
                  bytes.substr(size > 128 ? size - 128 : 0, std::min<std::size_t>(size, 128)));
    }
}

}  // namespace
}  // namespace kelu::tagtool

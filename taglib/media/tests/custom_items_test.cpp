// The custom-items inspection against the whole report of the same stream:
// the same answer where the report fails, and its members where it does not,
// at the picture bounds of the FLAC, Ogg and MP4 reports and over changed
// FLAC and Ogg streams; and over a failing host, the failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelu/json.hpp"
#include "kelu/media/adapter.hpp"
#include "kelu/test_support/memory_stream.hpp"
#include "kelu/test_support/temp_tree.hpp"
#include "mp4_test_boxes.hpp"
#include "ogg_test_pages.hpp"

namespace kelu::media {
namespace {

using test_boxes::be;

void keep(const char* text, std::uint64_t length, std::uint64_t, std::uint64_t, void* answer) {
    static_cast<std::string*>(answer)->assign(text, length);
}

struct Answers {
    JsonValue whole;
    JsonValue custom_items;
};

Answers answers_of(test::MemoryStream host) {
    std::string whole;
    std::string custom_items;
    test::MemoryStream again = host;
    run_media_adapter(test::memory_stream_callback, &host, nullptr, 0, keep, &whole);
    run_media_adapter_for_custom_items(test::memory_stream_callback, &again, keep, &custom_items);
    return {*read_json(whole), *read_json(custom_items)};
}

// The members of the whole report that the custom-items one keeps.
JsonValue kept_members(const JsonValue& whole) {
    JsonValue kept = JsonValue::object();
    for (const auto& [name, value] : whole.items()) {
        if (name == "ok" || name == "error" || name == "customNameStyle" || name == "custom")
            kept[name] = value;
    }
    return kept;
}

std::string flac_block(int type, bool last, std::string_view body) {
    return be(static_cast<std::uint64_t>(type | (last ? 0x80 : 0)), 1) + be(body.size(), 3) +
           std::string(body);
}

std::string le32(std::uint32_t value) {
    std::string out = be(value, 4);
    return {out.rbegin(), out.rend()};
}

// A FLAC stream: STREAMINFO, one comment block, then `pictures` PICTURE
// blocks of `picture_bytes` each.
std::string flac(int pictures, std::size_t picture_bytes) {
    std::string comments = le32(4) + "Kelu" + le32(2);
    for (std::string_view entry : {"TITLE=Song", "KARAOKE_PROVIDER=SF"})
        comments += le32(static_cast<std::uint32_t>(entry.size())) + std::string(entry);
    std::string out = "fLaC" + flac_block(0, false, std::string(34, '\x01')) +
                      flac_block(4, pictures == 0, comments);
    for (int i = 0; i < pictures; ++i) {
        const std::string picture = be(3, 4) + be(9, 4) + "image/png" + be(0, 4) +
                                    std::string(16, '\0') + be(picture_bytes, 4) +
                                    std::string(picture_bytes, 'p');
        out += flac_block(6, i + 1 == pictures, picture);
    }
    return out + "\xFF\xF8" + std::string(64, '\0');
}

// An Ogg Vorbis stream whose comments hold `pictures` picture comments of
// `picture_bytes` each.
std::string ogg(int pictures, std::size_t picture_bytes) {
    std::vector<std::string> entries = {"TITLE=Song", "KARAOKE_PROVIDER=SF"};
    for (int i = 0; i < pictures; ++i)
        entries.push_back(ogg_test::picture_comment(std::string(picture_bytes, 'p')));
    std::vector<std::string> packets =
        ogg_test::header_packets(MediaFileType::Vorbis, ogg_test::comment_block(entries));
    packets.push_back(std::string(300, 'a'));
    packets.push_back(std::string(30, 'b'));
    return ogg_test::stream_of(ogg_test::encoder_pages(packets, 255));
}

std::string m4a_with_covers(int pictures) {
    std::string covers;
    for (int i = 0; i < pictures; ++i) covers += test_boxes::data(14, "\x89PNG picture");
    return test_boxes::m4a(test_boxes::itunes("KARAOKE_PROVIDER", test_boxes::text("SF")) +
                           test_boxes::box("covr", covers));
}

TEST(CustomItems, FailWhereTheWholeReportFailsAndKeepItsMembersElsewhere) {
    struct Row {
        std::string name;
        std::string bytes;
        std::string error;  // empty for an ok report
    };
    const std::string bounds = "Embedded artwork exceeds 64 pictures/16 MiB inspection bounds";
    const std::vector<Row> rows = {
        {"a FLAC file with 64 pictures", flac(64, 16), ""},
        {"a FLAC file with 65 pictures", flac(65, 16), bounds},
        {"FLAC pictures of 16 MiB", flac(2, 8388608), ""},
        {"FLAC pictures of 16 MiB and 2 bytes", flac(2, 8388609), bounds},
        {"an MP4 file with 64 covers", m4a_with_covers(64), ""},
        {"an MP4 file with 65 covers", m4a_with_covers(65), "Embedded artwork exceeds 64 pictures"},
        {"a FLAC file cut inside its pictures", flac(3, 4096).substr(0, 6000),
         "Audio file could not be read as Flac"},
        {"an Ogg file with 64 pictures", ogg(64, 16), ""},
        {"an Ogg file with 65 pictures", ogg(65, 16), bounds},
        {"Ogg pictures of 16 MiB and 2 bytes", ogg(2, 8388609), bounds},
        {"an Ogg file cut inside its comments", ogg(3, 4096).substr(0, 6000),
         "Truncated Vorbis comment block"},
        {"an Ogg file cut inside its comment pages", ogg(3, 40000).substr(0, 70000),
         "Audio file could not be read as Vorbis"},
    };
    for (const Row& row : rows) {
        const Answers answers = answers_of({.data = row.bytes});
        EXPECT_EQ(answers.custom_items, kept_members(answers.whole)) << row.name;
        if (row.error.empty()) {
            EXPECT_EQ(answers.whole["ok"], true) << row.name << answers.whole.dump();
            EXPECT_EQ(answers.custom_items["custom"][0]["key"], "KARAOKE_PROVIDER") << row.name;
        } else {
            EXPECT_EQ(answers.custom_items,
                      JsonValue::parse(R"({"ok":false,"error":")" + row.error + "\"}"))
                << row.name;
        }
    }
}

// A FLAC stream in its plain layout is answered without TagLib or the
// bytes of its pictures, any other FLAC stream by the whole path; an Ogg
// stream is paged by our own walk. Changed and cut streams must still give
// the whole report's answer.
TEST(CustomItems, ChangedAndCutStreamsGiveTheWholeReportsAnswer) {
    const std::string fixtures = std::string(KELU_SOURCE_DIR) + "/taglib/media/tests/fixtures/";
    for (const std::string& bytes :
         {flac(2, 100), test_support::TempTree::read(fixtures + "tone.flac"), ogg(2, 100),
          test_support::TempTree::read(fixtures + "tone.opus")}) {
        ASSERT_GT(bytes.size(), 270u);
        std::vector<std::string> streams;
        for (std::size_t cut = 0; cut < bytes.size(); cut += 97)
            streams.push_back(bytes.substr(0, cut));
        for (std::size_t at = 0; at < std::min<std::size_t>(bytes.size(), 300); ++at) {
            for (const char change : {'\x01', '\x80'}) {
                std::string changed = bytes;
                changed[at] = static_cast<char>(changed[at] ^ change);
                streams.push_back(changed);
            }
        }
        for (const std::string& stream : streams) {
            const Answers answers = answers_of({.data = stream});
            EXPECT_EQ(answers.custom_items, kept_members(answers.whole)) << answers.whole.dump();
        }
    }
}

// Each call that fails is the answer, and nothing is called after it; only
// a failed signature read is passed over, as the whole path does.
TEST(CustomItems, AFailureAtAnyCallIsTheAnswer) {
    const JsonValue failure = JsonValue::parse(
        R"({"ok":false,"error":"Caller stream operation failed or was cancelled"})");
    for (const std::string& bytes : {flac(2, 100000), ogg(2, 100000)}) {
        test::MemoryStream clean{.data = bytes};
        std::string answer;
        run_media_adapter_for_custom_items(test::memory_stream_callback, &clean, keep, &answer);
        ASSERT_EQ(read_json(answer)->at("ok"), true);
        for (std::uint64_t k = 1; k <= clean.calls.size(); ++k) {
            test::MemoryStream host{.data = bytes, .fail_call = k};
            std::string failed;
            run_media_adapter_for_custom_items(test::memory_stream_callback, &host, keep, &failed);
            const JsonValue report = *read_json(failed);
            if (report == failure) {
                EXPECT_EQ(host.calls.size(), k) << k;
            } else {
                EXPECT_EQ(report, *read_json(answer)) << k;
            }
        }
    }
}

}  // namespace
}  // namespace kelu::media

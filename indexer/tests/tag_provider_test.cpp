/*
 * Checks how a karaoke provider code is taken from a media file and how it ranks against the code
 * in the file name. A leading ID3 tag is searched for a TXXX frame; for other files the media
 * adapter reads the bytes through a stream callback and hands over a JSON report, which a slot
 * keeps for provider_from_media_report. Both ways end in one of three results: a code, an item
 * that cannot be used, or nothing. The tests build tags and reports from small pieces, run them
 * through these steps one by one, then through a whole build, and finally test the callback that
 * serves a file as a stream.
 */
#include "kelu/indexer/tag_provider.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "kelu/id3/tag_encoder.hpp"
#include "kelu/indexer/build.hpp"
#include "kelu/json.hpp"
#include "kelu/media/adapter.hpp"
#include "kelu/test_support/id3_tags.hpp"
#include "kelu/test_support/memory_stream.hpp"
#include "kelu/test_support/temp_tree.hpp"
#include "kelu/test_support/temp_tree_fixture.hpp"

namespace kelu::indexer {
namespace {

using namespace std::string_literals;
using Kind = TagProviderResult::Kind;
using test_support::frame;

// Nothing found and found but unusable must stay apart: in a build the first keeps the code from
// the file name, the second leaves the provider empty.
const TagProviderResult not_found_result{};
const TagProviderResult unusable_result{Kind::FoundUnusable, ""};
TagProviderResult found(std::string code) {
    return {Kind::Found, std::move(code)};
}

// Gives table tests a readable failure. The code is shown for Found alone, so comparisons through
// this text do not check that it is empty in the other two kinds.
std::string show(const TagProviderResult& result) {
    switch (result.kind) {
        case Kind::NotFound:
            return "NotFound";
        case Kind::FoundUnusable:
            return "FoundUnusable";
        case Kind::Found:
            return "Found(" + result.code + ")";
    }
    // Reached just for a value that is none of the three kinds; with no default label, the
    // compiler can warn when a kind is added.
    return "?";
}

// A TXXX frame body in UTF-8.
std::string txxx_body(std::string_view description, std::string_view value) {
    // The leading byte 3 marks the text as UTF-8, and a zero byte ends the description. The s
    // suffix matters: as a plain literal, "\0" would be an empty string and the separator would be
    // lost.
    return "\x03" + std::string(description) + "\0"s + std::string(value);
}

std::string provider_frame(std::string_view value, std::uint16_t flags = 0) {
    return frame("TXXX", txxx_body("KARAOKE_PROVIDER", value), 4, flags);
}

// The header flags byte is set afterwards: the encoder writes none.
std::string tag(const std::vector<std::string>& frames, int version = 4, int header_flags = 0,
                const std::string& padding = "") {
    std::string out = test_support::tag_bytes(version, frames, padding);
    // Byte 5 follows "ID3" and the two version bytes. Setting it changes no length, so the rest of
    // the tag stays valid.
    out[5] = static_cast<char>(header_flags);
    return out;
}

// Starts with an MPEG frame sync and not with "ID3", so it can follow a tag as audio or stand
// alone as a file without one.
const std::string mpeg_audio_bytes = "\xFF\xFB\x90\x64"s + std::string(64, '\x11');

// Writes a file below the fixture's root and returns its path.
class TagFiles : public test_support::TempTreeFixture {
protected:
    std::string write(const std::string& name, const std::string& bytes) {
        file(name, bytes);
        return path(name);
    }
};

using ReadTagProvider = TagFiles;

// The tag counts whatever the file's extension or the bytes behind it. A value is trimmed and put
// in upper case, so " k1\t" gives K1, and three characters pass while four do not. A provider
// frame that is there but empty, flagged, doubled or holding two values is unusable, even when
// both frames give the same code.
TEST_F(ReadTagProvider, ReadsTheLeadingId3TagOfAnyFile) {
    struct Case {
        std::string name;
        std::string bytes;
        TagProviderResult expected;
    };
    // Encoding byte 1 means UTF-16 with a byte order mark, here little-endian. Two zero bytes end
    // the description, and the value after them has no mark of its own, so it has to be read in
    // the same byte order.
    const std::string utf16_frame =
        frame("TXXX", "\x01\xFF\xFEK\0A\0R\0A\0O\0K\0E\0_\0P\0R\0O\0V\0I\0D\0E\0R\0\0\0s\0f\0"s, 3);
    // A damaged tag is refused as a whole: in "bad-title.mp3" the broken title frame hides a good
    // provider frame. The result is then NotFound, not FoundUnusable. The full "SF" tag has 40
    // bytes, a header of 10, a frame header of 10 and a body of 20, so a cut at 30 falls inside
    // the body. "short.mp3" has 9 bytes, one less than a tag header.
    const std::vector<Case> cases = {
        {"one.mp3", tag({provider_frame("sf")}) + mpeg_audio_bytes, found("SF")},
        {"spaced.mp3", tag({provider_frame(" k1\t")}) + mpeg_audio_bytes, found("K1")},
        {"uncatalogued.mp3", tag({provider_frame("zz")}) + mpeg_audio_bytes, found("ZZ")},
        {"three.mp3", tag({provider_frame("SFX")}) + mpeg_audio_bytes, found("SFX")},
        {"utf16.mp3", tag({utf16_frame}, 3) + mpeg_audio_bytes, found("SF")},
        {"among-others.mp3",
         tag({frame("TIT2", "\x03Title"s), frame("TXXX", txxx_body("OTHER", "x")),
              provider_frame("sc"), frame("APIC", "\0image/png\0\x03\0data"s)},
             4, 0, std::string(32, '\0')) +
             mpeg_audio_bytes,
         found("SC")},
        {"song.wav", tag({provider_frame("sf")}) + "RIFF", found("SF")},
        {"song.flac", tag({provider_frame("sf")}) + "fLaC", found("SF")},
        {"song.mov", tag({provider_frame("sf")}), found("SF")},
        {"no-extension", tag({provider_frame("sf")}), found("SF")},
        {"four.mp3", tag({provider_frame("SFX1")}), unusable_result},
        {"empty-value.mp3", tag({provider_frame("")}), unusable_result},
        {"two-values.mp3", tag({provider_frame("SF\0ZZ"s)}), unusable_result},
        {"same-twice.mp3", tag({provider_frame("SF"), provider_frame("SF")}), unusable_result},
        {"flagged.mp3", tag({provider_frame("SF", 0x4000)}), unusable_result},
        {"lower-case-name.mp3", tag({frame("TXXX", txxx_body("karaoke_provider", "SF"))}),
         not_found_result},
        {"no-provider.mp3", tag({frame("TIT2", "\x03Title"s)}) + mpeg_audio_bytes,
         not_found_result},
        {"empty-tag.mp3", tag({}), not_found_result},
        // Tags the parser refuses are no tags.
        {"v22.mp3", tag({provider_frame("SF")}, 2), not_found_result},
        {"header-flags.mp3", tag({provider_frame("SF")}, 4, 0x80), not_found_result},
        {"bad-padding.mp3", tag({provider_frame("SF")}, 4, 0, "\0\0x"s), not_found_result},
        {"bad-title.mp3", tag({frame("TIT2", "\x01"s), provider_frame("SF")}), not_found_result},
        {"cut.mp3", tag({provider_frame("SF")}).substr(0, 30), not_found_result},
        {"header-only.mp3", tag({provider_frame("SF")}).substr(0, 10), not_found_result},
        {"short.mp3", "ID3\x04\0\0\0\0\0"s, not_found_result},
        {"empty.mp3", "", not_found_result},
        {"no-tag.mp3", mpeg_audio_bytes, not_found_result},
        // The media adapter reads these and finds no provider item.
        {"no-tag.m4a",
         "\0\0\0\x20"
         "ftypM4A "s +
             mpeg_audio_bytes,
         not_found_result},
        {"no-tag.ogg", "OggS" + mpeg_audio_bytes, not_found_result},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(read_tag_provider(write(c.name, c.bytes))), show(c.expected)) << c.name;
    }
}

TEST_F(ReadTagProvider, ReadsNothingButRegularFiles) {
    // A file that cannot be opened gives the same result as one without a tag; there is no
    // separate error.
    EXPECT_EQ(read_tag_provider(path("missing.mp3")), not_found_result);
    const std::string fifo = path("pipe.mp3");
    // A plain open of a FIFO for reading waits for a writer, and with none here it would hang the
    // test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_tag_provider(fifo), not_found_result);  // returns at once, no writer needed
    const std::string directory = path("folder.mp3");
    ASSERT_TRUE(std::filesystem::create_directory(directory));
    EXPECT_EQ(read_tag_provider(directory), not_found_result);
    const std::string target = write("target.bin", tag({provider_frame("SF")}));
    const std::string link = path("link.mp3");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // The code comes from the target's content, although the target's name ends in .bin.
    EXPECT_EQ(read_tag_provider(link), found("SF"));  // files are reached through links
}

// The provider column of tracks.tsv by title.
std::map<std::string, std::string> providers_by_title(const std::string& tracks_tsv) {
    // The title is the map's key, so the files of a test need distinct titles or a later row
    // replaces an earlier one.
    std::map<std::string, std::string> out;
    std::istringstream lines(tracks_tsv);
    std::string line;
    std::getline(lines, line);  // the column names
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
        // getline gives no last cell when the line ends with the separator, so an empty provider
        // has to be added by hand to reach six fields.
        if (line.ends_with('\t')) fields.emplace_back();
        EXPECT_EQ(fields.size(), 6u) << line;
        // A failed EXPECT does not stop the loop, so the size is tested again before the fields
        // are indexed.
        if (fields.size() == 6) out[fields[4]] = fields[5];
    }
    return out;
}

TEST_F(ReadTagProvider, ABuildTakesTagCodesOverFileNameCodes) {
    // Where the tag and the name both give a code, they differ, so the column tells which one was
    // used: this file must show SF from its tag, not SC.
    write("media/A - Tagged [SC].mp3", tag({provider_frame("sf")}) + mpeg_audio_bytes);
    write("media/A - Uncatalogued.mp3", tag({provider_frame("zz")}) + mpeg_audio_bytes);
    // Two provider frames make the tag unusable, and the build leaves the column empty instead of
    // going back to the SC of the name.
    write("media/A - Unusable [SC].mp3", tag({provider_frame("sf"), provider_frame("sf")}));
    write("media/A - Flagged [SC].mp3", tag({provider_frame("sf", 0x0001)}));
    write("media/A - Untagged [SC].mp3", tag({frame("TIT2", "\x03Title"s)}) + mpeg_audio_bytes);
    // The stray byte in the padding makes the parser refuse the tag, so here the SC of the name
    // does count. The cut tag below ends the same way.
    write("media/A - Broken [SC].mp3", tag({provider_frame("sf")}, 4, 0, "\0x"s));
    write("media/A - Cut [SC].mp3", tag({provider_frame("sf")}).substr(0, 20));
    write("media/A - Plain [SF].mp3", mpeg_audio_bytes);
    // The tag's own title is "T", yet the track is expected under "Encoded": the build takes
    // titles from file names and just the provider from the tag.
    write(
        "media/A - Encoded [SC].mp3",
        test_support::lame_tag({"T", "A", "hi", {{"KARAOKE_PROVIDER", "DK"}}}) + mpeg_audio_bytes);
    write("media/wav/A - Wave [SC].wav", tag({provider_frame("k1")}) + "RIFF");
    write("media/wav/A - Riff [SF].WAV", "RIFF\x24\0\0\0WAVEfmt "s);
    // The pipe is listed with the code from its name, and the build must not block on it.
    ASSERT_EQ(::mkfifo(path("media/A - Pipe [SF].mp3").c_str(), 0600), 0);

    const auto stats = build_index({path("media")}, path("index"));
    ASSERT_TRUE(stats) << stats.error().message;
    // Comparing whole maps also shows that each of the twelve files gave a track and nothing else
    // was indexed.
    const std::map<std::string, std::string> expected = {
        {"Tagged", "SF"},   {"Uncatalogued", "ZZ"}, {"Unusable", ""}, {"Flagged", ""},
        {"Untagged", "SC"}, {"Broken", "SC"},       {"Cut", "SC"},    {"Plain", "SF"},
        {"Wave", "K1"},     {"Riff", "SF"},         {"Pipe", "SF"},   {"Encoded", "DK"},
    };
    EXPECT_EQ(providers_by_title(read(path("index/tracks.tsv"))), expected);
}

TEST(ProviderFrames, OneUnflaggedFrameWithOneCode) {
    const auto frames_of = [](const std::vector<std::pair<std::string, std::uint16_t>>& bodies) {
        std::vector<id3::Id3Frame> frames;
        for (const auto& [body, flags] : bodies) {
            frames.push_back(id3::make_id3_frame("TXXX", body, flags, 4));
        }
        return frames;
    };
    const std::string sf = txxx_body("KARAOKE_PROVIDER", "sf");
    // Without the zero byte after the description the body cannot be split, so the frame is no
    // provider frame, although its text is the right name. It therefore does not spoil a good
    // frame next to it.
    const std::string undecodable = "\x03KARAOKE_PROVIDER"s;  // no terminator
    struct Case {
        std::vector<std::pair<std::string, std::uint16_t>> frames;
        bool has;
        std::optional<std::string> code;
    };
    // A code needs exactly one provider frame, without flags and with a valid value. Flags on a
    // frame with another description do no harm. In the last case the bad value "S-F" still counts
    // as a provider frame, so the good one beside it is the second and there is no code.
    const std::vector<Case> cases = {
        {{}, false, std::nullopt},
        {{{undecodable, 0}}, false, std::nullopt},
        {{{undecodable, 0}, {sf, 0}}, true, "SF"},
        {{{sf, 0}, {undecodable, 0}}, true, "SF"},
        {{{txxx_body("KARAOKE_PROVIDER ", "sf"), 0}}, false, std::nullopt},
        {{{sf, 0}, {txxx_body("OTHER", "ZZ"), 0x4000}}, true, "SF"},
        {{{sf, 0}, {sf, 0}}, true, std::nullopt},
        {{{sf, 0x0001}}, true, std::nullopt},
        {{{txxx_body("KARAOKE_PROVIDER", "S-F"), 0}, {sf, 0}}, true, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto frames = frames_of(cases[i].frames);
        // The two answers are checked side by side because a frame without a code is what
        // separates an unusable provider from none.
        EXPECT_EQ(has_provider_frame(frames), cases[i].has) << i;
        EXPECT_EQ(provider_code_from_frames(frames), cases[i].code) << i;
    }
    // Only TXXX frames are provider frames.
    const std::vector<id3::Id3Frame> other = {id3::make_id3_frame("TXXY", sf, 0, 4)};
    EXPECT_FALSE(has_provider_frame(other));
}

TagProviderResult from_report_text(std::string_view text) {
    AdapterReportSlot slot;
    // The text takes the route of an adapter's answer: it is parsed into the slot, and text that
    // is not JSON leaves the slot empty.
    capture_adapter_report(text.data(), text.size(), 0, 0, &slot);
    return provider_from_media_report(slot);
}

// The name style decides how a key is compared. For mp4 the bare name or the name behind the
// iTunes prefix matches, in this exact case; another prefix does not. The id3 and caf styles also
// want the exact case. With vorbis, ape, a style that is no string, or no style at all, case is
// ignored, but for ASCII letters alone: the dotted capital İ is not taken for an I.
TEST(MediaReport, MatchesTheProviderKeyOfEachNameStyle) {
    const auto report = [](std::string_view style, std::string_view items) {
        // The style is inserted as raw JSON, so callers bring their own quotes and can also pass
        // the number 7.
        return R"({"ok":true,"customNameStyle":)" + std::string(style) + R"(,"custom":[)" +
               std::string(items) + "]}";
    };
    struct Case {
        std::string text;
        TagProviderResult expected;
    };
    // A provider item needs a list with exactly one usable string. An empty list, a number or two
    // values is unusable, even when the values agree. An item whose values are no list gives
    // NotFound when alone, but next to a good item it makes the result unusable. Entries that are
    // no objects or have a key that is no string are skipped. The report itself counts just when
    // "ok" is the boolean true and "custom" is a list.
    const std::vector<Case> cases = {
        {report(R"("mp4")", R"({"key":"----:com.apple.iTunes:KARAOKE_PROVIDER","values":["sf"]})"),
         found("SF")},
        {report(R"("mp4")", R"({"key":"KARAOKE_PROVIDER","values":["sf"]})"), found("SF")},
        {report(R"("mp4")", R"({"key":"karaoke_provider","values":["sf"]})"), not_found_result},
        {report(R"("mp4")", R"({"key":"----:org.example:KARAOKE_PROVIDER","values":["sf"]})"),
         not_found_result},
        {report(R"("id3")", R"({"key":"KARAOKE_PROVIDER","values":["sf"]})"), found("SF")},
        {report(R"("id3")", R"({"key":"Karaoke_Provider","values":["sf"]})"), not_found_result},
        {report(R"("caf")", R"({"key":"KARAOKE_PROVIDER","values":["zz"]})"), found("ZZ")},
        {report(R"("caf")", R"({"key":"karaoke_provider","values":["zz"]})"), not_found_result},
        {report(R"("vorbis")", R"({"key":"karaoke_provider","values":["sf"]})"), found("SF")},
        {report(R"("vorbis")", R"({"key":"KARAOKE_PROVIDER","values":["sf"]})"), found("SF")},
        {report(R"("vorbis")", R"({"key":"Karaoke_Provider","values":["sf"]})"), found("SF")},
        {report(R"("vorbis")", R"({"key":"KARAOKE_PROVIDER ","values":["sf"]})"), not_found_result},
        {report(R"("vorbis")", R"({"key":"KARAOKE_PROVİDER","values":["sf"]})"), not_found_result},
        {report(R"("ape")", R"({"key":"Karaoke_Provider","values":["sf"]})"), found("SF")},
        {report("7", R"({"key":"karaoke_provider","values":["sf"]})"), found("SF")},
        {R"({"ok":true,"custom":[{"key":"karaoke_provider","values":["sf"]}]})", found("SF")},
        // Values
        {report(R"("vorbis")", R"({"key":"KARAOKE_PROVIDER","values":["SFX1"]})"), unusable_result},
        {report(R"("vorbis")", R"({"key":"KARAOKE_PROVIDER","values":[7]})"), unusable_result},
        {report(R"("vorbis")", R"({"key":"KARAOKE_PROVIDER","values":[]})"), unusable_result},
        {report(R"("vorbis")", R"({"key":"KARAOKE_PROVIDER","values":["sf","sf"]})"),
         unusable_result},
        {report(R"("vorbis")", R"({"key":"KARAOKE_PROVIDER","values":"sf"})"), not_found_result},
        {report(R"("vorbis")", R"({"key":"KARAOKE_PROVIDER"})"), not_found_result},
        // Several items
        {report(R"("vorbis")", R"({"key":"KARAOKE_PROVIDER","values":["sf"]},)"
                               R"({"key":"karaoke_provider","values":["sf"]})"),
         unusable_result},
        {report(R"("vorbis")", R"({"key":"KARAOKE_PROVIDER","values":["sf"]},)"
                               R"({"key":"KARAOKE_PROVIDER","values":"not a list"})"),
         unusable_result},
        {report(R"("vorbis")", R"({"key":"TITLE","values":["x"]},{"key":7,"values":["zz"]},)"
                               R"("item",{"key":"KARAOKE_PROVIDER","values":["sf"]},)"
                               R"({"key":"ARTIST","values":["y"]})"),
         found("SF")},
        {report(R"("vorbis")", ""), not_found_result},
        // Reports that say nothing
        {R"({"ok":false,"customNameStyle":"vorbis","custom":[{"key":"KARAOKE_PROVIDER","values":["sf"]}]})",
         not_found_result},
        {R"({"ok":"true","custom":[{"key":"KARAOKE_PROVIDER","values":["sf"]}]})",
         not_found_result},
        {R"({"custom":[{"key":"KARAOKE_PROVIDER","values":["sf"]}]})", not_found_result},
        {R"({"ok":true,"customNameStyle":"vorbis"})", not_found_result},
        {R"({"ok":true,"custom":{"key":"KARAOKE_PROVIDER","values":["sf"]}})", not_found_result},
        {R"([true])", not_found_result},
        {R"({"ok":true,"custom":[)", not_found_result},
        {"", not_found_result},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(from_report_text(c.text)), show(c.expected)) << c.text;
    }
    // An empty slot, as after an answer that did not parse, reads as no provider.
    EXPECT_EQ(provider_from_media_report(std::nullopt), not_found_result);
}

TEST(MediaReport, TheLastAnswerIsKept) {
    // One slot serves several calls on purpose: an answer has to replace the one before it, and a
    // failed parse must not leave the older report in place.
    AdapterReportSlot slot;
    const std::string first = R"({"ok":true})";
    capture_adapter_report(first.data(), first.size(), 0, 0, &slot);
    EXPECT_EQ(slot, JsonValue::parse(first));
    const std::string second = R"({"ok":false})";
    capture_adapter_report(second.data(), second.size(), 0, 0, &slot);
    EXPECT_EQ(slot, JsonValue::parse(R"({"ok":null})"));
    // Only the given length is read; what is not JSON empties the slot.
    capture_adapter_report(first.data(), first.size() - 1, 0, 0, &slot);
    EXPECT_EQ(slot, std::nullopt);
    // Null pointers are allowed here: without a slot there is nowhere to store the report, and
    // without text the slot holds nothing.
    capture_adapter_report(first.data(), first.size(), 0, 0, nullptr);
    capture_adapter_report(nullptr, 0, 0, 0, &slot);
    EXPECT_EQ(slot, std::nullopt);
}

// The provider code from the adapter's whole report and from its
// custom-items inspection of the same bytes.
struct BothWays {
    AdapterReportSlot whole;
    AdapterReportSlot custom_items;
};

BothWays inspect_both_ways(const std::string& bytes) {
    // Each run gets its own slot, as a shared one would keep just the second answer.
    BothWays answers;
    test::MemoryStream host{.data = bytes};
    media::run_media_adapter(test::memory_stream_callback, &host, nullptr, 0,
                             capture_adapter_report, &answers.whole);
    // The first run leaves the stream wherever it stopped reading, and the second has to start
    // from the first byte again.
    host.position = 0;
    media::run_media_adapter_for_custom_items(test::memory_stream_callback, &host,
                                              capture_adapter_report, &answers.custom_items);
    return answers;
}

// Every media fixture and every fuzz corpus file, whatever its kind, read as
// a stream: the custom-items inspection gives the provider result of the
// whole report, and the same members.
TEST(MediaReport, TheCustomItemsInspectionReadsAsTheWholeReport) {
    std::size_t files = 0;
    for (const char* folder : {"/taglib/media/tests/fixtures", "/taglib/containers/tests/fixtures",
                               "/fuzz/corpus", "/examples/media"}) {
        // The folders are read from the source tree at run time, and the iterator throws if one of
        // them does not exist.
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(std::string(KELU_SOURCE_DIR) + folder)) {
            if (!entry.is_regular_file()) continue;
            const auto bytes = test_support::TempTree::read(entry.path().string());
            const BothWays answers = inspect_both_ways(bytes);
            // Even bytes that are no media must produce a report both ways. This has to be an
            // ASSERT, because the slots are dereferenced below.
            ASSERT_TRUE(answers.whole && answers.custom_items) << entry.path();
            EXPECT_EQ(provider_from_media_report(answers.custom_items),
                      provider_from_media_report(answers.whole))
                << entry.path();
            EXPECT_EQ(json_member(*answers.custom_items, "ok"), json_member(*answers.whole, "ok"))
                << entry.path();
            // These two members and "ok" are the ones the provider is read from, so they must
            // agree as JSON and not merely lead to the same code.
            for (const char* member : {"customNameStyle", "custom"}) {
                EXPECT_EQ(json_member(*answers.custom_items, member),
                          json_member(*answers.whole, member))
                    << entry.path() << " " << member;
            }
            ++files;
        }
    }
    // Guards against passing on folders that are nearly empty.
    EXPECT_GT(files, 100u);
}

using FileStream = TagFiles;

TEST_F(FileStream, ReadsSeeksAndSizesButNeverWrites) {
    const std::string path = write("stream.bin", "0123456789");
    auto file = ReadOnlyFile::open(path);
    ASSERT_TRUE(file);
    // The context takes over the open file, so the local variable must not be used after this.
    FileStreamContext context(std::move(*file));
    std::uint8_t buffer[16] = {};
    // The second argument picks the operation: 0 reads, 2 seeks and 3 gives the size. For a read
    // the last argument is the byte count; for a seek it is the origin, 0 for the start, 1 for the
    // end and 2 for the current position. A seek returns the new position, so the steps can be
    // followed: 4 after the read, then 4 + 3 = 7, then 7 - 2 = 5.
    EXPECT_EQ(file_stream_callback(&context, 0, 0, buffer, 4), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "0123");
    EXPECT_EQ(file_stream_callback(&context, 2, 0, nullptr, 2), 4);  // from the current position
    EXPECT_EQ(file_stream_callback(&context, 2, 3, nullptr, 2), 7);
    EXPECT_EQ(file_stream_callback(&context, 2, -2, nullptr, 2), 5);
    // Five bytes are left from position 5, so a request for 16 is answered with 5, and the next
    // one with 0, which is the end and not a failure.
    EXPECT_EQ(file_stream_callback(&context, 0, 0, buffer, 16), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "56789");
    EXPECT_EQ(file_stream_callback(&context, 0, 0, buffer, 16), 0);   // the end
    EXPECT_EQ(file_stream_callback(&context, 2, -3, nullptr, 1), 7);  // from the end
    EXPECT_EQ(file_stream_callback(&context, 2, 2, nullptr, 0), 2);   // from the start
    EXPECT_EQ(file_stream_callback(&context, 2, -1, nullptr, 0), -1);
    // Eleven back from the end of ten bytes is one before the start, which is refused just as -1
    // from the start is.
    EXPECT_EQ(file_stream_callback(&context, 2, -11, nullptr, 1), -1);
    EXPECT_EQ(file_stream_callback(&context, 2, 0, nullptr, 3), -1);
    EXPECT_EQ(file_stream_callback(&context, 3, 0, nullptr, 0), 10);
    EXPECT_EQ(file_stream_callback(&context, 0, 0, buffer, -1), -1);  // a negative count
    // Operations other than read, seek and size are refused, even with a buffer and a count of 1.
    for (int op : {1, 4, 5, 6, -1}) {
        EXPECT_EQ(file_stream_callback(&context, op, 0, buffer, 1), -1) << op;
    }
    EXPECT_EQ(file_stream_callback(nullptr, 3, 0, nullptr, 0), -1);
    const ReadOnlyFile closed = std::move(context.file);             // the stream has no file now
    EXPECT_EQ(file_stream_callback(&context, 0, 0, buffer, 1), -1);  // a failed read
    EXPECT_EQ(file_stream_callback(&context, 3, 0, nullptr, 0), -1);
}

// Reads served from the bytes read ahead, across their ends, and around
// them, give the file's bytes wherever they start.
TEST_F(FileStream, ReadsAheadWithoutChangingWhatIsRead) {
    std::string bytes(100000, '\0');
    // Neighbouring bytes differ (the first three are 0, 221 and 187 as unsigned values), so a read
    // that starts one byte off cannot pass.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 >> 3);
    auto file = ReadOnlyFile::open(write("ahead.bin", bytes));
    ASSERT_TRUE(file);
    FileStreamContext context(std::move(*file));
    struct Read {
        std::int64_t at;
        std::int64_t count;
    };
    // The order matters, since bytes fetched for one read may serve the next. The list repeats a
    // start, steps back inside the bytes just read, straddles the start of the read before it
    // (39990 after 40000), runs past the end and begins exactly at the end.
    const std::vector<Read> reads = {
        {0, 10},     {0, 16},      {4, 4},     {10, 30000}, {32760, 16}, {40000, 20000},
        {39990, 20}, {99990, 100}, {99999, 1}, {100000, 8}, {5, 99995},  {70000, 8},
    };
    std::vector<std::uint8_t> buffer(100000);
    for (const Read& read : reads) {
        ASSERT_EQ(file_stream_callback(&context, 2, read.at, nullptr, 0), read.at);
        // substr cuts the count at the end of the file: 10 bytes for the read at 99990, and an
        // empty string at 100000, which is still a valid start.
        const auto expected =
            bytes.substr(static_cast<std::size_t>(read.at), static_cast<std::size_t>(read.count));
        ASSERT_EQ(file_stream_callback(&context, 0, 0, buffer.data(), read.count),
                  static_cast<std::int64_t>(expected.size()))
            << read.at;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), expected.size()),
                  expected)
            << read.at << " " << read.count;
        // The position must move by the bytes handed out, not by those fetched ahead: after the
        // first read it is 10, however much was taken from the file.
        EXPECT_EQ(file_stream_callback(&context, 2, 0, nullptr, 2),
                  read.at + static_cast<std::int64_t>(expected.size()));
    }
}

}  // namespace
}  // namespace kelu::indexer

// Our page walk against TagLib's Ogg::File (through OggPackets, which edits
// read): the same comment packet, or none, and the same inspection report,
// for each kind of stream read as each kind, over the fixtures and over
// streams laid out by
// hand, each changed the ways a damaged or unusual file is: pages out of
// order, missing or repeated, another logical stream's pages among them, bad
// capture patterns, lacing tables cut short or emptied, packets that end
// with a lacing value of 255 at a page's end, pages flagged last, bytes
// before the first page, streams cut anywhere, and random changes.
#include "ogg_pages.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "edit_request.hpp"
#include "format_adapters.hpp"
#include "generic_report.hpp"
#include "kelu/test_support/memory_stream.hpp"
#include "kelu/test_support/temp_tree.hpp"
#include "media_stream.hpp"
#include "ogg_packets.hpp"
#include "ogg_test_pages.hpp"
#include "tagged_media.hpp"

namespace kelu::media {
namespace {

using ogg_test::Page;

constexpr std::array<MediaFileType, 3> kinds = {MediaFileType::Vorbis, MediaFileType::Opus,
                                                MediaFileType::Speex};

// The comment packet TagLib's paging gives, none where the stream is not
// valid as the type.
std::optional<std::string> taglib_packet(const std::string& bytes, MediaFileType type) {
    test::MemoryStream host{.data = bytes};
    const media_io::CallerStream stream = host.stream(false);
    MediaStream io(stream);
    const OggPackets file(&io, type);
    if (!io.status() || !file.isValid()) return std::nullopt;
    const TagLib::ByteVector& packet = file.comment_packet();
    return std::string(packet.data(), packet.size());
}

std::optional<std::string> our_packet(const std::string& bytes, MediaFileType type) {
    test::MemoryStream host{.data = bytes};
    const auto packet = read_ogg_comment_packet(host.stream(false), type);
    if (!packet) {
        EXPECT_EQ(packet.error().message, unreadable_media_text(type));
        return std::nullopt;
    }
    return *packet;
}

std::string described(const std::optional<std::string>& packet) {
    return packet ? std::to_string(packet->size()) + " bytes" : "none";
}

// Every stream read as every kind; the number of readings that found a packet.
std::size_t expect_same_packets(const std::vector<std::string>& streams, const std::string& name) {
    std::size_t found = 0;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        for (const MediaFileType type : kinds) {
            const auto theirs = taglib_packet(streams[i], type);
            const auto ours = our_packet(streams[i], type);
            EXPECT_TRUE(ours == theirs)
                << name << " #" << i << " as " << media_file_type_name(type) << ": ours "
                << described(ours) << ", TagLib's " << described(theirs);
            found += theirs ? 1 : 0;
        }
    }
    return found;
}

// A report, or its failure's text.
JsonValue answer_of(const Result<JsonValue>& report) {
    return report ? *report : JsonValue(report.error().message);
}

// The whole report the generic adapter makes over TagLib's paging.
JsonValue taglib_report(const std::string& bytes, MediaFileType type) {
    test::MemoryStream host{.data = bytes};
    auto media = read_tagged_media(host.stream(false), type);
    if (!media) return media.error().message;
    EditRequest inspection(nullptr, 0);
    return answer_of(run_generic_adapter(*media, inspection));
}

JsonValue our_report(const std::string& bytes, MediaFileType type) {
    test::MemoryStream host{.data = bytes};
    return answer_of(ogg_inspection_report(host.stream(false), type, ReportScope::Whole));
}

// Every stream reported as every kind; the number of reports that are ok.
std::size_t expect_same_reports(const std::vector<std::string>& streams, const std::string& name) {
    std::size_t ok = 0;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        for (const MediaFileType type : kinds) {
            const JsonValue theirs = taglib_report(streams[i], type);
            EXPECT_EQ(our_report(streams[i], type), theirs)
                << name << " #" << i << " as " << media_file_type_name(type);
            ok += theirs.is_object() ? 1 : 0;
        }
    }
    return ok;
}

// The stream cut every `step` bytes, and each of its first `changed` bytes
// changed.
std::vector<std::string> cuts_and_changes(const std::string& bytes, std::size_t step,
                                          std::size_t changed) {
    std::vector<std::string> streams = {bytes};
    for (std::size_t cut = 0; cut < bytes.size(); cut += step)
        streams.push_back(bytes.substr(0, cut));
    for (std::size_t at = 0; at < std::min(bytes.size(), changed); ++at) {
        for (const char change : {'\x01', '\x04', '\x80'}) {
            std::string spoiled = bytes;
            spoiled[at] = static_cast<char>(spoiled[at] ^ change);
            streams.push_back(spoiled);
        }
    }
    return streams;
}

TEST(OggPages, TheFixturesGiveTagLibsCommentPacket) {
    const std::string fixtures = std::string(KELU_SOURCE_DIR) + "/taglib/media/tests/fixtures/";
    std::size_t found = 0;
    for (const char* name : {"tone.ogg", "tone.opus", "tone.spx"}) {
        const std::string bytes = test_support::TempTree::read(fixtures + name);
        ASSERT_FALSE(bytes.empty()) << name;
        found += expect_same_packets(cuts_and_changes(bytes, 23, 200), name);
    }
    EXPECT_GT(found, 600u);
}

// The header packets of the kind, then two audio packets, with a comment
// block of a few comments and a picture of `picture_bytes`.
std::vector<std::string> packets_of(MediaFileType type, std::size_t picture_bytes) {
    std::vector<std::string> entries = {"TITLE=Song", "KARAOKE_PROVIDER=SF"};
    if (picture_bytes > 0)
        entries.push_back(ogg_test::picture_comment(std::string(picture_bytes, 'p')));
    std::vector<std::string> packets =
        ogg_test::header_packets(type, ogg_test::comment_block(entries));
    packets.push_back(std::string(700, 'a'));
    packets.push_back(std::string(90, 'b'));
    return packets;
}

// The pages of a stream whose comment packet spans many of them.
std::vector<Page> spanning_pages(MediaFileType type) {
    return ogg_test::encoder_pages(packets_of(type, 3000), 4);
}

// Streams laid out by hand for the kind, whole and changed.
std::vector<std::string> crafted_streams(MediaFileType type) {
    const std::vector<std::string> small = packets_of(type, 0);
    const std::vector<std::string> large = packets_of(type, 3000);
    const std::vector<Page> pages = spanning_pages(type);
    std::vector<std::string> streams = {
        ogg_test::stream_of(ogg_test::encoder_pages(small, 255)),
        ogg_test::stream_of(ogg_test::paginate(small, 255)),           // all in one page
        ogg_test::stream_of(ogg_test::paginate(small, 255, 1, true)),  // flagged last
        ogg_test::stream_of(ogg_test::paginate(large, 1)),
        ogg_test::stream_of(ogg_test::paginate(large, 3)),
        ogg_test::stream_of(ogg_test::paginate(large, 255, 1, true)),
        ogg_test::stream_of(pages),
    };
    // A comment packet of a multiple of 255 bytes: its closing 0 is alone on
    // the next page.
    std::vector<std::string> even = small;
    even[1].resize(510, 'x');
    streams.push_back(ogg_test::stream_of(ogg_test::paginate(even, 3)));
    for (std::size_t k = 0; k < pages.size(); ++k) {
        std::vector<Page> missing = pages;
        missing.erase(missing.begin() + static_cast<std::ptrdiff_t>(k));
        std::vector<Page> repeated = pages;
        repeated.insert(repeated.begin() + static_cast<std::ptrdiff_t>(k), pages[k]);
        std::vector<Page> swapped = pages;
        if (k + 1 < pages.size()) std::swap(swapped[k], swapped[k + 1]);
        // Another logical stream's page among them.
        std::vector<Page> interleaved = pages;
        Page other = ogg_test::paginate({"\x01vorbis other"}, 255, 7).front();
        interleaved.insert(interleaved.begin() + static_cast<std::ptrdiff_t>(k), other);
        // A page of no lacing values, which TagLib takes for no page.
        std::vector<Page> empty = pages;
        empty.insert(empty.begin() + static_cast<std::ptrdiff_t>(k), Page{});
        std::vector<Page> last = pages;
        last[k].flags |= ogg_test::last_page;
        std::vector<Page> open = pages;
        open[k].lacing.back() = 255;
        for (const auto& changed : {missing, repeated, swapped, interleaved, empty, last, open})
            streams.push_back(ogg_test::stream_of(changed));
        std::string bytes = ogg_test::stream_of(pages);
        const std::size_t at = ogg_test::stream_of({pages.begin(), pages.begin() + k}).size();
        std::string capture = bytes;
        capture[at + 3] = 'T';
        std::string no_lacing = bytes;
        no_lacing[at + 26] = '\0';
        streams.push_back(capture);
        streams.push_back(no_lacing);
        streams.push_back(bytes.substr(0, at + 27 + pages[k].lacing.size() / 2));
    }
    // Bytes before the first page, a capture pattern across the 1,024-byte
    // reads TagLib searches in, and a false start.
    const std::string whole = ogg_test::stream_of(pages);
    for (const std::size_t junk : {1, 1021, 1022, 1023, 1024, 4094, 4095, 5000})
        streams.push_back(std::string(junk, 'j') + whole);
    streams.push_back("OggS" + std::string(30, 'j') + whole);
    streams.push_back(std::string(1022, 'j') + "Og" + whole);
    return streams;
}

TEST(OggPages, StreamsLaidOutByHandGiveTagLibsCommentPacket) {
    for (const MediaFileType type : kinds) {
        const std::vector<std::string> streams = crafted_streams(type);
        const std::string name(media_file_type_name(type));
        EXPECT_GT(expect_same_packets(streams, name), streams.size() / 3) << name;
        const std::string spanning = ogg_test::stream_of(spanning_pages(type));
        EXPECT_GT(expect_same_packets(cuts_and_changes(spanning, 211, 120), name + " changed"),
                  100u);
    }
}

// What the reports hold beyond the packet: the comments' fields, custom
// entries and pictures, and the failures of a packet without the type's
// magic, an empty one and a comment block cut short.
TEST(OggPages, InspectionsReportWhatTheGenericAdapterReportsOverTagLibsPaging) {
    const std::string fixtures = std::string(KELU_SOURCE_DIR) + "/taglib/media/tests/fixtures/";
    std::size_t ok = 0;
    for (const char* name : {"tone.ogg", "tone.opus", "tone.spx"}) {
        const std::string bytes = test_support::TempTree::read(fixtures + name);
        ASSERT_FALSE(bytes.empty()) << name;
        ok += expect_same_reports(cuts_and_changes(bytes, 23, 200), name);
    }
    for (const MediaFileType type : kinds)
        ok += expect_same_reports(crafted_streams(type), std::string(media_file_type_name(type)));
    EXPECT_GT(ok, 600u);
}

// Random changes to the lacing tables, flags and capture patterns of a
// stream whose comment packet spans many pages, and random cuts.
TEST(OggPages, RandomlyChangedStreamsGiveTagLibsCommentPacket) {
    std::mt19937 random(31);
    for (const MediaFileType type : kinds) {
        const std::vector<Page> pages = ogg_test::encoder_pages(packets_of(type, 3000), 5);
        std::vector<std::string> streams;
        for (int round = 0; round < 150; ++round) {
            std::vector<Page> changed = pages;
            for (int change = 0; change < 1 + static_cast<int>(random() % 3); ++change) {
                Page& page = changed[random() % changed.size()];
                switch (random() % 4) {
                    case 0:
                        page.lacing[random() % page.lacing.size()] =
                            static_cast<std::uint8_t>(random() % 2 ? 255 : random() % 256);
                        break;
                    case 1:
                        page.flags ^= static_cast<std::uint8_t>(1u << (random() % 3));
                        break;
                    case 2:
                        page.lacing.resize(random() % (page.lacing.size() + 1));
                        break;
                    default:
                        std::swap(page, changed[random() % changed.size()]);
                        break;
                }
            }
            std::string bytes = ogg_test::stream_of(changed);
            if (random() % 4 == 0) bytes.resize(random() % bytes.size());
            streams.push_back(bytes);
        }
        expect_same_packets(streams, std::string(media_file_type_name(type)) + " random");
    }
}

}  // namespace
}  // namespace kelu::media

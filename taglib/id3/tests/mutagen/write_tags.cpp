// Writes tags with the rich edits for an independent ID3 reader to check:
// each case is a small source tag and an edit request; the program writes the
// edited tag to OUTDIR/<case>.id3 and lists every case in OUTDIR/cases.json
// with its version, its request and the source frames that must survive.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "kelu/base64.hpp"
#include "kelu/id3/chapter_repair.hpp"
#include "kelu/id3/chapters.hpp"
#include "kelu/id3/rich_edits.hpp"
#include "kelu/id3/tag.hpp"
#include "kelu/json.hpp"
#include "kelu/test_support/id3_tags.hpp"
#include "kelu/test_support/images.hpp"

namespace {

using namespace std::literals;
using namespace kelu;
using namespace kelu::id3;
using test_support::chap;
using test_support::ctoc;

// One frame before it has a header: body starts at the text encoding byte or at the frame's own
// binary data. The header is added later by test_support::frame for the tag's version, so the same
// body can serve more than one version.
struct SourceFrame {
    std::string id;
    std::string body;
};

// The edits string is either a whole JSON request or the mark "@repair". The mark is needed where
// the request depends on the parsed tag and so can't be spelled out here.
struct Case {
    std::string name;
    int version;
    std::vector<SourceFrame> frames;
    std::string edits;  // JSON; "@chapters" and "@repair" stand for what the tag's report gives
};

// The version goes to both steps because frame headers differ too: version 4 stores the frame size
// in 7-bit groups, version 3 as a plain 32-bit number.
std::string tag_bytes(int version, const std::vector<SourceFrame>& frames) {
    std::vector<std::string> stored;
    for (const SourceFrame& frame : frames) {
        stored.push_back(test_support::frame(frame.id, frame.body, version));
    }
    return test_support::tag_bytes(version, stored);
}

// A 2x2 PNG and a 3x3 JPEG.
const std::string png_image = test_support::png(2, 2);
const std::string jpeg_image = test_support::jpeg(3, 3);

// The texts are pasted between quotes without JSON escaping, so mime and description must not
// contain a quote, a backslash or a control character. The image bytes can hold such values, which
// is why they go through base64.
std::string picture(std::string_view mime, int type, std::string_view description,
                    std::string_view data) {
    return R"({"mime":")" + std::string(mime) + R"(","type":)" + std::to_string(type) +
           R"(,"description":")" + std::string(description) + R"(","data":")" +
           base64_encode(data) + "\"}";
}

// Cue times are in milliseconds under this timestampFormat, so "Zwei" starts 1.5 seconds in.
const std::string lyrics_request =
    R"([{"kind":"plain","language":"eng","description":"","text":"la la\nla"},)"
    R"({"kind":"synchronized","language":"deu","description":"Sync","timestampFormat":2,)"
    R"("contentType":1,"cues":[{"time":0,"text":"Eins"},{"time":1500,"text":"Zwei"}]}])";

// The children of the table of contents name the elementId values of the two chapters, c1 and c2.
// The chapters meet without a gap, at 1000.
const std::string chapter_frames_request =
    R"([{"kind":"toc","elementId":"toc","title":"Contents","titlePresent":true,"extraFrames":"",)"
    R"("topLevel":true,"ordered":true,"children":["c1","c2"]},)"
    R"({"kind":"chapter","elementId":"c1","startTime":0,"endTime":1000,"startOffset":null,)"
    R"("endOffset":null,"title":"Intro","titlePresent":true,"extraFrames":""},)"
    R"({"kind":"chapter","elementId":"c2","startTime":1000,"endTime":2500,"startOffset":null,)"
    R"("endOffset":null,"title":"Vers 1","titlePresent":true,"extraFrames":""}])";

std::vector<Case> cases() {
    // The s suffix keeps all 8 bytes: four letters, a zero and three more. A plain literal would
    // end at the zero and lose the part that shows whether binary data survives an edit.
    const SourceFrame priv{"PRIV", "kelu\0\x01\x02\x03"s};
    return {
        {"v4_fields",
         4,
         {{"TIT2", "\x03Old"}, priv, {"TXXX", "\x03MOOD\0sad"s}, {"TPE1", "\x03Gone"}},
         R"({"title":"Song","artist":"Singer","album":"Album","year":"2024","track":"3/12",)"
         R"("comment":"Nice one","albumArtist":"Band","bpm":"120","isrc":"XX0000000001",)"
         R"("barcode":"0123456789012","catalog":"CAT-1",)"
         R"("__values":{"composer":["C1","C2"],"genre":["Rock","Pop"],"language":["eng","deu"]},)"
         R"("__custom":{"MOOD":["calm","warm"],"Ünïcode":["välue"]},)"
         R"("__artwork":[)" +
             picture("image/png", 3, "Front", png_image) + "," +
             picture("image/jpeg", 4, "Back", jpeg_image) + R"(],"__lyrics":)" + lyrics_request +
             R"(,"__chapters":)" + chapter_frames_request + "}"},
        {"v3_fields",
         3,
         {{"TIT2", "\0Old"s},
          priv,
          {"TYER",
           "\0"
           "1999"s}},
         R"({"title":"Sóng","artist":"Sängerin","year":"2001","comment":"Schön","composer":"C",)"
         R"("catalog":"CAT-3","__custom":{"MOOD":["ruhig"]},)"
         R"("__artwork":[)" +
             picture("image/jpeg", 3, "Vorne", jpeg_image) + R"(],"__lyrics":)" + lyrics_request +
             R"(,"__chapters":)" + chapter_frames_request + "}"},
        // Chapters out of order under an old table: the repair sorts them
        // under one new table of contents.
        {"v4_repair",
         4,
         {priv,
          {"CHAP", chap("late", 5000, 6000)},
          {"CTOC", ctoc("old", 3, {"late"})},
          {"CHAP", chap("early", 0, 5000)}},
         "@repair"},
    };
}

// The edit request of a repair case: rebuild the contents, approving the
// target the repair computes.
JsonValue repair_request(const Id3v2Tag& tag) {
    // The same records serve as input to the rebuild and as the "source" member of the request, so
    // the request describes exactly the state its target was computed from.
    const JsonValue records = chapter_records_report(tag)["records"];
    // The empty array and the true repeat the "remove" and "rebuildContents" values of the request
    // below. Change them together, or the submitted target no longer belongs to the submitted
    // options.
    const auto target = rebuild_chapter_contents(records.get_ref<const JsonValue::array_t&>(),
                                                 JsonValue::array(), true);
    JsonValue edits = JsonValue::object();
    edits["__chapterRepair"] = {{"source", records},
                                {"remove", JsonValue::array()},
                                {"rebuildContents", true},
                                {"reviewed", true}};
    // The target is sent as the ordinary chapter list, next to the repair that explains it.
    edits["__chapters"] = (*target)["records"];
    return edits;
}

}  // namespace

int main(int argc, char** argv) {
    // A wrong call exits with 2 and a failing case with 1, so a calling script can tell them
    // apart.
    if (argc != 2) {
        std::cerr << "usage: write_tags OUTDIR\n";
        return 2;
    }
    const std::string dir = argv[1];
    JsonValue manifest = JsonValue::array();
    for (const Case& c : cases()) {
        // The source is built as bytes and parsed, so the edit starts from a tag as a reader would
        // find it in a file.
        const auto source = parse_id3v2_tag(tag_bytes(c.version, c.frames));
        if (!source) {
            std::cerr << c.name << ": " << source.error().message << "\n";
            return 1;
        }
        JsonValue edits;
        if (c.edits == "@repair") {
            edits = repair_request(*source);
        } else {
            auto parsed = read_json(c.edits);
            if (!parsed) {
                std::cerr << c.name << ": " << parsed.error().message << "\n";
                return 1;
            }
            edits = std::move(*parsed);
        }
        const auto bytes = apply_rich_edits(*source, edits);
        if (!bytes) {
            std::cerr << c.name << ": " << bytes.error().message << "\n";
            return 1;
        }
        const std::string file = c.name + ".id3";
        // The stream is a temporary and closes at the end of this statement. Binary mode stops
        // platforms that translate line ends from changing bytes of the tag.
        std::ofstream(dir + "/" + file, std::ios::binary) << *bytes;

        JsonValue kept = JsonValue::array();
        for (const SourceFrame& frame : c.frames) {
            // PRIV is the one frame id no request here touches, so its body must come back
            // unchanged. Base64 carries its zero and control bytes through JSON.
            if (frame.id == "PRIV")
                kept.push_back({{"id", frame.id}, {"body", base64_encode(frame.body)}});
        }
        // The parsed request is stored, so the repair case lists its computed edits and not the
        // "@repair" mark.
        manifest.push_back(
            {{"file", file}, {"version", c.version}, {"edits", edits}, {"kept", kept}});
    }
    // This comes after the loop, so a failing case leaves tags already written but no new
    // manifest.
    std::ofstream(dir + "/cases.json") << write_compact_json(manifest);
    return 0;
}

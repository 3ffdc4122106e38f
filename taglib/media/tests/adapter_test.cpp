// The adapter's entry over an in-memory host: the null-callback rule, the
// edit span, the stream checks, the signature read, the guard and the one
// answer.
#include "kelu/media/adapter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kelu/json.hpp"
#include "kelu/test_support/ape_tags.hpp"
#include "kelu/test_support/id3_tags.hpp"
#include "kelu/test_support/memory_stream.hpp"
#include "kelu/text.hpp"
#include "media_dispatch.hpp"
#include "signature_formats.hpp"

namespace kelu::media {
namespace {

using test::MemoryStream;
using test::StreamCall;
using namespace std::string_literals;

// What the answer callback received, one element per call in both vectors, so a test can see a
// missing or a second answer.
struct Answers {
    std::vector<std::string> texts;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> middle;  // the third and fourth arguments
};

// Copies the text by its length, so the kept answer does not depend on the adapter's buffer after
// the call.
void keep_answer(const char* text, std::uint64_t length, std::uint64_t a, std::uint64_t b,
                 void* user) {
    auto& answers = *static_cast<Answers*>(user);
    answers.texts.emplace_back(text, length);
    answers.middle.emplace_back(a, b);
}

const std::string mpeg_frame = test_support::mpeg_frames();

// The one answer of a request over the host.
std::string answer(MemoryStream& host, const std::uint8_t* edits = nullptr,
                   std::uint64_t length = 0) {
    // Each request made through this helper also checks the rule of one answer with both middle
    // arguments 0. Without an answer it returns an empty string, so the test goes on and reports
    // the failure instead of reading an empty vector.
    Answers answers;
    run_media_adapter(test::memory_stream_callback, &host, edits, length, keep_answer, &answers);
    EXPECT_EQ(answers.texts.size(), 1u);
    EXPECT_EQ(answers.middle, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}}));
    return answers.texts.empty() ? "" : answers.texts.front();
}

// The expected text goes through the JSON writer, so quotes inside a message are escaped as JSON
// needs.
std::string failure(std::string_view error) {
    JsonValue report = JsonValue::object();
    report["ok"] = false;
    report["error"] = error;
    return write_compact_json(report);
}

// Only a view of the caller's bytes: the text must outlive the request.
const std::uint8_t* bytes(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

// Whether the answer is the generic report of an untagged MPEG stream.
bool is_untagged_mpeg_report(const std::string& text) {
    const auto report = read_json(text);
    return report && json_member(*report, "ok") == true &&
           json_member(*report, "format") == "Mpeg" &&
           json_member(*report, "fields") == JsonValue::object();
}

// Each run lacks one of the two callbacks. Without an answer callback the host must not be called
// either, as the result could not be delivered.
TEST(MediaAdapter, ANullCallbackMeansNoAnswerAndNoCall) {
    MemoryStream host{.data = mpeg_frame};
    Answers answers;
    run_media_adapter(nullptr, &host, nullptr, 0, keep_answer, &answers);
    run_media_adapter(test::memory_stream_callback, &host, nullptr, 0, nullptr, &answers);
    EXPECT_TRUE(answers.texts.empty());
    EXPECT_TRUE(host.calls.empty());
}

TEST(MediaAdapter, TheEditSpanIsCheckedBeforeTheStream) {
    const std::string request = R"({"title":"x"})";
    struct Row {
        std::string name;
        const std::uint8_t* pointer;
        std::uint64_t length;
        std::string expected;
    };
    // 33554433 is 32 * 1024 * 1024 + 1. The pointer of that row covers only the 13 bytes of the
    // request, so the length has to be refused before any byte of the span is read. An empty
    // expected text stands for the untagged MPEG report.
    const std::vector<Row> rows = {
        {"a length without a pointer", nullptr, 5, failure("Invalid edit span")},
        {"one byte over 32 MiB", bytes(request), 33554433, failure("Invalid edit span")},
        {"no pointer and no length is an inspection", nullptr, 0, ""},
    };
    for (const Row& row : rows) {
        MemoryStream host{.data = mpeg_frame};
        const std::string text = answer(host, row.pointer, row.length);
        if (row.expected.empty()) {
            EXPECT_TRUE(is_untagged_mpeg_report(text)) << row.name << ": " << text;
        } else {
            EXPECT_EQ(text, row.expected) << row.name;
        }
        // A bad span must end the request before the host sees a single call, not even the one for
        // the length.
        if (row.expected == failure("Invalid edit span")) {
            EXPECT_TRUE(host.calls.empty()) << row.name;
        }
    }
}

TEST(MediaAdapter, TheStreamIsWritableExactlyWhenThereIsAnEditPointer) {
    // The request goes as far as the adapter only when the pointer is there;
    // what the stream lets through shows in what the editor could write.
    const std::string_view edit = R"({"title":"New"})";
    // Both runs use the same file, so the pointer alone accounts for the difference in the title
    // and in the write and length calls.
    for (const bool with_pointer : {false, true}) {
        MemoryStream host{.data = mpeg_frame};
        const auto report = inspect_or_edit_media(with_pointer ? bytes(edit) : nullptr,
                                                  with_pointer ? edit.size() : 0,
                                                  test::memory_stream_callback, &host);
        ASSERT_TRUE(report.has_value()) << report.error().message;
        EXPECT_EQ(json_member(json_member(*report, "fields"), "title"),
                  with_pointer ? JsonValue("New") : JsonValue());
        EXPECT_EQ(host.count(media_io::CallerStreamOp::Write) > 0, with_pointer);
        EXPECT_EQ(host.count(media_io::CallerStreamOp::SetLength) > 0, with_pointer);
    }
    // A pointer with length 0 is still an edit request: its empty text reaches the JSON reader and
    // fails there, instead of being taken for an inspection.
    MemoryStream empty_request{.data = mpeg_frame};
    const std::uint8_t none = 0;
    EXPECT_EQ(
        answer(empty_request, &none, 0),
        failure(
            "syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
            "literal at line 1 column 1"));
}

TEST(MediaAdapter, TheLengthAndTheRewindsComeFirst) {
    struct Row {
        std::string name;
        std::int64_t length;
        std::string expected;
        std::vector<StreamCall> first_calls;
    };
    // 4294967296 is 2^32, the largest length accepted, and one more is refused straight after the
    // length call. For the accepted length the expected calls are the length, a rewind, the
    // 16-byte signature read and a second rewind, so that the reader chosen next starts at the
    // beginning.
    const std::vector<Row> rows = {
        {"over 4 GiB", 4294967297, failure("Audio stream exceeds 4 GiB"), {{3, 0, 0, 4294967297}}},
        {"exactly 4 GiB",
         4294967296,
         "",
         {{3, 0, 0, 4294967296}, {2, 0, 0, 0}, {0, 0, 16, 16}, {2, 0, 0, 0}}},
    };
    for (const Row& row : rows) {
        // The host reports the faked length while holding only a few frames, so no 4 GiB of data
        // are needed.
        MemoryStream host{.data = mpeg_frame, .fake_length = row.length};
        const std::string text = answer(host);
        if (row.expected.empty()) {
            EXPECT_TRUE(is_untagged_mpeg_report(text)) << row.name << ": " << text;
        } else {
            EXPECT_EQ(text, row.expected) << row.name;
        }
        ASSERT_GE(host.calls.size(), row.first_calls.size()) << row.name;
        // Only the opening calls are fixed; what the format's reader does after them is not
        // compared.
        host.calls.resize(row.first_calls.size());
        EXPECT_EQ(host.calls, row.first_calls) << row.name;
    }
    // Call 1 is the length, calls 2 and 4 are the rewinds around the signature read. Call 3, the
    // read itself, has its own test below.
    for (const std::uint64_t k : {1, 2, 4}) {
        MemoryStream host{.data = mpeg_frame, .fail_call = k};
        EXPECT_EQ(answer(host), failure("Caller stream operation failed or was cancelled")) << k;
        // The failing call must be the last one: nothing is retried or read after it.
        EXPECT_EQ(host.calls.size(), k);
    }
    // The first rewind answers 7 instead of 0. A seek that ends at another position counts as a
    // failure, since the signature would be read from the wrong place. Returning nullopt lets the
    // other calls through.
    MemoryStream clamped{.data = mpeg_frame, .intercept = [](std::uint64_t n, const StreamCall&) {
                             return n == 2 ? std::optional<std::int64_t>(7) : std::nullopt;
                         }};
    EXPECT_EQ(answer(clamped), failure("Caller stream operation failed or was cancelled"));
}

// Pads a shorter text with zero bytes and cuts a longer one to the size of the signature.
media_io::StreamSignature signature_of(std::string_view text) {
    media_io::StreamSignature head{};
    std::copy_n(text.begin(), std::min(text.size(), head.size()), head.begin());
    return head;
}

// The length is given because the bytes include zeros, at which a plain C string would end.
const std::string asf_guid("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);

TEST(SignatureFormats, EachIsToldByItsFirst16Bytes) {
    const auto format_of = [](std::string_view text) -> std::string {
        const media_io::FormatAdapter* format = recognise_signature(signature_of(text));
        return format ? std::string(format->name) : "none";
    };
    // The GUID cut to 15 bytes gets a zero as its last byte and no longer matches. "FRM8caffDSD
    // tBaK" holds the marks of several formats, but "DSD " stands at offset 8 instead of 12 and
    // the others are not at the start, so no row may take it. "TBAK" shows that case matters.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {asf_guid, "ASF"},
        {asf_guid.substr(0, 15), "none"},
        {"FRM8\0\0\0\0\0\0\0\0DSD "s, "DSDIFF"},
        {"FRM8\0\0\0\0\0\0\0\0DST "s, "none"},
        {"FRM8caffDSD tBaK", "none"},
        {"caff", "CAF"},
        {"DSD ", "DSF"},
        {"tBaK", "TAK"},
        {"TBAK", "none"},
        {"fLaC", "none"},
    };
    for (const auto& [head, expected] : rows) EXPECT_EQ(format_of(head), expected) << head;
}

TEST(SignatureFormats, EveryRowAcceptsItsOwnSamplesAndNoOtherRowsSamples) {
    // The first 16 bytes of real files of each row, by the row's name; a row
    // without samples fails here.
    const std::map<std::string, std::vector<std::string>> samples = {
        {"ASF", {asf_guid}},
        {"CAF", {"caff\0\x01\0\0desc\0\0\0\0"s, "caff\0\x01\0\0info\0\0\0\0"s}},
        {"DSF", {"DSD \x1C\0\0\0\0\0\0\0\x10\x27\0\0"s}},
        {"DSDIFF",
         {"FRM8\0\0\0\0\0\0\x10\0DSD "s,
          "FRM8\0\0\0\0\0\0\0\x40"
          "DSD "s}},
        {"TAK", {"tBaK\0\x19\0\0"s, "tBaK\x02\x04\0\0"s}},
    };
    std::vector<const media_io::FormatAdapter*> rows;
    for (const auto list : signature_format_lists())
        rows.insert(rows.end(), list.begin(), list.end());
    // Equal sizes, together with the name lookup below, catch both a row without samples and
    // samples left behind by a row that is gone.
    ASSERT_EQ(rows.size(), samples.size());
    for (const media_io::FormatAdapter* row : rows) {
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(samples.contains(std::string(row->name))) << row->name;
        // Every row meets the samples of every row, so one that accepts too much fails here even
        // if the order of the rows would hide it in recognise_signature.
        for (const auto& [owner, heads] : samples) {
            for (const std::string& head : heads) {
                EXPECT_EQ(row->recognises(signature_of(head)), owner == row->name)
                    << row->name << " given a sample of " << owner;
                // The container signature is checked apart from recognises: it must begin the
                // row's own samples and no others.
                EXPECT_EQ(head.starts_with(row->container_signature), owner == row->name)
                    << row->name << "'s container signature before a sample of " << owner;
            }
        }
    }
}

TEST(MediaAdapter, TheSignatureChoosesTheContainerAndAFailedSignatureReadEndsTheRequest) {
    const std::string caf = "caff" + std::string(40, '\0');
    // The error names CAF, which shows that the signature led to that reader and not to the probe.
    MemoryStream host{.data = caf};
    EXPECT_EQ(answer(host), failure("CAF file length exceeds bounds"));

    // A failed read is never taken for a file without a signature: the probe
    // would find the MPEG frames in this CAF's data, and an edit would put
    // an ID3v2 tag over its first bytes.
    const std::string caf_with_frames = caf + mpeg_frame;
    // Reads of at most 9 bytes split the 16-byte signature into 9 and 7, so after the length and
    // the rewind both call 3 and call 4 belong to it. The second round shows that a half-read
    // signature is not used either.
    for (const std::uint64_t k : {3, 4}) {
        MemoryStream failing_read{.data = caf_with_frames, .fail_call = k, .short_reads = 9};
        const std::string request = R"({"title":"X"})";
        EXPECT_EQ(answer(failing_read, bytes(request), request.size()),
                  failure("Caller stream operation failed or was cancelled"))
            << k;
        EXPECT_EQ(failing_read.calls.size(), k);
        EXPECT_TRUE(failing_read.data == caf_with_frames) << "the stream is unchanged";
    }

    // A stream shorter than the signature has none: the probe decides.
    MemoryStream ten_bytes{.data = "caff" + std::string(6, '\0')};
    EXPECT_EQ(answer(ten_bytes), failure("Unrecognized audio file format"));
    // Also too short for a signature, and served 3 bytes at a time; the message shows that it was
    // still taken for FLAC.
    MemoryStream short_flac{.data = "fLaC" + std::string(6, '\0'), .short_reads = 3};
    EXPECT_EQ(answer(short_flac), failure("Audio file could not be read as Flac"));

    const std::string tak_stream = test_support::tak_head() + std::string(40, 'a');
    MemoryStream tak{.data = tak_stream};
    // The signature row gets the edits too: the array is valid JSON and is refused only because it
    // is not an object.
    EXPECT_EQ(answer(tak, bytes("[]"), 2), failure("Edits must be an object"));
    MemoryStream tak_bad_request{.data = tak_stream};
    // 28 is the length of the request with its line break. The message shows that text beginning
    // with QXT is read as a snapshot, not as JSON.
    EXPECT_EQ(answer(tak_bad_request, bytes("QXT profile=generic delta=x\n"), 28),
              failure("Expected a complete generic QXT snapshot"));
}

TEST(MediaAdapter, TheAnswerIsUtf8WhateverAMessageQuotes) {
    // The JSON reader's message quotes where it stopped: here inside a
    // two-byte character, which is quoted whole; bytes that are no character
    // at all are shown as U+FFFD.
    MemoryStream host{.data = mpeg_frame};
    // The braces enclose one complete two-byte character where the reader expects a key, so the
    // message has to quote all of it to stay valid UTF-8.
    const std::string request = "{\xDE\x84}";
    const std::string text = answer(host, bytes(request), request.size());
    EXPECT_TRUE(is_valid_utf8(text)) << text;
    EXPECT_NE(text.find("'{\xDE\x84'"), std::string::npos) << text;
    MemoryStream broken_host{.data = mpeg_frame};
    // Here the lead byte is followed by the brace instead of its second byte, so it cannot be
    // quoted as it is.
    const std::string broken = "{\xDE}";
    const std::string broken_text = answer(broken_host, bytes(broken), broken.size());
    EXPECT_TRUE(is_valid_utf8(broken_text)) << broken_text;
}

TEST(MediaAdapter, AFailureEscapingTheCoreIsCaughtByTheGuard) {
    Answers answers;
    // The lambda captures nothing, so it converts to the plain function pointer of the stream
    // callback. It throws on the first call and never touches its user pointer, which may
    // therefore be null.
    const auto throwing = [](void*, std::int32_t, std::int64_t, std::uint8_t*,
                             std::int64_t) -> std::int64_t {
        throw std::runtime_error("host trouble");
    };
    run_media_adapter(throwing, nullptr, nullptr, 0, keep_answer, &answers);
    // The guard answers with its own fixed text; the message of the exception does not reach the
    // caller.
    EXPECT_EQ(answers.texts,
              (std::vector<std::string>{R"({"ok":false,"error":"Marlix media adapter failed"})"}));
}

TEST(MediaAdapter, RunningOutOfMemoryAtAnyCallIsAnsweredByTheGuard) {
    // Memory running out wherever a request stands (the signature, reading,
    // writing the new tag, reading it back) ends it with the guard's answer,
    // once. A TAK stream's edit runs through our own code alone: TagLib lets
    // go of what it held only on its usual paths, which the leak check of
    // the sanitizer build would count here.
    const std::string request = R"({"title":"New"})";
    const std::string tak_stream = test_support::tak_head() + std::string(60, 'a');
    // An undisturbed run comes first: it shows that the edit succeeds and counts the host calls
    // that the loop then breaks one by one.
    MemoryStream clean{.data = tak_stream};
    ASSERT_EQ(json_member(read_json(answer(clean, bytes(request), request.size())).value(), "ok"),
              true);
    // Without a write in the clean run the loop would never reach the writing stage.
    ASSERT_GT(clean.count(media_io::CallerStreamOp::Write), 0u);
    const std::string guard = failure("Marlix media adapter failed");
    for (std::uint64_t k = 1; k <= clean.calls.size(); ++k) {
        MemoryStream host{.data = tak_stream};
        // The exception is thrown from inside the host call, which stands in for an allocation
        // failing at that point of the request.
        host.intercept = [k](std::uint64_t number,
                             const StreamCall&) -> std::optional<std::int64_t> {
            if (number == k) throw std::bad_alloc();
            return std::nullopt;
        };
        EXPECT_EQ(answer(host, bytes(request), request.size()), guard) << "call " << k;
        // The host does not record the call that throws, so k - 1 means that the request made no
        // further call after it.
        EXPECT_EQ(host.calls.size(), k - 1) << "call " << k;
    }
    // The entry for custom items needs the same guard; here the very first host call throws.
    MemoryStream inspected{.data = tak_stream};
    inspected.intercept = [](std::uint64_t, const StreamCall&) -> std::optional<std::int64_t> {
        throw std::bad_alloc();
    };
    Answers answers;
    run_media_adapter_for_custom_items(test::memory_stream_callback, &inspected, keep_answer,
                                       &answers);
    EXPECT_EQ(answers.texts, std::vector<std::string>{guard});
}

}  // namespace
}  // namespace kelu::media

// The media adapter's entry on arbitrary bytes: the first byte chooses the
// request's shape, the next two its length, the rest split into the request
// and the stream. Every call must answer exactly once with a report object
// ("ok" a boolean), an inspection must never write or set the length, and an
// edit answered "ok" true must read back as answered: inspecting the written
// bytes gives the same report.
//
//   byte 0: bit 0 an edit pointer; bit 1 reads of at most 7 bytes;
//           bit 2 a host that fails its 1 + (byte 0 >> 3)-th call
//   bytes 1-2: the request's length (little-endian), at most what follows
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "kelu/json.hpp"
#include "kelu/json_compare.hpp"
#include "kelu/media/adapter.hpp"
#include "kelu/test_support/memory_stream.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

struct Answers {
    int count = 0;
    std::string text;
};

void keep(const char* text, std::uint64_t length, std::uint64_t a, std::uint64_t b, void* user) {
    require(a == 0 && b == 0);
    auto& answers = *static_cast<Answers*>(user);
    ++answers.count;
    answers.text.assign(text, static_cast<std::size_t>(length));
}

// The one answer of a run, as JSON: an object with a boolean "ok".
kelu::JsonValue run(kelu::test::MemoryStream& host, const std::uint8_t* request,
                    std::size_t length) {
    Answers answers;
    kelu::media::run_media_adapter(kelu::test::memory_stream_callback, &host, request, length, keep,
                                   &answers);
    require(answers.count == 1);
    auto report = kelu::read_json(answers.text);
    require(report && report->is_object() && report->contains("ok") &&
            (*report)["ok"].is_boolean());
    return std::move(*report);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t shape = data[0];
    const bool edits = (shape & 1) != 0;
    const std::size_t request_length = std::min<std::size_t>(data[1] | data[2] << 8, size - 3);
    const std::uint8_t* request = data + 3;

    kelu::test::MemoryStream host;
    host.data.assign(reinterpret_cast<const char*>(request + request_length),
                     size - 3 - request_length);
    if (shape & 2) host.short_reads = 7;
    if (shape & 4) host.fail_call = 1 + (shape >> 3);

    const auto report = run(host, edits ? request : nullptr, edits ? request_length : 0);
    if (!edits) {
        require(host.count(kelu::media_io::CallerStreamOp::Write) == 0);
        require(host.count(kelu::media_io::CallerStreamOp::SetLength) == 0);
    } else if (report["ok"] == true) {
        kelu::test::MemoryStream written;
        written.data = host.data;
        require(kelu::json_equal(run(written, nullptr, 0), report));
    }
    return 0;
}

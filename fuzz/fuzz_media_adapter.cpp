// The media adapter's entry on arbitrary bytes: the first byte chooses the
// request's shape, the next two its length, the rest split into the request
// and the stream. Every call must answer exactly once with a report object
// ("ok" a boolean), and an inspection must never write or set the length.
//
//   byte 0: bit 0 an edit pointer; bit 1 reads of at most 7 bytes;
//           bit 2 a host that fails its 1 + (byte 0 >> 3)-th call
//   bytes 1-2: the request's length (little-endian), at most what follows
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kelu/json.hpp"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t shape = data[0];
    const bool edits = (shape & 1) != 0;
    const std::size_t request_length = std::min<std::size_t>(data[1] | data[2] << 8, size - 3);
    const std::uint8_t* request = data + 3;

    kelu::test::MemoryStream host;
    host.data.assign(reinterpret_cast<const char*>(request + request_length), size - 3 - request_length);
    if (shape & 2) host.short_reads = 7;
    if (shape & 4) host.fail_call = 1 + (shape >> 3);

    Answers answers;
    kelu::media::run_media_adapter(kelu::test::memory_stream_callback, &host, edits ? request : nullptr,
                                   edits ? request_length : 0, keep, &answers);
    require(answers.count == 1);
    const auto report = kelu::read_json(answers.text);
    require(report && report->is_object() && report->contains("ok") && (*report)["ok"].is_boolean());
    if (!edits) {
        require(host.count(kelu::media::CallerStreamOp::Write) == 0);
        require(host.count(kelu::media::CallerStreamOp::SetLength) == 0);
    }
    return 0;
}

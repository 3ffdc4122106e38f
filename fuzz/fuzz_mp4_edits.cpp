// MP4 edits on arbitrary files and requests, through the adapter's entry.
// Every "ok" MP4 answer must be what a fresh inspection of the written stream
// reads, and the media must have come through: the same media payloads, byte
// for byte and in order, with every chunk offset at the same place in the
// same payload as before (what a decoder follows to the audio). A stream that
// was not written must be unchanged. The adapter target checks none of this.
//
//   byte 0: bit 0 reads of at most 7 bytes; bit 1 a host that fails its
//           1 + (byte 0 >> 2)-th call
//   bytes 1-2: the request's length (little-endian), at most what follows;
//   the request (JSON or QXT), then the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "kelu/media/adapter.hpp"
#include "kelu/test_support/memory_stream.hpp"
#include "mp4_offsets.hpp"

namespace {

using kelu::media::Mp4MediaLayout;
using kelu::media::Mp4OffsetKind;

void require(bool condition) {
    if (!condition) std::abort();
}

Mp4MediaLayout layout_of(const std::string& bytes) {
    kelu::test::MemoryStream host{.data = bytes};
    auto layout = kelu::media::read_mp4_media_layout(host.stream(false), bytes.size());
    require(layout.has_value());
    return std::move(*layout);
}

// The media span that holds `offset` and where in it the offset points.
std::optional<std::pair<std::size_t, std::uint64_t>> place(const Mp4MediaLayout& layout,
                                                           std::uint64_t offset) {
    for (std::size_t i = 0; i < layout.media.size(); ++i) {
        const auto& span = layout.media[i];
        if (span.start <= offset && offset <= span.end) return std::pair{i, offset - span.start};
    }
    return std::nullopt;
}

void require_media_kept(const std::string& before_bytes, const std::string& after_bytes) {
    const Mp4MediaLayout before = layout_of(before_bytes);
    const Mp4MediaLayout after = layout_of(after_bytes);
    require(before.media.size() == after.media.size());
    for (std::size_t i = 0; i < before.media.size(); ++i) {
        const auto& old_span = before.media[i];
        const auto& new_span = after.media[i];
        require(
            std::string_view(before_bytes).substr(old_span.start, old_span.end - old_span.start) ==
            std::string_view(after_bytes).substr(new_span.start, new_span.end - new_span.start));
    }
    require(before.tables.size() == after.tables.size());
    for (std::size_t t = 0; t < before.tables.size(); ++t) {
        require(before.tables[t].kind == after.tables[t].kind &&
                before.tables[t].count == after.tables[t].count);
        if (before.tables[t].kind != Mp4OffsetKind::Chunk) continue;
        for (std::uint32_t i = 0; i < before.tables[t].count; ++i) {
            const auto old_place = place(before, before.tables[t].value(i));
            require(old_place && old_place == place(after, after.tables[t].value(i)));
        }
    }
}

// The adapter's one answer for the host's stream, with or without a request.
std::string answer_of(kelu::test::MemoryStream& host, const std::uint8_t* request,
                      std::size_t length) {
    std::string answer;
    kelu::media::run_media_adapter(
        kelu::test::memory_stream_callback, &host, request, length,
        [](const char* text, std::uint64_t size, std::uint64_t, std::uint64_t, void* user) {
            static_cast<std::string*>(user)->assign(text, static_cast<std::size_t>(size));
        },
        &answer);
    return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t shape = data[0];
    const std::size_t request_length = std::min<std::size_t>(data[1] | data[2] << 8, size - 3);
    const std::string original(reinterpret_cast<const char*>(data + 3 + request_length),
                               size - 3 - request_length);
    kelu::test::MemoryStream host{.data = original};
    if (shape & 1) host.short_reads = 7;
    if (shape & 2) host.fail_call = 1 + (shape >> 2);
    const std::string answer = answer_of(host, data + 3, request_length);
    const bool written = host.count(kelu::media_io::CallerStreamOp::Write) > 0 ||
                         host.count(kelu::media_io::CallerStreamOp::SetLength) > 0;
    // Only MP4 answers are checked here; the adapter target covers the rest.
    if (!answer.starts_with(R"({"ok":true,"format":"Mp4")")) return 0;

    kelu::test::MemoryStream again{.data = host.data};
    require(answer_of(again, nullptr, 0) == answer);
    if (!written) {
        require(host.data == original);
    } else {
        require_media_kept(original, host.data);
    }
    return 0;
}

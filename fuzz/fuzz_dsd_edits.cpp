// DSF and DSDIFF edits on arbitrary files and requests, straight to the two
// container adapters. Beyond what the media adapter's target checks, an edit
// that answers "ok" must leave the audio data byte for byte as it was (the
// sample data of a DSF file, the payload of the DSDIFF sound chunk, wherever
// it now lies), and inspecting the written stream must give the same answer.
//
//   bytes 0-1: the request's length (little-endian), at most what follows;
//   then the request (JSON text), then the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "dff_adapter.hpp"
#include "dff_layout.hpp"
#include "dsf_adapter.hpp"
#include "dsf_layout.hpp"
#include "kelu/json.hpp"
#include "kelu/test_support/memory_stream.hpp"

namespace {

using namespace kelu;
using namespace kelu::containers;

void require(bool condition, std::source_location where = std::source_location::current()) {
    if (condition) return;
    std::fprintf(stderr, "check failed at line %u\n", static_cast<unsigned>(where.line()));
    __builtin_trap();
}

using Adapter = Result<JsonValue> (*)(const media_io::CallerStream&, const media_io::MediaEdits&);

// The audio bytes of a file as the container's parser finds them.
std::optional<std::string> audio_of(const std::string& file, bool dsf) {
    test::MemoryStream host;
    host.data = file;
    if (dsf) {
        const auto layout = parse_dsf(host.stream(false));
        if (!layout) return std::nullopt;
        return file.substr(dsf_header_size, layout->tag_offset - dsf_header_size);
    }
    const auto layout = parse_dff(host.stream(false));
    if (!layout) return std::nullopt;
    for (const DffChunk& chunk : layout->chunks) {
        if (chunk.id == "DSD " || chunk.id == "DST ")
            return file.substr(dff_payload_offset(chunk), chunk.size);
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t request_length = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
    const auto request = read_json(input.substr(2, request_length));
    if (!request) return 0;
    const std::string file(input.substr(2 + request_length));
    const bool dsf = file.starts_with("DSD ");
    if (!dsf && !(file.starts_with("FRM8") && file.size() >= 16 && file.substr(12, 4) == "DSD "))
        return 0;
    const Adapter adapter = dsf ? run_dsf_adapter : run_dff_adapter;

    test::MemoryStream host;
    host.data = file;
    const Result<JsonValue> answer = adapter(host.stream(true), *request);
    if (!answer) return 0;
    require(json_member(*answer, "ok") == true);

    const std::optional<std::string> before = audio_of(file, dsf);
    const std::optional<std::string> after = audio_of(host.data, dsf);
    require(before && after && *before == *after);

    test::MemoryStream written;
    written.data = host.data;
    const Result<JsonValue> inspected = adapter(written.stream(false), std::nullopt);
    require(inspected && json_equal(*inspected, *answer));
    return 0;
}

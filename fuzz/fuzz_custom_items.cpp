// The media adapter's custom-items inspection against its whole report, on
// arbitrary streams: byte 0 picks the host (bit 0: reads of at most 7 bytes;
// bit 1: also a host that fails its 1 + (byte 0 >> 2)-th call), the rest is
// the stream. On the honest host the custom-items answer must be the whole
// report's "ok", "error", "customNameStyle" and "custom", in its order, and
// the indexer's reading of both answers must give the same provider result.
// On the failing host it must be the stream failure with no call made after
// the failing one, or its answer on the honest host (it made no call that
// failed).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kelu/indexer/tag_provider.hpp"
#include "kelu/json.hpp"
#include "kelu/media/adapter.hpp"
#include "kelu/test_support/memory_stream.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void keep(const char* text, std::uint64_t length, std::uint64_t, std::uint64_t, void* answer) {
    static_cast<std::string*>(answer)->assign(text, static_cast<std::size_t>(length));
}

kelu::JsonValue kept_members(const kelu::JsonValue& whole) {
    kelu::JsonValue kept = kelu::JsonValue::object();
    for (const auto& [name, value] : whole.items()) {
        if (name == "ok" || name == "error" || name == "customNameStyle" || name == "custom")
            kept[name] = value;
    }
    return kept;
}

kelu::indexer::TagProviderResult provider_of(const std::string& answer) {
    kelu::indexer::AdapterReportSlot slot;
    kelu::indexer::capture_adapter_report(answer.data(), answer.size(), 0, 0, &slot);
    return kelu::indexer::provider_from_media_report(slot);
}

std::string custom_items_answer(kelu::test::MemoryStream& host) {
    std::string answer;
    kelu::media::run_media_adapter_for_custom_items(kelu::test::memory_stream_callback, &host, keep,
                                                    &answer);
    return answer;
}

constexpr std::string_view stream_failure =
    R"({"ok":false,"error":"Caller stream operation failed or was cancelled"})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    kelu::test::MemoryStream host;
    host.data.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) host.short_reads = 7;
    kelu::test::MemoryStream again = host;
    kelu::test::MemoryStream failing = host;

    std::string whole;
    kelu::media::run_media_adapter(kelu::test::memory_stream_callback, &host, nullptr, 0, keep,
                                   &whole);
    const std::string custom_items = custom_items_answer(again);
    const auto whole_report = kelu::read_json(whole);
    const auto custom_report = kelu::read_json(custom_items);
    require(whole_report && custom_report);
    require(kelu::write_compact_json(*custom_report) ==
            kelu::write_compact_json(kept_members(*whole_report)));
    require(provider_of(custom_items) == provider_of(whole));

    if (data[0] & 2) {
        failing.fail_call = 1 + (data[0] >> 2);
        kelu::test::MemoryStream failing_whole = failing;
        const std::string answer = custom_items_answer(failing);
        std::string whole_answer;
        kelu::media::run_media_adapter(kelu::test::memory_stream_callback, &failing_whole, nullptr,
                                       0, keep, &whole_answer);
        const auto whole_failing = kelu::read_json(whole_answer);
        require(whole_failing.has_value());
        require((answer == stream_failure && failing.calls.size() == failing.fail_call) ||
                answer == custom_items);
    }
    return 0;
}

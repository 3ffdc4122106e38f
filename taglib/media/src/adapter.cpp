#include "kelu/media/adapter.hpp"

#include <new>
#include <string>

#include "kelu/json.hpp"
#include "kelu/text.hpp"
#include "media_dispatch.hpp"
#include "report_scope.hpp"

namespace kelu::media {
namespace {

constexpr std::string_view adapter_failed_text = "Marlix media adapter failed";

// The answer is UTF-8 whatever a message quotes: the JSON reader's messages,
// for one, quote the bytes they stopped at, which may end inside a character.
JsonValue failure_report(const std::string& message) {
    JsonValue report = JsonValue::object();
    report["ok"] = false;
    report["error"] = lossy_utf8(message);
    return report;
}

std::string guard_answer() {
    return write_compact_json(failure_report(std::string(adapter_failed_text)));
}

// The core's answer, with any failure that escapes it caught here; running
// out of memory is not caught, and ends the process. An array size that
// overflows is a fault of the input, not a lack of memory.
std::string answer_text(media_io::CallerStreamCallback stream, void* stream_context,
                        const std::uint8_t* edit_bytes, std::uint64_t edit_length,
                        ReportScope scope) {
    try {
        auto report = inspect_or_edit_media(edit_bytes, edit_length, stream, stream_context, scope);
        if (!report) return write_compact_json(failure_report(report.error().message));
        if (scope == ReportScope::CustomItems) *report = custom_items_members(std::move(*report));
        return write_compact_json(*report);
    } catch (const std::bad_array_new_length&) {
        return guard_answer();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return guard_answer();
    }
}

}  // namespace

void run_media_adapter(media_io::CallerStreamCallback stream, void* stream_context,
                       const std::uint8_t* edit_bytes, std::uint64_t edit_length,
                       media_io::MediaResultCallback result, void* user_data) noexcept {
    if (stream == nullptr || result == nullptr) return;
    const std::string text =
        answer_text(stream, stream_context, edit_bytes, edit_length, ReportScope::Whole);
    result(text.data(), text.size(), 0, 0, user_data);
}

void run_media_adapter_for_custom_items(media_io::CallerStreamCallback stream, void* stream_context,
                                        media_io::MediaResultCallback result,
                                        void* user_data) noexcept {
    if (stream == nullptr || result == nullptr) return;
    const std::string text =
        answer_text(stream, stream_context, nullptr, 0, ReportScope::CustomItems);
    result(text.data(), text.size(), 0, 0, user_data);
}

}  // namespace kelu::media

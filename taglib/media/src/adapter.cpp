#include "kelu/media/adapter.hpp"

#include <string>
#include <string_view>

#include "kelu/json.hpp"
#include "kelu/text.hpp"
#include "media_dispatch.hpp"
#include "report_scope.hpp"

namespace kelu::media {
namespace {

// The failure report of the guard, written out beforehand: answering it takes
// no memory, so a request that ran out of memory is still answered.
constexpr std::string_view guard_answer = R"({"ok":false,"error":"Marlix media adapter failed"})";

// The answer is UTF-8 whatever a message quotes: the JSON reader's messages,
// for one, quote the bytes they stopped at, which may end inside a character.
JsonValue failure_report(const std::string& message) {
    JsonValue report = JsonValue::object();
    report["ok"] = false;
    report["error"] = lossy_utf8(message);
    return report;
}

// Answers the request exactly once. Any failure that escapes the core is
// caught here, running out of memory (while reading, editing or writing the
// answer) among them: what the request held is released on the way, and the
// guard's answer is given.
void answer(media_io::CallerStreamCallback stream, void* stream_context,
            const std::uint8_t* edit_bytes, std::uint64_t edit_length, ReportScope scope,
            media_io::MediaResultCallback result, void* user_data) noexcept {
    std::string text;
    try {
        auto report = inspect_or_edit_media(edit_bytes, edit_length, stream, stream_context, scope);
        if (!report) {
            text = write_compact_json(failure_report(report.error().message));
        } else {
            if (scope == ReportScope::CustomItems)
                *report = custom_items_members(std::move(*report));
            text = write_compact_json(*report);
        }
    } catch (...) {
        result(guard_answer.data(), guard_answer.size(), 0, 0, user_data);
        return;
    }
    result(text.data(), text.size(), 0, 0, user_data);
}

}  // namespace

void run_media_adapter(media_io::CallerStreamCallback stream, void* stream_context,
                       const std::uint8_t* edit_bytes, std::uint64_t edit_length,
                       media_io::MediaResultCallback result, void* user_data) noexcept {
    if (stream == nullptr || result == nullptr) return;
    answer(stream, stream_context, edit_bytes, edit_length, ReportScope::Whole, result, user_data);
}

void run_media_adapter_for_custom_items(media_io::CallerStreamCallback stream, void* stream_context,
                                        media_io::MediaResultCallback result,
                                        void* user_data) noexcept {
    if (stream == nullptr || result == nullptr) return;
    answer(stream, stream_context, nullptr, 0, ReportScope::CustomItems, result, user_data);
}

}  // namespace kelu::media

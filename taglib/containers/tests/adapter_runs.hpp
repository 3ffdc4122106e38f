// A format adapter run over an in-memory host, as the dispatch runs it: the
// stream is writable exactly when there are edits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kelu/json.hpp"
#include "kelu/media_io/caller_stream.hpp"
#include "kelu/media_io/media_edits.hpp"
#include "kelu/result.hpp"
#include "kelu/test_support/memory_stream.hpp"

namespace kelu::test {

using FormatAdapter = Result<JsonValue> (*)(const media_io::CallerStream&,
                                            const media_io::MediaEdits&);

struct AdapterRun {
    Result<JsonValue> answer;
    MemoryStream host;  // the stream afterwards, with every call it saw

    // "ok", or the error text.
    std::string outcome() const { return answer ? "ok" : answer.error().message; }
    std::size_t writes() const { return host.count(media_io::CallerStreamOp::Write); }
    const JsonValue& member(std::string_view name) const { return json_member(*answer, name); }
};

// `edits` is JSON text; none inspects. `fail_call` makes that call fail.
AdapterRun run_adapter(FormatAdapter adapter, std::string bytes,
                       std::optional<std::string_view> edits = {}, std::uint64_t fail_call = 0);

// Runs the edit once, then once more failing each of the calls it made in
// turn; the first failing call whose run answered "ok" (0: none did).
std::uint64_t first_call_whose_failure_succeeds(FormatAdapter adapter, const std::string& bytes,
                                                std::string_view edits);

}  // namespace kelu::test

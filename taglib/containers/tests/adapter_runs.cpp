/*
 * Runs a format adapter over bytes held in memory and keeps its answer beside the host that
 * recorded the calls; the failure sweep repeats such runs, each on a fresh copy of the bytes.
 */
#include "adapter_runs.hpp"

#include <cstdlib>

namespace kelu::test {

AdapterRun run_adapter(FormatAdapter adapter, std::string bytes,
                       std::optional<std::string_view> edits, std::uint64_t fail_call) {
    AdapterRun run{fail("not run"), {}};
    run.host.data = std::move(bytes);
    run.host.fail_call = fail_call;
    media_io::MediaEdits decoded;
    if (edits) {
        auto value = read_json(*edits);
        if (!value) std::abort();  // the tests' own requests are JSON
        decoded = std::move(*value);
    }
    run.answer = adapter(run.host.stream(edits.has_value()), decoded);
    return run;
}

std::uint64_t first_call_whose_failure_succeeds(FormatAdapter adapter, const std::string& bytes,
                                                std::string_view edits) {
    const std::size_t calls = run_adapter(adapter, bytes, edits).host.calls.size();
    // Calls are numbered from 1, because a fail_call of 0 stands for a run without a failure.
    for (std::uint64_t call = 1; call <= calls; ++call) {
        if (run_adapter(adapter, bytes, edits, call).answer) return call;
    }
    return 0;
}

}  // namespace kelu::test

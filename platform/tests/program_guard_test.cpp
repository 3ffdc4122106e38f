/*
 * Runs small callables under run_guarded and checks the status it returns and the text it hands to
 * the report callback. The guard helper gathers both in one struct, where an empty optional means
 * that nothing was reported. The last test calls run_guarded directly, because its callback has to
 * throw.
 */
#include "kelu/platform/program_guard.hpp"

#include <new>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

namespace kelu {
namespace {

struct Guarded {
    int status = -1;
    std::optional<std::string> report;
};

template <class Main>
Guarded guard(Main program_main) {
    Guarded result;
    // The message comes as a view, so its text is copied into the string while the callback runs.
    result.status =
        run_guarded(program_main, [&](std::string_view message) { result.report = message; });
    return result;
}

TEST(ProgramGuard, AProgramThatReturnsKeepsItsStatusAndReportsNothing) {
    const Guarded r = guard([] { return 2; });
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.report, std::nullopt);
}

TEST(ProgramGuard, AnEscapingExceptionIsReportedAndEndsWithStatus1) {
    const struct {
        void (*raise)();
        std::string report;
    } cases[] = {
        {[] { throw std::bad_alloc(); }, "out of memory"},
        {[] { throw std::runtime_error("stopped at 'x'"); }, "stopped at 'x'"},
        // The report is text even when the exception's is not.
        {[] { throw std::runtime_error("last read: '\xC2'"); }, "last read: '\xEF\xBF\xBD'"},
        {[] { throw 7; }, "unexpected failure"},
    };
    for (const auto& c : cases) {
        const Guarded r = guard([&] {
            // The return 0 is reached only if raise() comes back, so a status of 1 has to come
            // from the guard.
            c.raise();
            return 0;
        });
        EXPECT_EQ(r.status, 1) << c.report;
        EXPECT_EQ(r.report, c.report);
    }
}

TEST(ProgramGuard, AReportThatFailsStillEndsWithStatus1) {
    const int status = run_guarded([]() -> int { throw std::bad_alloc(); },
                                   [](std::string_view) { throw std::runtime_error("no"); });
    EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace kelu

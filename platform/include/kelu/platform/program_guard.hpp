// The guard at the top of each program: whatever escapes the program's own
// code (running out of memory, say) still ends the run with the program's
// usual error report and exit status 1, never with an abort.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace kelu {

// The text a caught exception is reported with: "out of memory" for a failed
// allocation, an exception's own text (made valid UTF-8) for any other, else
// "unexpected failure". Only to be called while an exception is being handled.
std::string escaped_exception_message();

// Runs program_main and returns its exit status. An exception that escapes it
// is handed to report_error as escaped_exception_message() and gives status 1;
// a failure of the report itself changes neither.
template <class Main, class Report>
int run_guarded(Main&& program_main, Report&& report_error) noexcept {
    try {
        return std::forward<Main>(program_main)();
    } catch (...) {
        try {
            const std::string message = escaped_exception_message();
            std::forward<Report>(report_error)(std::string_view(message));
        } catch (...) {
            // Nothing more can be said; the status still tells of the failure.
        }
        return 1;
    }
}

}  // namespace kelu

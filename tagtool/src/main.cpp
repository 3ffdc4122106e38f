#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/automation.hpp"
#include "kelu/platform/process.hpp"
#include "kelu/platform/program_guard.hpp"
#include "kelu/tagtool/cli.hpp"

int main(int argc, char** argv) {
    // A reader that goes away early makes the write fail, which is reported.
    kelu::ignore_broken_pipe();
    const std::string_view first_argument = argc > 1 ? argv[1] : "";
    // Reports are rendered whole before any of them is written, so a failure
    // that escapes leaves standard output empty.
    return kelu::run_guarded(
        [&] {
            const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
            return kelu::tagtool::tag_tool_main(args, std::cout, std::cerr);
        },
        [&](std::string_view message) {
            if (kelu::is_automation_command(first_argument)) {
                kelu::write_automation_error(std::cerr, message);
                return;
            }
            std::cerr << kelu::tagtool::error_prefix << message << '\n' << std::flush;
        });
}

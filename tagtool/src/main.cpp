#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "kelu/platform/process.hpp"
#include "kelu/tagtool/cli.hpp"

namespace {

// Written with the C stream alone, so that reporting cannot itself need memory.
void report_failure(const char* message, const char* detail = "") {
    std::fputs("Kelu Marlix: ", stderr);
    std::fputs(message, stderr);
    std::fputs(detail, stderr);
    std::fputs("\n", stderr);
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away early makes the write fail, which is reported.
    kelu::ignore_broken_pipe();
    // Reports are rendered whole before any of them is written, so a failure
    // that escapes leaves standard output empty.
    try {
        const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        return kelu::tagtool::tag_tool_main(args, std::cout, std::cerr);
    } catch (const std::bad_alloc&) {
        report_failure("Out of memory");
    } catch (const std::exception& e) {
        report_failure("Unexpected failure: ", e.what());
    } catch (...) {
        report_failure("Unexpected failure");
    }
    return 1;
}

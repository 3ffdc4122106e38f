#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/indexer/cli.hpp"
#include "kelu/platform/process.hpp"
#include "kelu/platform/program_guard.hpp"

int main(int argc, char** argv) {
    // A closed standard output is then a failed write, reported like any other,
    // instead of a signal that ends the process without a word.
    kelu::ignore_broken_pipe();
    // A build makes and drops large tables on many threads.
    kelu::give_back_large_blocks();
    const std::string_view first_argument = argc > 1 ? argv[1] : "";
    return kelu::run_guarded(
        [&] {
            const std::vector<std::string> words(argv, argv + argc);
            return kelu::indexer::indexer_main(words, std::cout, std::cerr);
        },
        [&](std::string_view message) {
            kelu::indexer::report_escaped_failure(first_argument, message, std::cerr);
        });
}

#include <iostream>
#include <string>
#include <vector>

#include "kelu/indexer/cli.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv, argv + argc);
    return kelu::indexer::indexer_main(words, std::cout, std::cerr);
}

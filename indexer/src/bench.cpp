#include "kelu/indexer/bench.hpp"

namespace kelu::indexer {

Status run_bench(const std::string& /*media_root*/, std::ostream& /*out*/) {
    return fail("the bench command is not available in this version");
}

}  // namespace kelu::indexer

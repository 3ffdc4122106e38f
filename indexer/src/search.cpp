#include "kelu/indexer/search.hpp"

namespace kelu::indexer {

Status run_search(const std::string& /*index*/, const std::string& /*query*/,
                  std::uint32_t /*distance*/, std::ostream& /*out*/) {
    return fail("the search command is not available in this version");
}

}  // namespace kelu::indexer

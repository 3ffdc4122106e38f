#include "kelu/indexer/watch.hpp"

namespace kelu::indexer {

Status watch_loop(const std::vector<std::string>& /*media_roots*/,
                  const std::string& /*index_root*/, std::uint64_t /*interval_seconds*/,
                  std::ostream& /*out*/, std::ostream& /*err*/) {
    return fail("the watch command is not available in this version");
}

}  // namespace kelu::indexer

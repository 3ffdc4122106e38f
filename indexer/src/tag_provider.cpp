#include "kelu/indexer/tag_provider.hpp"

namespace kelu::indexer {

// Tag reading arrives with the ID3 model; until then no file has a tag code.
TagProviderResult read_tag_provider(const std::string& /*path*/) { return {}; }

}  // namespace kelu::indexer

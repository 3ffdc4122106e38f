// Provider codes read from a media file's own tags.
#pragma once

#include <string>

namespace kelu::indexer {

struct TagProviderResult {
    enum class Kind { NotFound, FoundUnusable, Found };
    Kind kind = Kind::NotFound;
    std::string code;  // set when kind is Found
};

// Looks for a KARAOKE_PROVIDER item in the file's tags; never fails.
TagProviderResult read_tag_provider(const std::string& path);

}  // namespace kelu::indexer

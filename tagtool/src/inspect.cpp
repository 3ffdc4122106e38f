/*
 * Hands back a parsed tag's fields unchanged as its JSON report.
 */
#include "kelu/tagtool/inspect.hpp"

namespace kelu::tagtool {

JsonValue inspect_report(const id3::Id3v2Tag& tag) {
    return tag.fields;
}

}  // namespace kelu::tagtool

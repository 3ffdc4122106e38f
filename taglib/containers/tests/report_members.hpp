// Member order checks of the reports that stand on the ID3 model's view: the
// names of a report's members in order, and the view's own members up to
// "ok", which every such report begins with.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "kelu/json_value.hpp"

namespace kelu::test {

inline std::vector<std::string> member_names(const JsonValue& report) {
    std::vector<std::string> names;
    for (const auto& [name, value] : report.items()) names.push_back(name);
    return names;
}

// The view's members up to "ok", then `rest`.
inline std::vector<std::string> view_members_then(std::initializer_list<std::string> rest) {
    std::vector<std::string> names = {"chaptersVersion",
                                      "chapters",
                                      "chaptersWritable",
                                      "chaptersLimited",
                                      "chapterRecordCount",
                                      "chapterWarning",
                                      "lyricsVersion",
                                      "lyrics",
                                      "lyricsWritable",
                                      "lyricsLimited",
                                      "lyricsRecordCount",
                                      "customNameStyle",
                                      "reservedCustomNames",
                                      "multiWritableFields",
                                      "customWritable",
                                      "customMultiple",
                                      "ok"};
    names.insert(names.end(), rest);
    return names;
}

}  // namespace kelu::test

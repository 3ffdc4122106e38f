/*
 * Cuts a path into name, extension and stem, each a view into the caller's string and valid only
 * while that lives, and matches extensions against fixed media kinds.
 */
#include "kelu/indexer/track.hpp"

#include <algorithm>
#include <array>

#include "kelu/text.hpp"

namespace kelu::indexer {

std::string_view last_component(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string_view> file_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // A name like ".mp3" has no extension, while "a." has an empty one.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

std::string_view file_stem(std::string_view name) {
    const auto extension = file_extension(name);
    // The 1 drops the dot as well: "a.b.mp3" gives "a.b".
    return extension ? name.substr(0, name.size() - extension->size() - 1) : name;
}

bool is_media_extension(std::string_view extension) {
    static constexpr std::array<std::string_view, 10> kept = {"mp3", "mp4", "m4a", "wav",  "ogg",
                                                              "mov", "avi", "mkv", "flac", "webm"};
    // Each kind kept has 3 or 4 characters, so other lengths need no comparing.
    if (extension.size() < 3 || extension.size() > 4) return false;
    return std::ranges::any_of(
        kept, [&](std::string_view kind) { return equal_ignoring_ascii_case(extension, kind); });
}

}  // namespace kelu::indexer

// One indexed media file, and the rules that take a file name apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelu::indexer {

// In spite of their names, media_rel and cdg_rel hold full paths: the
// canonical root joined with the path below it, as text (invalid UTF-8 shown as
// U+FFFD). cdg_rel is empty when the file has no CD+G partner.
struct Track {
    std::string media_rel;
    std::string cdg_rel;
    std::string artist;
    std::string title;
    std::string provider;  // 1 to 3 upper-case ASCII letters or digits, or empty
    std::uint32_t ordinal = 0;

    bool operator==(const Track&) const = default;
};

// The last component of a slash-separated path.
std::string_view last_component(std::string_view path);

// The text after the last "." of a file name; none when the name has no dot or
// its only dot is its first character. It may be empty ("song.").
std::optional<std::string_view> file_extension(std::string_view name);

// The name without its extension (and without the dot before it).
std::string_view file_stem(std::string_view name);

// mp3, mp4, m4a, wav, ogg, mov, avi, mkv, flac or webm, ASCII case ignored.
bool is_media_extension(std::string_view extension);

}  // namespace kelu::indexer

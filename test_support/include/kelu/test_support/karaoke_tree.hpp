// A karaoke library on disk, as the benchmarks of the indexer walk it: empty
// media files named the many ways collections name them, in folders of the
// kinds collections keep, most disc folders' MP3 files beside an empty CD+G
// partner, and a little else. The same seed always writes the same tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelu::test_support {

struct KaraokeTreeCounts {
    std::size_t media_files = 0;
    std::size_t partners = 0;  // CD+G files
    std::size_t other_files = 0;
    std::size_t directories = 0;
};

// Writes `media_files` media files below root, an existing empty directory.
//   Folders: "<label> Discs/<CODE><disc>/" (most of the files), artists'
//   folders "Artists/<initial>/<artist>/", "Incoming/<year>-<month>/",
//   "Videos/<quality>/Batch <n>/" and folders of songs in other languages,
//   whose names are not ASCII; a folder holds up to a few hundred files.
//   Names: "Artist - Title [SF]", "[SF] Artist - Title", "Artist - Title",
//   "SF1234-05 - Artist - Title", "Title [SF]", "Artist ft. Other - Title
//   (Karaoke Version) [SF]", "Artist - Title - Live [SF]", codes in lower case,
//   in parentheses, with disc numbers, or in no catalog; about one name in six
//   has letters beyond ASCII (accents, kana and kanji, Cyrillic, Greek, Hangul).
//   Extensions: mostly .mp3, also .MP3, .mp4, .m4a, .wav, .ogg, .mov, .avi,
//   .mkv, .flac and .webm; partners are .cdg, some .CDG.
//   Other files: covers, notes, archives and CD+G files with no media file.
// Returns what it wrote; media_files is 0 when it failed.
KaraokeTreeCounts write_karaoke_tree(const std::string& root, std::size_t media_files,
                                     std::uint64_t seed = 20261216);

}  // namespace kelu::test_support

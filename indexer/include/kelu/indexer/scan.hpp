// The walk of media roots within fixed safety limits, and the track records
// made of the media files found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/indexer/key_map.hpp"
#include "kelu/indexer/track.hpp"
#include "kelu/result.hpp"

namespace kelu::indexer {

// The safety limits of one root's walk. Each count starts again at zero for the
// next root, except tracks, which counts the merged tracks of all roots. Only
// tests use other values than these.
struct ScanLimits {
    std::size_t depth = 64;                         // levels below the root
    std::size_t directories = 100000;               // directories listed, the root included
    std::size_t entries = 1000000;                  // listed entries of every type
    std::size_t songs = 500000;                     // kept media files
    std::uint64_t tracks = std::uint64_t{1} << 32;  // every ordinal fits 32 bits
    // The threads that read the files' tags, as many that derive their keys,
    // and those that order the tracks and make them (half as many, at most
    // four, list the directories ahead of the walk); 0 is one per processor
    // thread to order and make the tracks and half as many for each of the
    // others. The result is the same for any number.
    std::size_t tag_workers = 0;
};

inline constexpr std::string_view track_limit_message =
    "Media folders exceeded the index limit of 4294967296 tracks";

// Walks each canonical root breadth-first, each directory opened relative to
// its parent so that no path length limits the walk, makes a Track of every
// media file (its tags read on limits.tag_workers threads) and merges them: one
// track per real file, the first occurrence kept, ordered by media_rel text and
// then by the real path bytes (two names that decode to the same text stay two
// tracks). Ordinals are assigned 0, 1, 2... in that order.
//
// Given a key map (empty), the tracks' keys are also derived into it while the
// files are read, on threads the walk leaves idle, so that the map holds what
// derive_keys of the tracks would give once it is sorted.
Result<std::vector<Track>> scan_media_roots(const std::vector<std::string>& canonical_roots,
                                            const ScanLimits& limits = {}, KeyMap* keys = nullptr);

// The media files of the roots, walked, read and put in index order: what the
// tracks are made of.
class MediaScan {
public:
    MediaScan(MediaScan&&) noexcept;
    MediaScan& operator=(MediaScan&&) noexcept;
    ~MediaScan();
    // The tracks, numbered 0, 1, 2... in index order; the scan's memory goes.
    // Called once.
    std::vector<Track> make_tracks() &&;

    struct State;

private:
    explicit MediaScan(std::unique_ptr<State> state);
    friend Result<MediaScan> scan_media(const std::vector<std::string>& canonical_roots,
                                        const ScanLimits& limits, KeyMap* keys);
    std::unique_ptr<State> state_;
};

// What scan_media_roots does but for making the tracks, the keys derived
// already: a key map can be built while the tracks are made.
Result<MediaScan> scan_media(const std::vector<std::string>& canonical_roots,
                             const ScanLimits& limits = {}, KeyMap* keys = nullptr);

// The path below the root as text: the root's components removed from the
// front (an error when the path does not lie under the root), invalid UTF-8
// shown as U+FFFD. A backslash is an ordinary name byte and stays.
Result<std::string> relative_media_path(std::string_view root, std::string_view path);

}  // namespace kelu::indexer

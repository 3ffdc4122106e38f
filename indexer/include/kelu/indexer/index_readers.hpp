// Reading an index directory back: the track list of tracks.tsv, the postings
// of postings.tsv and the key map of keys.fst.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/indexer/fst.hpp"
#include "kelu/indexer/track.hpp"
#include "kelu/platform/read_only_file.hpp"
#include "kelu/result.hpp"

namespace kelu::indexer {

// An optional "+" and one or more ASCII digits whose value fits 32 bits.
std::optional<std::uint32_t> parse_index_number(std::string_view text);

// One line of tracks.tsv after the header, without its line end. Lines of other
// than 5 or 6 TAB-separated fields give nothing; a bad ordinal is an error. With
// 5 fields the provider comes from the bracketed code of the media file's stem.
Result<std::optional<Track>> parse_track_line(std::string_view line);

// The ordinals of the postings.tsv line of key id `key_id`, which must be as a
// build writes it: the key id in decimal (no sign, no leading zero), then at
// least one ordinal, each after a TAB. Any other key id, a line without an
// ordinal and a bad ordinal are errors.
Result<std::vector<std::uint32_t>> parse_postings_line(std::string_view line, std::uint64_t key_id);

// The ordinal lists of every key id, stored one after another.
class Postings {
public:
    std::size_t size() const { return offsets_.size() - 1; }
    std::span<const std::uint32_t> operator[](std::size_t key_id) const {
        return std::span<const std::uint32_t>(ordinals_).subspan(
            offsets_[key_id], offsets_[key_id + 1] - offsets_[key_id]);
    }
    Status append(std::span<const std::uint32_t> ordinals);
    void reserve(std::size_t lists, std::size_t ordinals);
    // The largest ordinal of any list, 0 when there is none.
    std::uint32_t largest_ordinal() const { return most_; }

private:
    friend Result<Postings> load_postings(const std::string& path, std::uint64_t longest_line);
    // Ends the list of the next key id with the ordinals appended since the last.
    Status close_list();
    // Where each list starts in ordinals_: 32 bits keep them small, and
    // close_list refuses a table of more ordinals than that counts.
    std::vector<std::uint32_t> offsets_ = {0};
    std::vector<std::uint32_t> ordinals_;
    std::uint32_t most_ = 0;
};

// How a table is read: in up to `parts` stretches of about equal size, none
// under least_part_bytes, on threads of their own, with the answers of one
// pass in file order (the same rows, lists and first error). Once `abandoned`
// is set, when given, the reading stops with an error at its next piece, for
// a caller that no longer needs the file.
struct TableReading {
    std::size_t parts = 1;
    std::uint64_t least_part_bytes = std::uint64_t{8} << 20;
    const std::atomic<bool>* abandoned = nullptr;
};

// The ordinal lists of postings.tsv left in the file, for a search that needs
// a few of them: one pass checks every line as load_postings does, with the
// same errors, and keeps the largest ordinal and where every 64th line of each
// stretch read starts; a list is read back when it is asked for. The file
// stays open, so the lists are those of the file that was checked.
class PostingsFile {
public:
    std::size_t size() const { return lists_; }
    // The largest ordinal of any list, 0 when there is none.
    std::uint32_t largest_ordinal() const { return most_; }
    // Appends the ordinals of key id `key_id` (below size()) to out.
    Status append_list(std::size_t key_id, std::vector<std::uint32_t>& out) const;
    // Fails when a list names a track at or beyond `tracks`, the number of
    // tracks the index holds, naming the file and the first such line:
    //   read "/i/postings.tsv": line 2: names track 9, where tracks.tsv holds 2 tracks
    Status check_tracks_named(std::size_t tracks) const;

    static constexpr std::size_t lines_per_mark = 64;
    // The lines of one stretch read, from first_list on, where every 64th of
    // them starts in the file, and the largest ordinal they hold.
    struct Stretch {
        std::uint64_t first_list = 0;
        std::vector<std::uint64_t> marks;
        std::uint32_t most = 0;
    };

private:
    friend Result<PostingsFile> load_postings_file(const std::string& path,
                                                   std::uint64_t longest_line,
                                                   const TableReading& reading);
    std::shared_ptr<const ReadOnlyFile> file_;
    std::uint64_t longest_line_ = 0;
    std::vector<Stretch> stretches_;  // of at least one line each, in file order
    std::size_t lists_ = 0;
    std::uint32_t most_ = 0;
};

// The rows of tracks.tsv that the track list keeps, in file order, found in
// one pass: each is checked as load_tracks checks it and remembered by where
// it lies, and only a row asked for is taken apart. The file stays open, so
// the rows are those of the file that was checked.
class TrackRows {
public:
    std::size_t size() const { return size_; }
    // The track of kept row `position` (below size()), as load_tracks gives it.
    Result<Track> track(std::size_t position) const;

    struct Row {
        std::uint64_t start = 0;   // offset in the file
        std::uint64_t length = 0;  // without the line end
    };

private:
    friend Result<TrackRows> load_track_rows(ReadOnlyFile file, const TableReading& reading);
    std::shared_ptr<const ReadOnlyFile> file_;
    std::vector<std::vector<Row>> stretches_;  // the rows of each stretch read
    std::size_t size_ = 0;
};

// The index files are read only when they are regular files: each is opened
// without waiting (a FIFO cannot block the reader) and the tables are read
// piece by piece, so memory grows with what the file holds, never with the
// size it claims. A line longer than any a build writes fails the reading
// once that much of it is read, naming the file and the line:
//   read "/i/tracks.tsv": line 3: longer than 1048576 bytes, more than any build writes

// The longest tracks.tsv line taken: several times the longest a build writes.
inline constexpr std::uint64_t longest_tracks_line = std::uint64_t{1} << 20;

// The longest postings.tsv line taken in an index whose manifest counts
// `counted` tracks (none when it gives no count that can be read) and whose
// tracks.tsv is `tracks_bytes` long: the longest a build writes for a key that
// lists every track, for the fewer tracks of those the count and the size
// allow (the size alone without a count), and never less than for a library
// at the song limit (one media root of 500,000 songs). So postings.tsv is
// held to what a build writes, whatever the manifest claims and whatever
// tracks.tsv holds: a tail of zeros there allows long lines only until that
// table's own reader fails, which stops this one.
std::uint64_t longest_postings_line(std::optional<std::uint64_t> counted,
                                    std::uint64_t tracks_bytes);

// The tracks in file order; the first line is skipped whatever it holds.
Result<std::vector<Track>> load_tracks(const std::string& path);
// The same rows as load_tracks keeps, with the same errors, as TrackRows.
Result<TrackRows> load_track_rows(const std::string& path, const TableReading& reading = {});
// The same for a tracks.tsv already open.
Result<TrackRows> load_track_rows(ReadOnlyFile file, const TableReading& reading = {});
// The lists of postings.tsv, no line longer than longest_line: the
// longest_postings_line of the index.
Result<Postings> load_postings(const std::string& path, std::uint64_t longest_line);
Result<PostingsFile> load_postings_file(const std::string& path, std::uint64_t longest_line,
                                        const TableReading& reading = {});
// The whole file mapped (as many bytes as it held when opened, never copied),
// opened under the map's loading check; a version-3 map whose checksum does not
// match its bytes is refused, naming the file.
Result<FstMap> load_key_map(const std::string& path);
// The same in two steps: the map opened under the loading check alone, its
// bytes not yet read, and then the checksum pass over every byte.
Result<FstMap> map_key_map(const std::string& path);
Status check_key_map_checksum(const FstMap& map, const std::string& path);

}  // namespace kelu::indexer

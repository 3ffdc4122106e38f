// Provider codes read from a media file's own tags: the KARAOKE_PROVIDER item,
// as a TXXX frame of a leading ID3v2 tag or as a custom item in the media
// adapter's report of other files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kelu/id3/frame.hpp"
#include "kelu/json_value.hpp"
#include "kelu/platform/read_only_file.hpp"

namespace kelu::indexer {

struct TagProviderResult {
    enum class Kind { NotFound, FoundUnusable, Found };
    Kind kind = Kind::NotFound;
    std::string code;  // set when kind is Found

    bool operator==(const TagProviderResult&) const = default;
};

// Looks for a KARAOKE_PROVIDER item in the file's tags; never fails. NotFound
// when there is none or the file or its tags cannot be read (the scan keeps the
// file name's code), FoundUnusable when the item yields no code (the track has
// no provider), Found with the code otherwise. Only regular files are read.
TagProviderResult read_tag_provider(const std::string& path);
// The same for a file already open (its path gives the extension). Calls for
// different files share nothing, so they may run at the same time.
TagProviderResult read_tag_provider(ReadOnlyFile file);

// What file_stream_callback reads through: the open file, the stream's
// current position in it, and the bytes read ahead of the adapter's reads,
// so that a file's metadata arrives in a few large reads rather than one
// small read for every header. `ahead` holds the file's bytes from
// `ahead_start` on, `ahead_size` of them; its capacity is the most one read
// ahead takes (a context without one gets its own on its first read).
struct FileStreamContext {
    explicit FileStreamContext(ReadOnlyFile opened, std::vector<char> storage = {})
        : file(std::move(opened)), ahead(std::move(storage)) {}

    ReadOnlyFile file;
    std::int64_t position = 0;
    std::vector<char> ahead;
    std::uint64_t ahead_start = 0;
    std::size_t ahead_size = 0;
};

// The read-only stream over a local file through which the media adapter reads
// (a media_io::CallerStreamCallback): the context points at a FileStreamContext.
// Op 0 reads up to `length_or_whence` bytes at the position and moves it past
// them, 2 seeks (whence 0 from the start, 1 from the end, 2 from the current
// position; a position before the start fails and leaves the position), 3
// gives the file's size at open; writing (1), setting the length (4),
// flushing (5), any other op and every failure give -1.
std::int64_t file_stream_callback(void* context, std::int32_t op, std::int64_t offset,
                                  std::uint8_t* buffer, std::int64_t length_or_whence);

// Where the adapter's answer is kept during one file's inspection.
using AdapterReportSlot = std::optional<JsonValue>;

// The adapter's result callback (a media_io::MediaResultCallback): reads the
// report text as one JSON value and keeps in the slot (an AdapterReportSlot)
// what provider_from_media_report looks at: "ok" (true, or null), the text of
// "customNameStyle" and, of each "custom" item, the text of "key" and the
// first of "values" (null where another value stands, and a null for every
// further value), skipping everything else; or empties the slot when the text
// is not JSON. The two numbers between are always 0 and are ignored.
void capture_adapter_report(const char* text, std::uint64_t length, std::uint64_t, std::uint64_t,
                            void* slot);

// Whether some TXXX frame decodes with the description KARAOKE_PROVIDER
// (case matters).
bool has_provider_frame(std::span<const id3::Id3Frame> frames);

// The code of the tag's one unflagged KARAOKE_PROVIDER frame whose single value
// is a provider code; none when there are two such frames, one is flagged or a
// value is not a code.
std::optional<std::string> provider_code_from_frames(std::span<const id3::Id3Frame> frames);

// What an adapter report says: its "custom" items are searched for the
// provider key as the report's "customNameStyle" spells it. An empty slot, a
// report that is not ok and a malformed one give NotFound.
TagProviderResult provider_from_media_report(const AdapterReportSlot& report);

}  // namespace kelu::indexer

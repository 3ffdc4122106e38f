// postings.tsv and keys.fst: the key map's keys with their key ids, and each
// key id's ordinals, made side by side from one map.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kelu/indexer/key_map.hpp"
#include "kelu/platform/files.hpp"
#include "kelu/platform/growable_bytes.hpp"
#include "kelu/result.hpp"

namespace kelu::indexer {

// One postings.tsv line per key of the shard, numbered from first_id.
std::string postings_lines(const SortedKeyShard& shard, std::uint64_t first_id);

// keys.fst as built, and the number of keys it holds.
struct KeyMapFile {
    std::uint64_t keys = 0;
    GrowableBytes bytes;
};

// Both files from one map. The map's shards are put in order on a pool of
// threads, a bounded number ahead of the key map builder, which takes them in
// order on a thread of its own and numbers their keys; each shard's postings
// lines are then made on the pool and written in order by write_postings. A
// shard's memory goes as soon as both are done with it, so the map is never
// held whole in order. Everything starts when this is made; dropping it stops
// what is still running and waits for it.
class KeyFilesBuild {
public:
    explicit KeyFilesBuild(KeyMap keys);
    KeyFilesBuild(const KeyFilesBuild&) = delete;
    KeyFilesBuild& operator=(const KeyFilesBuild&) = delete;
    ~KeyFilesBuild();

    // Writes every postings line, in key order, into a file already created,
    // and flushes the writer. Called once.
    Status write_postings(BufferedFileWriter& writer);
    // Waits for the key map and hands it out. Called once, after write_postings.
    Result<KeyMapFile> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

struct KeyFilesWritten {
    std::uint64_t keys = 0;
    std::uint64_t index_bytes = 0;  // size of keys.fst
};

// Creates or truncates postings.tsv and keys.fst and writes them from the map.
Result<KeyFilesWritten> write_postings_and_key_map(const std::string& postings_path,
                                                   const std::string& key_map_path, KeyMap keys);

}  // namespace kelu::indexer

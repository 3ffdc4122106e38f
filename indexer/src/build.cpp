#include "kelu/indexer/build.hpp"

#include <array>
#include <optional>
#include <utility>

#include "kelu/indexer/index_files.hpp"
#include "kelu/indexer/index_root.hpp"
#include "kelu/indexer/key_files_build.hpp"
#include "kelu/indexer/keys.hpp"
#include "kelu/platform/clock.hpp"
#include "kelu/platform/directories.hpp"
#include "kelu/platform/files.hpp"
#include "kelu/platform/process.hpp"
#include "kelu/text.hpp"

namespace kelu::indexer {
namespace {

// The files of one build, each written under a temporary name beside its final
// one (created exclusively, so never through a link planted there) and renamed
// over it only once all of them are complete: a build that fails or is stopped
// before that leaves the index that stood there whole. What was not renamed is
// removed when this goes.
class StagedFiles {
public:
    StagedFiles(std::string out, const BuildProbe& probe) : out_(std::move(out)), probe_(probe) {}
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;
    ~StagedFiles() {
        for (const Staged& file : staged_) (void)remove_tree(file.temporary);
    }

    // Writes the file under its temporary name through `write(writer)`, which
    // flushes the writer.
    template <class Write>
    Status write(std::string_view name, Write write) {
        KELU_TRY_ASSIGN(BufferedFileWriter writer, BufferedFileWriter::create_temporary(
                                                       join_path(out_, name), line_buffer_size));
        staged_.push_back({std::string(name), writer.path()});
        KELU_TRY(write(writer));
        report(name, " written");
        return {};
    }

    // Renames every file over its final name, in the order written.
    Status publish() {
        while (!staged_.empty()) {
            const Staged& file = staged_.front();
            KELU_TRY(rename_over(file.temporary, join_path(out_, file.name)));
            const std::string name = file.name;
            staged_.erase(staged_.begin());
            report(name, " renamed");
        }
        return {};
    }

private:
    struct Staged {
        std::string name;
        std::string temporary;
    };
    void report(std::string_view name, std::string_view what) const {
        if (probe_) probe_(std::string(name) + std::string(what));
    }
    std::string out_;
    const BuildProbe& probe_;
    std::vector<Staged> staged_;
};

constexpr std::array<std::string_view, 4> index_file_names = {"tracks.tsv", "postings.tsv",
                                                              "keys.fst", "manifest.json"};

Status write_whole(BufferedFileWriter& writer, std::string_view bytes) {
    KELU_TRY(writer.write(bytes));
    return writer.flush();
}

// What marks an index root that watch keeps: its pointer, or its generations
// alone while watch makes its first. Looked up by name, never listed, so that
// a root whose listing is denied is still known.
std::optional<std::string_view> index_root_mark(const std::string& folder) {
    for (const std::string_view name : {pointer_file_name, generations_dir_name}) {
        if (path_entry_type(join_path(folder, name))) return name;
    }
    return std::nullopt;
}

Error watch_root_refusal(const std::string& out, const std::string& place, std::string_view mark) {
    const std::string searched =
        mark == pointer_file_name ? "the generation current.txt names"
                                  : "the generation its current.txt will name once watch writes it";
    return Error{"--out is " + place + " (it holds " + std::string(mark) +
                 "), whose searches read " + searched +
                 ": use watch, or build into another folder: " + lossy_utf8(out)};
}

// An index root that watch keeps is searched through its current.txt, which
// names a generation: files built beside it would never be read, and files
// built into a generation (the current one, through a link too) would change
// an index that searches are reading, or make it another library's. So out is
// refused when, links resolved, it is such a root or lies in the generations
// folder of one that holds current.txt, made yet or not. Below a folder that
// holds generations alone no search reads anything yet, and a folder named
// generations may be anyone's: the build's own out among them, made by the
// time of the check before the renames.
Status refuse_watch_index_root(const std::string& out) {
    KELU_TRY_ASSIGN(const std::string resolved, resolve_path(out));
    if (const auto mark = index_root_mark(resolved))
        return std::unexpected(watch_root_refusal(out, "a watch index root", *mark));
    const std::string below = "/" + std::string(generations_dir_name);
    for (std::size_t at = resolved.find(below); at != std::string::npos;
         at = resolved.find(below, at + 1)) {
        const std::size_t end = at + below.size();
        if (end != resolved.size() && resolved[end] != '/') continue;
        const std::string root = at == 0 ? std::string("/") : resolved.substr(0, at);
        if (path_entry_type(join_path(root, pointer_file_name))) {
            return std::unexpected(watch_root_refusal(
                out, "in the generations of the watch index root " + lossy_utf8(root),
                pointer_file_name));
        }
    }
    return {};
}

// Whether build_index refuses an out in a watch index root: the generation
// that watch itself builds there is the one place it may write.
enum class WatchRoots { Refused, GenerationOfWatch };

Result<BuildStats> build_into(const std::vector<std::string>& media_roots, const std::string& out,
                              const ScanLimits& limits, const BuildProbe& probe,
                              WatchRoots watch_roots) {
    if (media_roots.empty()) return fail("at least one --media-root is required");
    const bool refused = watch_roots == WatchRoots::Refused;
    if (refused) KELU_TRY(refuse_watch_index_root(out));
    std::vector<std::string> roots;
    for (const std::string& root : media_roots) {
        KELU_TRY_ASSIGN(std::string canonical, canonical_path(root));
        roots.push_back(std::move(canonical));
    }

    const MonotonicInstant scan_start = monotonic_now();
    KeyMap keys;
    KELU_TRY_ASSIGN(MediaScan scan, scan_media(roots, limits, &keys));
    BuildStats stats;
    stats.scan_ms = elapsed_ms(scan_start);

    // The key map is built while the tracks are made.
    const MonotonicInstant build_start = monotonic_now();
    KeyFilesBuild key_files(std::move(keys));
    std::vector<Track> tracks = std::move(scan).make_tracks();
    stats.tracks = tracks.size();
    // The walk's records are gone; their memory goes back to the system.
    release_free_memory();
    KELU_TRY(create_directories(out));
    // A build that was killed while it wrote left its temporary files, which
    // nothing else removes; a build still running keeps its own. One that
    // cannot be removed costs room, never the index, so it fails no build.
    (void)remove_abandoned_temporaries(out, index_file_names);
    StagedFiles staged(out, probe);
    KELU_TRY(staged.write("tracks.tsv", [&](BufferedFileWriter& writer) {
        return write_tracks_tsv(writer, tracks);
    }));
    // Nothing reads the tracks again: their memory goes while the key map is
    // still being built, not once the index is complete.
    std::vector<Track>().swap(tracks);
    release_free_memory();
    KELU_TRY(staged.write("postings.tsv", [&](BufferedFileWriter& writer) {
        return key_files.write_postings(writer);
    }));
    KELU_TRY_ASSIGN(const KeyMapFile map, key_files.finish());
    KELU_TRY(staged.write("keys.fst", [&](BufferedFileWriter& writer) {
        return write_whole(writer, map.bytes.view());
    }));
    stats.keys = map.keys;
    stats.index_bytes = map.bytes.size();
    stats.build_ms = elapsed_ms(build_start);

    KELU_TRY_ASSIGN(const std::uint64_t created_unix, unix_seconds());
    const ManifestValues manifest{roots,         stats.tracks,   stats.keys,  stats.index_bytes,
                                  stats.scan_ms, stats.build_ms, created_unix};
    KELU_TRY(staged.write("manifest.json", [&](BufferedFileWriter& writer) {
        return write_whole(writer, manifest_json(manifest));
    }));
    // A watch may have made out its root while the build ran: then the files
    // go (as staged files do on any failure) and none is renamed.
    if (refused) KELU_TRY(refuse_watch_index_root(out));
    KELU_TRY(staged.publish());
    return stats;
}

}  // namespace

Result<BuildStats> build_index(const std::vector<std::string>& media_roots, const std::string& out,
                               const ScanLimits& limits, const BuildProbe& probe) {
    return build_into(media_roots, out, limits, probe, WatchRoots::Refused);
}

Result<BuildStats> build_watch_generation(const std::vector<std::string>& media_roots,
                                          const std::string& generation, const BuildProbe& probe) {
    return build_into(media_roots, generation, {}, probe, WatchRoots::GenerationOfWatch);
}

}  // namespace kelu::indexer

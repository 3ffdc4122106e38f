#include "kelu/indexer/watch.hpp"

#include <algorithm>
#include <charconv>

#include "kelu/indexer/build.hpp"
#include "kelu/indexer/index_root.hpp"
#include "kelu/platform/directories.hpp"
#include "kelu/platform/directory.hpp"
#include "kelu/platform/files.hpp"
#include "kelu/platform/process.hpp"
#include "kelu/platform/system_error.hpp"

namespace kelu::indexer {
namespace {

std::string ms3(double ms) {
    char buf[64];
    return std::string(buf,
                       std::to_chars(buf, buf + sizeof buf, ms, std::chars_format::fixed, 3).ptr);
}

std::string updated_line(const BuildStats& stats) {
    return "UPDATED\ttracks=" + std::to_string(stats.tracks) +
           "\tkeys=" + std::to_string(stats.keys) +
           "\tindexBytes=" + std::to_string(stats.index_bytes) + "\tscanMs=" + ms3(stats.scan_ms) +
           "\tbuildMs=" + ms3(stats.build_ms) + "\n";
}

std::string published_line(const BuildStats& stats) {
    return "kelu-indexer: published " + std::to_string(stats.tracks) + " tracks, " +
           std::to_string(stats.keys) + " keys, " + std::to_string(stats.index_bytes) +
           " bytes in " + ms3(stats.scan_ms + stats.build_ms) + " ms\n";
}

// A closed or full output must not stop the loop: the line is given up and the
// stream made usable again for the next sweep.
void write_and_flush(std::ostream& stream, const std::string& text) {
    stream << text;
    stream.flush();
    stream.clear();
}

constexpr std::string_view building_prefix = ".building-";

// The root's generations folder, which must be a real directory inside it: a
// link there would put generations outside the root.
Result<Directory> open_generations(const Directory& root) {
    const auto type = root.entry_type(generations_dir_name);
    if (!type) KELU_TRY(root.create_child(generations_dir_name, 0777));
    return root.open_child(generations_dir_name);
}

// Generations being built carry a temporary name until they are complete, so
// what a stopped sweep left is known by its name; no pointer ever names one.
void remove_unfinished_generations(const Directory& generations) {
    auto listing = DirectoryListing::open(generations);
    if (!listing) return;
    std::vector<std::string> unfinished;
    for (;;) {
        auto entry = listing->next();
        if (!entry || !*entry) break;
        if ((*entry)->type == EntryType::Directory && (*entry)->name.starts_with(building_prefix))
            unfinished.push_back(join_path(generations.path(), (*entry)->name));
    }
    for (const std::string& path : unfinished) (void)remove_tree(path);
}

// Builds the generation under a temporary name and renames it into place once
// complete: a failed build removes what it wrote, and a stopped one leaves
// only a temporary directory, which the next sweep removes.
Status build_generation(const std::vector<std::string>& media_roots, const Directory& generations,
                        const std::string& name, const BuildProbe& probe, BuildStats& stats) {
    const std::string generation = join_path(generations.path(), name);
    // A new directory of its own: a generation is never written twice.
    if (generations.entry_type(name))
        return std::unexpected(system_error("create directory", generation, EEXIST));
    const std::string building = join_path(generations.path(), std::string(building_prefix) + name);
    KELU_TRY(create_directory_exclusive(building, 0777));
    const auto built = build_watch_generation(media_roots, building, probe);
    Status placed =
        built ? rename_no_replace(building, generation) : Status(std::unexpected(built.error()));
    if (!placed) {
        (void)remove_tree(building);
        return placed;
    }
    stats = *built;
    return {};
}

// Removes the temporary pointer unless it is a folder, which no sweep makes:
// a file there is one that a sweep wrote and did not rename.
void remove_temporary_pointer(const Directory& root, const std::string& temp) {
    if (const auto type = root.entry_type(pointer_temp_file_name);
        type && *type != EntryType::Directory)
        (void)remove_tree(temp);
}

// Points current.txt at the generation by a rename over the old pointer in
// one step: a reader sees the old pointer or the new one, never a part. The
// temporary pointer is made new, never written through what stands there.
// On failure current.txt is as it was: a rename that fails changes nothing.
// What was written of the temporary pointer then goes too: it names the
// generation that goes with the failed sweep, and no sweep renames it.
Status point_to_generation(const Directory& root, const std::string& index_root,
                           const std::string& name) {
    const std::string temp = join_path(index_root, pointer_temp_file_name);
    remove_temporary_pointer(root, temp);
    Status pointed = write_new_file(temp, pointer_text(name));
    if (pointed) pointed = rename_over(temp, join_path(index_root, pointer_file_name));
    if (!pointed) remove_temporary_pointer(root, temp);
    return pointed;
}

// Each step stands on the one before it, and any failure stops the sweep with
// the pointer untouched, so that readers keep the generation they had.
Result<BuildStats> publish_generation(const std::vector<std::string>& media_roots,
                                      const std::string& index_root,
                                      const GenerationNamer& generation_name,
                                      const BuildProbe& probe) {
    KELU_TRY(create_directories(index_root));
    KELU_TRY_ASSIGN(const Directory root, Directory::open(index_root));
    KELU_TRY_ASSIGN(const Directory generations, open_generations(root));
    remove_unfinished_generations(generations);
    KELU_TRY_ASSIGN(const std::string name, generation_name());
    BuildStats stats;
    KELU_TRY(build_generation(media_roots, generations, name, probe, stats));
    // Only a complete generation is named. One the pointer could not be
    // switched to goes again: no pointer ever named it, so no reader found it
    // through one, and kept it would look like a generation that was current.
    if (Status pointed = point_to_generation(root, index_root, name); !pointed) {
        (void)remove_tree(join_path(generations.path(), name));
        return std::unexpected(pointed.error());
    }
    return stats;
}

}  // namespace

Result<std::string> clock_generation_name() {
    KELU_TRY_ASSIGN(const UnixInstant now, unix_now());
    return unix_nanoseconds_text(now);
}

bool run_watch_sweep(const std::vector<std::string>& media_roots, const std::string& index_root,
                     std::ostream& out, std::ostream& err, const GenerationNamer& generation_name,
                     const BuildProbe& probe) {
    const auto stats = publish_generation(media_roots, index_root, generation_name, probe);
    if (!stats) {
        write_and_flush(out, "FAILED\n");
        write_and_flush(err, "kelu-indexer: index sweep failed: " + stats.error().message + "\n");
        return false;
    }
    write_and_flush(out, updated_line(*stats));
    write_and_flush(err, published_line(*stats));
    return true;
}

Duration watch_sleep_step(std::uint64_t interval_seconds, Duration elapsed) {
    const std::uint64_t interval = interval_seconds == 0 ? 1 : interval_seconds;
    if (elapsed.seconds >= interval) return {};
    Duration rest{interval - elapsed.seconds, 0};
    if (elapsed.nanoseconds > 0) {
        rest.seconds -= 1;
        rest.nanoseconds = 1000000000u - elapsed.nanoseconds;
    }
    return std::min(rest, watch_sleep_step_limit);
}

Status watch_loop(const std::vector<std::string>& media_roots, const std::string& index_root,
                  std::uint64_t interval_seconds, std::ostream& out, std::ostream& err) {
    ignore_broken_pipe();
    for (;;) {
        const MonotonicInstant sweep_start = monotonic_now();
        run_watch_sweep(media_roots, index_root, out, err);
        for (;;) {
            const Duration step = watch_sleep_step(interval_seconds, elapsed_since(sweep_start));
            if (step == Duration{}) break;
            sleep_for(step);
        }
    }
}

}  // namespace kelu::indexer

#include "kelu/indexer/watch.hpp"

#include <algorithm>
#include <cstdio>

#include "kelu/indexer/build.hpp"
#include "kelu/indexer/index_root.hpp"
#include "kelu/platform/directories.hpp"
#include "kelu/platform/files.hpp"
#include "kelu/platform/process.hpp"

namespace kelu::indexer {
namespace {

std::string ms3(double ms) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", ms);
    return buf;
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

// Each step stands on the one before it, and any failure stops the sweep with
// the pointer untouched, so that readers keep the generation they had.
Result<BuildStats> publish_generation(const std::vector<std::string>& media_roots,
                                      const std::string& index_root,
                                      const GenerationNamer& generation_name) {
    const std::string generations = join_path(index_root, generations_dir_name);
    KELU_TRY(create_directories(generations));
    KELU_TRY_ASSIGN(const std::string name, generation_name());
    // A new directory of its own: a generation is never written twice.
    const std::string generation = join_path(generations, name);
    KELU_TRY(create_directory_exclusive(generation, 0777));
    KELU_TRY_ASSIGN(const BuildStats stats, build_index(media_roots, generation));
    // Only a complete generation is named, by a rename over the old pointer in
    // one step: a reader sees the old pointer or the new one, never a part.
    const std::string temp = join_path(index_root, pointer_temp_file_name);
    KELU_TRY(write_file(temp, pointer_text(name)));
    KELU_TRY(rename_over(temp, join_path(index_root, pointer_file_name)));
    return stats;
}

}  // namespace

Result<std::string> clock_generation_name() {
    KELU_TRY_ASSIGN(const UnixInstant now, unix_now());
    return unix_nanoseconds_text(now);
}

bool run_watch_sweep(const std::vector<std::string>& media_roots, const std::string& index_root,
                     std::ostream& out, std::ostream& err, const GenerationNamer& generation_name) {
    const auto stats = publish_generation(media_roots, index_root, generation_name);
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

// `kelu-marlix inspect` on an MP3 whose ID3v2.3 tag holds a 2 MiB cover,
// each run a new process as from a shell, against Debian's mutagen reading
// the same tag in a new `python3 -c` process. Most of a mutagen run is the
// interpreter starting and importing mutagen, so that start-up is timed on its
// own in the same turns and taken away: "marlixPerMutagenRead" compares the
// readers (how many inspect runs, start-up included, fit in the time mutagen
// takes to read the tag), "marlixPerMutagen" the whole processes as a user
// sees them. Every figure comes from the same benchmark run, measured in turns.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kelu/id3/frame.hpp"
#include "kelu/id3/tag_encoder.hpp"
#include "kelu/platform/clock.hpp"
#include "kelu/platform/directories.hpp"
#include "kelu/platform/files.hpp"

namespace {

using namespace std::literals;

constexpr std::size_t cover_bytes = 2u << 20;

// An ID3v2.3 tag with the primary text frames and one front cover (a PNG
// signature and header followed by pseudo-random bytes), then silent MPEG
// frames.
std::string mp3_with_cover() {
    std::string cover = "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x02\0\0\0\x02\0\x08\x06\0\0\0"s;
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    while (cover.size() < cover_bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        cover.push_back(static_cast<char>(state));
    }
    std::string frames;
    const auto text = [&](std::string_view id, std::string_view value) {
        frames += kelu::id3::encode_frame_with_flags(id, "\0"s + std::string(value), 0, 3);
    };
    text("TIT2", "Dancing Queen");
    text("TPE1", "ABBA");
    text("TALB", "Arrival");
    text("TYER", "1976");
    text("TRCK", "2/10");
    text("TCON", "Pop");
    frames += kelu::id3::encode_frame_with_flags("COMM", "\0eng\0Remastered"s, 0, 3);
    frames += kelu::id3::encode_frame_with_flags("APIC", "\0image/png\0\x03\0"s + cover, 0, 3);
    const auto size = kelu::id3::write_syncsafe_int(frames.size());
    std::string file = "ID3\x03\0\0"s + std::string(size.data(), size.size()) + frames;
    std::string audio = "\xFF\xFB\x90\x00"s;
    audio.resize(417, '\0');
    for (int i = 0; i < 40; ++i) file += audio;
    return file;
}

struct Scratch {
    std::string dir;
    std::string mp3;
    Scratch() {
        std::string pattern = kelu::temp_directory() + "/kelu-inspect-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        mp3 = dir + "/cover.mp3";
        if (!kelu::write_file(mp3, mp3_with_cover())) std::abort();
    }
    ~Scratch() {
        ::unlink(mp3.c_str());
        ::rmdir(dir.c_str());
    }
};

// Runs the program with standard output and error on /dev/null; whether it
// ran and ended with status 0.
bool run_quietly(const std::vector<std::string>& words) {
    std::vector<std::string> copy = words;
    std::vector<char*> argv;
    for (auto& word : copy) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status == 0;
}

double seconds_of(const std::vector<std::string>& words) {
    const kelu::MonotonicInstant start = kelu::monotonic_now();
    if (!run_quietly(words)) return -1;
    return kelu::elapsed_ms(start) / 1000.0;
}

void BM_InspectAgainstMutagen(benchmark::State& state) {
    const Scratch scratch;
    const std::vector<std::string> inspect = {KELU_MARLIX_PROGRAM, "inspect", scratch.mp3};
    const std::vector<std::string> mutagen = {
        KELU_SYSTEM_PYTHON, "-c",
        "import sys, mutagen.id3\n"
        "tags = mutagen.id3.ID3(sys.argv[1])\n"
        "print({k: str(tags[k]) for k in ('TIT2', 'TPE1', 'TALB', 'TYER', 'TRCK', 'TCON') "
        "if k in tags})",
        scratch.mp3};
    const std::vector<std::string> mutagen_start = {KELU_SYSTEM_PYTHON, "-c",
                                                    "import sys, mutagen.id3"};
    double marlix_seconds = 0;
    double mutagen_seconds = 0;
    double start_seconds = 0;
    for (auto _ : state) {
        const double ours = seconds_of(inspect);
        const double theirs = seconds_of(mutagen);
        const double start = seconds_of(mutagen_start);
        if (ours < 0 || theirs < 0 || start < 0) {
            state.SkipWithError("a run failed (is mutagen installed for the system python3?)");
            return;
        }
        marlix_seconds += ours;
        mutagen_seconds += theirs;
        start_seconds += start;
        state.SetIterationTime(ours);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["marlixRunsPerSecond"] = runs / marlix_seconds;
    state.counters["mutagenRunsPerSecond"] = runs / mutagen_seconds;
    state.counters["mutagenStartMs"] = start_seconds * 1000 / runs;
    state.counters["mutagenReadMs"] = (mutagen_seconds - start_seconds) * 1000 / runs;
    state.counters["marlixPerMutagen"] = mutagen_seconds / marlix_seconds;
    state.counters["marlixPerMutagenRead"] = (mutagen_seconds - start_seconds) / marlix_seconds;
    state.counters["coverMiB"] = static_cast<double>(cover_bytes) / (1 << 20);
}

}  // namespace

BENCHMARK(BM_InspectAgainstMutagen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// Provider codes read from real-shaped files: FLAC, m4a, Ogg Vorbis and MP3
// that ffmpeg and python3-mutagen make (make_provider_media.py: 5 s of audio,
// a few tags, KARAOKE_PROVIDER=ZK), each bare and with a 504,928-byte
// incompressible PNG cover, 200 copies of each in a folder of its own, named
// "Artist N - Title N [SF].ext".
//   provider_read/<file>  read_tag_provider, per file of the folder;
//   report/<file>         the media adapter's whole report of the file from
//                         memory (every answer must say "ok" true);
//   build/<file>          `kelu-indexer build` over the folder against one
//                         python3 process that walks it and reads every file's
//                         tags with mutagen, each run as a user runs it (its
//                         start included) on one core, CPU time (user and
//                         system) paired run by run: "ratio" is the indexer's
//                         over mutagen's, beside each side's files per CPU
//                         second.
#include <sched.h>

#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "kelu/indexer/tag_provider.hpp"
#include "kelu/test_support/temp_tree.hpp"
#include "program_run.hpp"
#include "whole_reports.hpp"

namespace kelu::bench {
namespace {

constexpr int copies = 200;

// The files make_provider_media.py writes, by name.
constexpr std::array<std::string_view, 8> file_names = {
    "flac.flac", "cover.flac", "m4a.m4a", "cover.m4a",
    "ogg.ogg",   "cover.ogg",  "mp3.mp3", "cover.mp3",
};

constexpr std::string_view mutagen_walk =
    "import os, sys, mutagen\n"
    "for folder, _, names in os.walk(sys.argv[1]):\n"
    "    for name in sorted(names):\n"
    "        mutagen.File(os.path.join(folder, name)).tags\n";

// The files, made once, and the folder of each, made when first asked for.
struct Library {
    test_support::TempTree tree;
    bool made = false;
    std::map<std::string, std::string, std::less<>> bytes;  // file name -> its bytes
    std::map<std::string, std::string, std::less<>> folders;
    std::string sink;

    Library() {
        if (!tree.make("/tmp/", "kelu-provider-bench-")) return;
        sink = tree.path("out.txt");
        const std::string made_in = tree.path("made");
        if (!run_program({KELU_SYSTEM_PYTHON, KELU_PROVIDER_MEDIA_SCRIPT, made_in}, sink).ok)
            return;
        for (std::string_view name : file_names) {
            const std::string file(name);
            bytes[file] = test_support::TempTree::read(made_in + "/" + file);
            if (bytes[file].empty()) return;
        }
        made = true;
    }

    // The folder of 200 copies of the file.
    const std::string& folder(const std::string& name) {
        auto [at, added] = folders.try_emplace(name, tree.path("folders/" + name));
        if (added) {
            for (const std::string& path : copy_paths(at->second, name))
                tree.file(path.substr(tree.root.size() + 1), bytes.at(name));
        }
        return at->second;
    }

    static std::vector<std::string> copy_paths(const std::string& folder, const std::string& name) {
        const std::string extension = name.substr(name.find('.'));
        std::vector<std::string> paths;
        for (int i = 1; i <= copies; ++i) {
            const std::string n = std::to_string(i);
            paths.push_back(folder + "/Artist " + n + " - Title " + n + " [SF]" + extension);
        }
        return paths;
    }
};

Library& library() {
    static Library instance;
    return instance;
}

bool ready(benchmark::State& state) {
    if (!library().made) state.SkipWithError("the files could not be made (ffmpeg, mutagen?)");
    return library().made;
}

void provider_read(benchmark::State& state, const std::string& name) {
    if (!ready(state)) return;
    const auto paths = Library::copy_paths(library().folder(name), name);
    const indexer::TagProviderResult expected{indexer::TagProviderResult::Kind::Found, "ZK"};
    for (auto _ : state) {
        for (const std::string& path : paths) {
            if (indexer::read_tag_provider(path) != expected) {
                state.SkipWithError("the provider code was not read");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * copies);
}

void report(benchmark::State& state, const std::string& name) {
    if (!ready(state)) return;
    if (time_whole_reports(state, library().bytes.at(name)))
        state.SetItemsProcessed(state.iterations());
}

// The last core this process may run on.
int chosen_core() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return -1;
    for (int core = CPU_SETSIZE - 1; core >= 0; --core)
        if (CPU_ISSET(core, &set)) return core;
    return -1;
}

void build(benchmark::State& state, const std::string& name) {
    if (!ready(state)) return;
    Library& made = library();
    const std::string& folder = made.folder(name);
    const int core = chosen_core();
    const std::vector<std::string> indexer = {
        KELU_INDEXER_PROGRAM,           "build", "--media-root", folder, "--out",
        made.tree.path("index-" + name)};
    const std::vector<std::string> mutagen = {KELU_SYSTEM_PYTHON, "-c", std::string(mutagen_walk),
                                              folder};
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        const ProgramRun our_run = run_program(indexer, made.sink, core);
        const ProgramRun their_run = run_program(mutagen, made.sink, core);
        if (!our_run.ok || !their_run.ok) {
            state.SkipWithError("a program failed (is mutagen installed for the system python3?)");
            return;
        }
        ours += our_run.cpu_ms;
        theirs += their_run.cpu_ms;
        state.SetIterationTime(our_run.cpu_ms / 1000);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["ratio"] = ours / theirs;
    state.counters["keluCpuMs"] = ours / runs;
    state.counters["mutagenCpuMs"] = theirs / runs;
    state.counters["keluFilesPerCpuS"] = copies * runs / (ours / 1000);
    state.counters["mutagenFilesPerCpuS"] = copies * runs / (theirs / 1000);
}

const bool registered = [] {
    for (std::string_view file : file_names) {
        benchmark::RegisterBenchmark(("provider_read/" + std::string(file)).c_str(), provider_read,
                                     std::string(file))
            ->Unit(benchmark::kMicrosecond);
    }
    for (std::string_view file : file_names) {
        benchmark::RegisterBenchmark(("report/" + std::string(file)).c_str(), report,
                                     std::string(file))
            ->Unit(benchmark::kMicrosecond);
    }
    for (std::string_view file : file_names) {
        benchmark::RegisterBenchmark(("build/" + std::string(file)).c_str(), build,
                                     std::string(file))
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(5);
    }
    return true;
}();

}  // namespace
}  // namespace kelu::bench

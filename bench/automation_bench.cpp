// The data commands on a 50 MiB JSON document (a karaoke catalogue: a table
// of tracks with nested file records and tag lists, a table of plays, a few
// plain members) and on its QXT form: `data encode` turns the JSON into QXT,
// `data decode` the QXT back into JSON, both through run_automation over
// files. Each command is also run once as the kelu-indexer program itself,
// whose peak resident memory is reported beside the sizes of its input and of
// the document ("maxRssMiB", "rssPerInputByte", "rssPerDocumentByte").
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kelu/automation.hpp"
#include "kelu/platform/files.hpp"
#include "kelu/test_support/catalogue_documents.hpp"
#include "kelu/test_support/temp_tree.hpp"
#include "program_run.hpp"

namespace {

constexpr std::size_t document_bytes = 50u << 20;
constexpr double mib = 1024.0 * 1024.0;

// Writes deterministic JSON text of about `target` bytes to `out` piece by
// piece, so that making it never holds the document in memory. Every float
// has a fraction, so the document reads back from QXT exactly.
std::size_t write_catalogue_json(kelu::BufferedFileWriter& out, std::size_t target) {
    kelu::test_support::CatalogueWords words;
    const auto next = [&words] { return words.next(); };
    const auto word = [&words] { return words.word(); };
    const auto title = [&words] { return words.title(" (live, \\\"remastered\\\")"); };
    std::size_t written = 0;
    const auto put = [&](const std::string& piece) {
        if (!out.write(piece)) std::abort();
        written += piece.size();
    };

    put(R"({"name":"karaoke catalogue","generated":2026,"source":{"root":"/media/karaoke",)"
        R"("scanned":true},"tracks":[)");
    std::size_t tracks = 0;
    for (; written < target / 10 * 8; ++tracks) {
        const std::string id = std::to_string(tracks);
        put((tracks > 0 ? "," : "") + std::string(R"({"id":)") + id + R"(,"artist":")" + title() +
            R"(","title":")" + title() + R"(","provider":)" +
            (next() % 3 == 0 ? "null" : "\"SF\"") + R"(,"seconds":)" +
            std::to_string(120 + next() % 240) + "." + std::to_string(1 + next() % 9) +
            R"(,"explicit":)" + (next() % 2 ? "true" : "false") + R"(,"file":{"path":"media/)" +
            id + R"(.mp3","bytes":)" + std::to_string(next() % 9000000) + R"(},"tags":[")" +
            word() + R"(",")" + word() + "\"]}");
    }
    put(R"(],"plays":[)");
    for (std::size_t play = 0; written < target - 2; ++play) {
        put((play > 0 ? "," : "") + std::string(R"({"track":)") + std::to_string(next() % tracks) +
            R"(,"at":)" + std::to_string(1700000000 + play * 60) + R"(,"singer":")" + word() +
            R"(","venue":"Main room"})");
    }
    put("]}");
    return written;
}

// Discards what is written, as a redirect to /dev/null would.
class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Runs the kelu-indexer program with standard output on `output` and gives
// its peak resident memory in bytes, or 0 when it did not run and succeed.
// The peak of a process that replaced its image includes that of the image
// it came from, so this is only fair while the benchmark itself is small.
std::size_t run_program(const std::vector<std::string>& args, const std::string& output) {
    std::vector<std::string> words = args;
    words.insert(words.begin(), KELU_INDEXER_PROGRAM);
    const kelu::bench::ProgramRun run = kelu::bench::run_program(words, output);
    return run.ok ? static_cast<std::size_t>(run.peak_mib * 1024) * 1024 : 0;
}

std::size_t file_size(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

// The document and its QXT form in a scratch directory, and the program's
// peak memory for each command, measured before anything large is held here.
struct Scratch {
    kelu::test_support::TempTree tree;
    std::string json_path;
    std::string qxt_path;
    std::size_t json_bytes = 0;
    std::size_t qxt_bytes = 0;
    std::size_t encode_peak = 0;
    std::size_t decode_peak = 0;

    Scratch() {
        if (!tree.make("/tmp/", "kelu-automation-bench-")) std::abort();
        json_path = tree.path("catalogue.json");
        qxt_path = tree.path("catalogue.qxt");
        auto out = kelu::BufferedFileWriter::create(json_path, 1 << 20);
        if (!out) std::abort();
        json_bytes = write_catalogue_json(*out, document_bytes);
        if (!out->flush()) std::abort();
        encode_peak = run_program({"data", "encode", json_path}, qxt_path);
        qxt_bytes = file_size(qxt_path);
        decode_peak = run_program({"data", "decode", qxt_path}, "/dev/null");
        if (encode_peak == 0 || decode_peak == 0) std::abort();
    }
};

const Scratch& scratch() {
    static const Scratch made;
    return made;
}

void run_data_command(benchmark::State& state, const std::string& subcommand,
                      const std::string& path, std::size_t input_bytes, std::size_t peak) {
    NullBuffer discard;
    std::ostream out(&discard);
    std::ostringstream err;
    const kelu::AutomationStreams streams{out, err, nullptr};
    const std::vector<std::string> args = {"data", subcommand, path};
    // The data commands do not look at the program's own commands.
    const kelu::ProgramDescription program{"kelu-indexer", "0.1.0", {}};
    for (auto _ : state) {
        const auto outcome = kelu::run_automation(args, program, streams);
        if (outcome.exit_status != 0) {
            state.SkipWithError(err.str().c_str());
            return;
        }
    }
    state.counters["inputMiB"] = static_cast<double>(input_bytes) / mib;
    state.counters["documentMiB"] = static_cast<double>(scratch().json_bytes) / mib;
    state.counters["MiB/s"] = benchmark::Counter(static_cast<double>(input_bytes) / mib,
                                                 benchmark::Counter::kIsIterationInvariantRate);
    state.counters["maxRssMiB"] = static_cast<double>(peak) / mib;
    state.counters["rssPerInputByte"] =
        static_cast<double>(peak) / static_cast<double>(input_bytes);
    state.counters["rssPerDocumentByte"] =
        static_cast<double>(peak) / static_cast<double>(scratch().json_bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input_bytes));
}

void BM_DataEncode(benchmark::State& state) {
    const Scratch& s = scratch();
    run_data_command(state, "encode", s.json_path, s.json_bytes, s.encode_peak);
}

void BM_DataDecode(benchmark::State& state) {
    const Scratch& s = scratch();
    run_data_command(state, "decode", s.qxt_path, s.qxt_bytes, s.decode_peak);
}

}  // namespace

BENCHMARK(BM_DataEncode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DataDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

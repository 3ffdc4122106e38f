/*
 * Makes the text of an index's files: the tab-separated track table and the JSON manifest. A track
 * row is an ordinal and five text fields, escaped so that a TAB or line break inside a field
 * cannot split the row; tsv_unescape turns a field back when the table is read. The table is made
 * in runs of rows on a worker pool, while the calling thread writes the header and then the runs
 * in track order. The manifest is one string, its roots escaped through the JSON helpers.
 */
#include "kelu/indexer/index_files.hpp"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "kelu/indexer/json_text.hpp"
#include "kelu/platform/files.hpp"
#include "kelu/platform/worker_pool.hpp"
#include "kelu/text.hpp"

namespace kelu::indexer {
std::string tsv_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            // The backslash is escaped too, so a field holding a backslash and the letter "t" does
            // not come back as a TAB.
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string tsv_unescape(std::string_view text) {
    if (text.find('\\') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has no partner and is kept; the test also keeps ++i below
        // within the text.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        switch (const char next = text[++i]) {
            case '\\':
                out.push_back('\\');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            default:
                // An unknown escape is kept whole: backslash and "x" stay those two characters.
                out.push_back('\\');
                out.push_back(next);
        }
    }
    return out;
}

std::string media_roots_json(const std::vector<std::string>& canonical_roots) {
    std::string out;
    for (const std::string& root : canonical_roots) {
        // Even an empty root adds its two quotes, so out is empty only before the first root.
        if (!out.empty()) out += ", ";
        out += json_quoted(lossy_utf8(root));
    }
    return out;
}

namespace {

void append_tsv_escaped(std::string& out, std::string_view text) {
    // Most fields hold nothing to escape.
    if (text.find_first_of("\\\t\n\r") == std::string_view::npos) {
        out += text;
        return;
    }
    out += tsv_escape(text);
}

void append_tracks_tsv_line(std::string& out, const Track& track) {
    // An ordinal has at most 10 digits, so the result of to_chars needs no check.
    char ordinal[16];
    out.append(ordinal, std::to_chars(ordinal, ordinal + sizeof ordinal, track.ordinal).ptr);
    // This order is the one parse_track_line reads back as fields 1 to 5.
    for (const std::string* field :
         {&track.media_rel, &track.cdg_rel, &track.artist, &track.title, &track.provider}) {
        out += '\t';
        append_tsv_escaped(out, *field);
    }
    out += '\n';
}

}  // namespace

std::string tracks_tsv_line(const Track& track) {
    std::string line;
    append_tracks_tsv_line(line, track);
    return line;
}

// Lines are made in runs on a few threads, a bounded number of runs ahead of
// the writer, and written in order. The runs' texts are kept in as many slots
// as runs may be ahead, each reused once its run is written, so the lines are
// made in memory already present.
Status write_tracks_tsv(BufferedFileWriter& writer, const std::vector<Track>& tracks) {
    constexpr std::size_t run_size = 4096;
    // Rounded up: 4097 tracks make 2 runs. No tracks make none, so just the header is written and
    // nothing is taken modulo a zero ahead.
    const std::size_t runs = (tracks.size() + run_size - 1) / run_size;
    // Making lines is quicker than writing them: a few threads keep the writer busy.
    const std::size_t makers = std::clamp<std::size_t>(processor_count() / 4, 1, 4);
    const std::size_t ahead = std::min(runs, 4 * makers);
    std::vector<std::string> texts(ahead);
    std::vector<std::uint8_t> ready(ahead);
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable made;
    // Declared after all that its tasks refer to, so it is destroyed before them.
    WorkerPool pool(makers, ahead + 1);
    const auto make_run = [&](std::size_t run) {
        pool.submit([&, run] {
            // Filled without the lock: a slot's next run is submitted only once its present one is
            // written.
            std::string& text = texts[run % ahead];
            std::exception_ptr failed;
            try {
                text.clear();
                const std::size_t end = std::min(tracks.size(), (run + 1) * run_size);
                for (std::size_t i = run * run_size; i < end; ++i)
                    append_tracks_tsv_line(text, tracks[i]);
            } catch (...) {
                failed = std::current_exception();
            }
            {
                const std::lock_guard lock(mutex);
                // Set after a failure as well, or the writer would wait forever for this run.
                ready[run % ahead] = 1;
                if (failed && !failure) failure = failed;
            }
            made.notify_all();
        });
    };
    for (std::size_t run = 0; run < ahead; ++run) make_run(run);
    Status written = writer.write(tracks_tsv_header);
    for (std::size_t run = 0; run < runs && written; ++run) {
        {
            std::unique_lock lock(mutex);
            made.wait(lock, [&] { return ready[run % ahead] != 0; });
            if (failure) break;
            ready[run % ahead] = 0;
        }
        written = writer.write(texts[run % ahead]);
        // The slot just written is free again, and run + ahead falls on it: with 8 slots, run 3 is
        // followed by run 11 in slot 3.
        if (written && run + ahead < runs) make_run(run + ahead);
    }
    // Runs may still be in the making after an early end of the loop; once they are done, failure
    // can be read without the lock.
    pool.wait();
    // An exception from a maker goes before a write error.
    if (failure) std::rethrow_exception(failure);
    KELU_TRY(written);
    return writer.flush();
}

Status write_tracks_tsv(const std::string& path, const std::vector<Track>& tracks) {
    KELU_TRY_ASSIGN(BufferedFileWriter writer, BufferedFileWriter::create(path, line_buffer_size));
    return write_tracks_tsv(writer, tracks);
}

std::string format_ms(double ms) {
    char buf[64];
    // Six decimals in any locale: 1.5 gives "1.500000".
    return std::string(buf,
                       std::to_chars(buf, buf + sizeof buf, ms, std::chars_format::fixed, 6).ptr);
}

std::string manifest_json(const ManifestValues& v) {
    // The first root is given alone as well as in the list; without roots the two are "" and [].
    const std::string first =
        v.canonical_roots.empty() ? std::string() : lossy_utf8(v.canonical_roots.front());
    std::string out = "{\n";
    out += "  \"schema\": \"kelu.fst-index.v1\",\n";
    out += "  \"mediaRoot\": \"" + json_escape(first) + "\",\n";
    out += "  \"mediaRoots\": [" + media_roots_json(v.canonical_roots) + "],\n";
    out += "  \"tracks\": " + std::to_string(v.tracks) + ",\n";
    out += "  \"keys\": " + std::to_string(v.keys) + ",\n";
    out += "  \"indexBytes\": " + std::to_string(v.index_bytes) + ",\n";
    out += "  \"scanMs\": " + format_ms(v.scan_ms) + ",\n";
    out += "  \"buildMs\": " + format_ms(v.build_ms) + ",\n";
    out += "  \"createdUnix\": " + std::to_string(v.created_unix) + "\n";
    out += "}\n";
    return out;
}

}  // namespace kelu::indexer

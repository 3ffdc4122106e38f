#include "kelu/indexer/index_files.hpp"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>

#include "kelu/platform/files.hpp"
#include "kelu/platform/worker_pool.hpp"
#include "kelu/text.hpp"

namespace kelu::indexer {
std::string tsv_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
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
                out.push_back('\\');
                out.push_back(next);
        }
    }
    return out;
}

std::string json_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out.push_back(c);
                }
        }
    }
    return out;
}

std::string media_roots_json(const std::vector<std::string>& canonical_roots) {
    std::string out;
    for (const std::string& root : canonical_roots) {
        if (!out.empty()) out += ", ";
        out += '"';
        out += json_escape(lossy_utf8(root));
        out += '"';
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
    char ordinal[16];
    out.append(ordinal, std::to_chars(ordinal, ordinal + sizeof ordinal, track.ordinal).ptr);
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

// Lines are made in runs on the pool, a bounded number of runs ahead of the
// writer, and written in order.
Status write_tracks_tsv(BufferedFileWriter& writer, const std::vector<Track>& tracks) {
    constexpr std::size_t run_size = 8192;
    const std::size_t runs = (tracks.size() + run_size - 1) / run_size;
    const std::size_t ahead = 4 * processor_count();
    std::vector<std::string> texts(runs);
    std::vector<std::uint8_t> ready(runs);
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable made;
    WorkerPool pool(processor_count(), runs + 1);
    const auto make_run = [&](std::size_t run) {
        pool.submit([&, run] {
            std::string text;
            std::exception_ptr failed;
            try {
                const std::size_t end = std::min(tracks.size(), (run + 1) * run_size);
                for (std::size_t i = run * run_size; i < end; ++i)
                    append_tracks_tsv_line(text, tracks[i]);
            } catch (...) {
                failed = std::current_exception();
            }
            {
                const std::lock_guard lock(mutex);
                texts[run] = std::move(text);
                ready[run] = 1;
                if (failed && !failure) failure = failed;
            }
            made.notify_all();
        });
    };
    for (std::size_t run = 0; run < std::min(runs, ahead); ++run) make_run(run);
    Status written = writer.write(tracks_tsv_header);
    for (std::size_t run = 0; run < runs && written; ++run) {
        std::string text;
        {
            std::unique_lock lock(mutex);
            made.wait(lock, [&] { return ready[run] != 0; });
            if (failure) break;
            text = std::move(texts[run]);
        }
        if (run + ahead < runs) make_run(run + ahead);
        written = writer.write(text);
    }
    pool.wait();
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
    std::snprintf(buf, sizeof buf, "%.6f", ms);
    return buf;
}

std::string manifest_json(const ManifestValues& v) {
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

#include "kelu/indexer/index_files.hpp"

#include <cstdio>

#include "kelu/indexer/fst.hpp"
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

std::string tracks_tsv_line(const Track& track) {
    std::string line = std::to_string(track.ordinal);
    for (const std::string* field :
         {&track.media_rel, &track.cdg_rel, &track.artist, &track.title, &track.provider}) {
        line += '\t';
        line += tsv_escape(*field);
    }
    line += '\n';
    return line;
}

Status write_tracks_tsv(BufferedFileWriter& writer, const std::vector<Track>& tracks) {
    KELU_TRY(writer.write(tracks_tsv_header));
    for (const Track& track : tracks) KELU_TRY(writer.write(tracks_tsv_line(track)));
    return writer.flush();
}

Status write_tracks_tsv(const std::string& path, const std::vector<Track>& tracks) {
    KELU_TRY_ASSIGN(BufferedFileWriter writer, BufferedFileWriter::create(path, line_buffer_size));
    return write_tracks_tsv(writer, tracks);
}

namespace {

Result<std::string> build_key_map(const KeyMap& keys) {
    FstBuilder builder;
    for (std::size_t key_id = 0; key_id < keys.size(); ++key_id)
        KELU_TRY(builder.insert(keys.key(key_id), key_id));
    return std::string(std::move(builder).finish().view());
}

Status write_postings(BufferedFileWriter& writer, const KeyMap& keys) {
    std::string line;
    for (std::size_t key_id = 0; key_id < keys.size(); ++key_id) {
        line = std::to_string(key_id);
        for (const std::uint32_t ordinal : keys.ordinals(key_id)) {
            line += '\t';
            line += std::to_string(ordinal);
        }
        line += '\n';
        KELU_TRY(writer.write(line));
    }
    return writer.flush();
}

}  // namespace

// The key map is built on a thread of its own while the postings are written:
// both only read the sorted keys.
Result<std::string> write_postings_building_key_map(BufferedFileWriter& writer, KeyMap& keys) {
    keys.sort();
    Result<std::string> map = fail("the key map was not built");
    WorkerPool builder(1, 1);
    builder.submit([&] { map = build_key_map(keys); });
    const Status written = write_postings(writer, keys);
    builder.wait();
    KELU_TRY(written);
    return map;
}

Result<KeyFilesWritten> write_postings_and_key_map(const std::string& postings_path,
                                                   const std::string& key_map_path, KeyMap& keys) {
    KELU_TRY_ASSIGN(BufferedFileWriter writer,
                    BufferedFileWriter::create(postings_path, line_buffer_size));
    KELU_TRY_ASSIGN(const std::string map_bytes, write_postings_building_key_map(writer, keys));
    KELU_TRY(write_file(key_map_path, map_bytes));
    return KeyFilesWritten{keys.size(), map_bytes.size()};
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

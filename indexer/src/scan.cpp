#include "kelu/indexer/scan.hpp"

#include <algorithm>
#include <deque>
#include <numeric>
#include <utility>

#include "kelu/indexer/tag_provider.hpp"
#include "kelu/platform/directories.hpp"
#include "kelu/platform/files.hpp"
#include "kelu/indexer/providers.hpp"
#include "kelu/text.hpp"

namespace kelu::indexer {
namespace {

// Path order component by component, each component by its bytes: the same as
// comparing the bytes with the separator ranked below every other byte.
bool component_order_less(std::string_view a, std::string_view b) {
    const auto rank = [](char c) {
        return c == '/' ? 0u : static_cast<unsigned>(static_cast<unsigned char>(c)) + 1;
    };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return rank(x) < rank(y); });
}

struct MediaFile {
    std::string path;  // the real path
    bool regular = false;
};

// Lists one root breadth-first and returns its media files in component order.
Result<std::vector<MediaFile>> walk_root(const std::string& root, const ScanLimits& limits) {
    std::deque<std::pair<std::string, std::size_t>> queue;
    queue.emplace_back(root, 0);
    std::size_t directories = 0;
    std::size_t entries = 0;
    std::vector<MediaFile> files;
    while (!queue.empty()) {
        auto [path, depth] = std::move(queue.front());
        queue.pop_front();
        if (depth > limits.depth) {
            return fail("Media folder nesting exceeded the safe depth limit: " + lossy_utf8(path));
        }
        if (++directories > limits.directories) {
            return fail("Media folder exceeded the safe directory limit");
        }
        KELU_TRY_ASSIGN(DirectoryListing listing, DirectoryListing::open(path));
        for (;;) {
            KELU_TRY_ASSIGN(const std::optional<DirectoryEntry> entry, listing.next());
            if (!entry) break;
            if (++entries > limits.entries)
                return fail("Media folder exceeded the safe entry limit");
            const DirectoryEntry& e = *entry;
            if (e.type == EntryType::SymbolicLink) continue;
            if (e.type == EntryType::Directory) {
                queue.emplace_back(join_path(path, e.name), depth + 1);
                continue;
            }
            const auto extension = file_extension(e.name);
            if (!extension || !is_media_extension(*extension)) continue;
            files.push_back({join_path(path, e.name), e.type == EntryType::RegularFile});
            if (files.size() > limits.songs)
                return fail("Media folder exceeded the safe song limit");
        }
    }
    std::sort(files.begin(), files.end(), [](const MediaFile& a, const MediaFile& b) {
        return component_order_less(a.path, b.path);
    });
    return files;
}

// The CD+G partner's real path: the extension replaced by cdg, else by CDG,
// naming an existing regular file (links followed).
std::string cdg_partner(std::string_view path, std::string_view extension) {
    std::string candidate(path.substr(0, path.size() - extension.size()));
    for (const char* partner_extension : {"cdg", "CDG"}) {
        candidate.resize(path.size() - extension.size());
        candidate += partner_extension;
        if (is_regular_file(candidate)) return candidate;
    }
    return {};
}

void split_artist_title(std::string_view name, Track& track) {
    const std::size_t dash = name.find(" - ");
    if (dash == std::string_view::npos) {
        track.title = std::string(name);
        return;
    }
    track.artist = std::string(trim_unicode_whitespace(name.substr(0, dash)));
    track.title = std::string(trim_unicode_whitespace(name.substr(dash + 3)));
}

// Tags are read only from regular files: opening a FIFO or a device named like
// a media file could block the build or act on the device.
TagProviderResult tag_provider_of(const MediaFile& file) {
    return file.regular ? read_tag_provider(file.path) : TagProviderResult{};
}

Result<Track> make_track(const std::string& root, const std::string& root_text,
                         const MediaFile& file) {
    const std::string& path = file.path;
    Track track;
    const std::string_view name = last_component(path);
    const std::string_view extension = *file_extension(name);
    const std::string_view stem_bytes = file_stem(name);
    const std::string_view stem = is_valid_utf8(stem_bytes) ? stem_bytes : std::string_view();
    auto [name_text, code] = split_provider_suffix(stem);
    split_artist_title(name_text, track);

    const TagProviderResult tag = tag_provider_of(file);
    switch (tag.kind) {
        case TagProviderResult::Kind::NotFound:
            track.provider = code.value_or("");
            break;
        case TagProviderResult::Kind::FoundUnusable:
            break;
        case TagProviderResult::Kind::Found:
            track.provider = tag.code;
            break;
    }

    KELU_TRY_ASSIGN(const std::string relative, relative_media_path(root, path));
    track.media_rel = join_path(root_text, relative);
    const std::string partner = cdg_partner(path, extension);
    if (!partner.empty()) {
        KELU_TRY_ASSIGN(const std::string partner_relative, relative_media_path(root, partner));
        track.cdg_rel = join_path(root_text, partner_relative);
    }
    return track;
}

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty()) parts.push_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

}  // namespace

Result<std::string> relative_media_path(std::string_view root, std::string_view path) {
    const auto root_parts = components(root);
    const auto path_parts = components(path);
    const bool same_anchor = root.starts_with('/') == path.starts_with('/');
    if (!same_anchor || path_parts.size() < root_parts.size() ||
        !std::equal(root_parts.begin(), root_parts.end(), path_parts.begin())) {
        return fail("Media path does not lie under its root: " + lossy_utf8(path));
    }
    std::string rest;
    for (std::size_t i = root_parts.size(); i < path_parts.size(); ++i) {
        if (!rest.empty()) rest += '/';
        rest += path_parts[i];
    }
    return lossy_utf8(rest);
}

Result<std::vector<Track>> scan_media_roots(const std::vector<std::string>& canonical_roots,
                                            const ScanLimits& limits) {
    std::vector<Track> found;
    std::vector<std::string> real_paths;
    for (const std::string& root : canonical_roots) {
        KELU_TRY_ASSIGN(std::vector<MediaFile> files, walk_root(root, limits));
        const std::string root_text = lossy_utf8(root);
        for (MediaFile& file : files) {
            KELU_TRY_ASSIGN(Track track, make_track(root, root_text, file));
            found.push_back(std::move(track));
            real_paths.push_back(std::move(file.path));
        }
    }

    // Order by text, then by the real bytes, then by discovery, so that the
    // first occurrence of a real path comes first among its repeats.
    std::vector<std::size_t> order(found.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (const auto c = found[a].media_rel <=> found[b].media_rel; c != 0) return c < 0;
        if (const auto c = real_paths[a] <=> real_paths[b]; c != 0) return c < 0;
        return a < b;
    });
    std::vector<Track> tracks;
    tracks.reserve(found.size());
    const std::string* previous = nullptr;
    for (const std::size_t i : order) {
        if (previous != nullptr && *previous == real_paths[i]) continue;
        previous = &real_paths[i];
        found[i].ordinal = static_cast<std::uint32_t>(tracks.size());
        tracks.push_back(std::move(found[i]));
    }
    return tracks;
}

}  // namespace kelu::indexer

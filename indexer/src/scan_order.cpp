#include "scan_order.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "kelu/platform/process.hpp"
#include "kelu/text.hpp"

namespace kelu::indexer {
namespace {

// Compares the texts that the pieces make one after another, without joining
// them.
int compare_joined(std::array<std::string_view, 3> a, std::array<std::string_view, 3> b) {
    std::size_t in_a = 0;
    std::size_t in_b = 0;
    for (;;) {
        while (a[in_a].empty() && in_a + 1 < a.size()) ++in_a;
        while (b[in_b].empty() && in_b + 1 < b.size()) ++in_b;
        const bool a_done = a[in_a].empty();
        const bool b_done = b[in_b].empty();
        if (a_done || b_done) return static_cast<int>(b_done) - static_cast<int>(a_done);
        const std::size_t n = std::min(a[in_a].size(), b[in_b].size());
        if (const int c = a[in_a].substr(0, n).compare(b[in_b].substr(0, n)); c != 0) return c;
        a[in_a].remove_prefix(n);
        b[in_b].remove_prefix(n);
    }
}

int compare_real_paths(const TrackRef& a, const TrackRef& b) {
    const std::string& in_a = a.run->directory_path;
    const std::string& in_b = b.run->directory_path;
    return compare_joined({in_a, separator_after(in_a), file_name(a)},
                          {in_b, separator_after(in_b), file_name(b)});
}

// Compares the media_rel texts that the tracks will have, then their real
// paths, without making either.
int compare_tracks(const TrackRef& a, const TrackRef& b) {
    const std::string_view name_a = file_name(a);
    const std::string_view name_b = file_name(b);
    const std::string lossy_a = is_valid_utf8(name_a) ? std::string() : lossy_utf8(name_a);
    const std::string lossy_b = is_valid_utf8(name_b) ? std::string() : lossy_utf8(name_b);
    const std::string& in_a = a.run->directory_text;
    const std::string& in_b = b.run->directory_text;
    const int c = compare_joined(
        {in_a, separator_after(in_a), lossy_a.empty() ? name_a : std::string_view(lossy_a)},
        {in_b, separator_after(in_b), lossy_b.empty() ? name_b : std::string_view(lossy_b)});
    return c != 0 ? c : compare_real_paths(a, b);
}

bool index_less(const TrackRef& a, const TrackRef& b) {
    return compare_tracks(a, b) < 0;
}

// One thing a directory holds, as it sorts among the others: a track by its
// name's text, a child directory (no run; index is its place in the queue) by
// its name's text and a slash, with which every path below it goes on. No
// name holds a slash, so a child's key is never a track's, and the keys of two
// children are equal only when their names decode alike.
struct Entry {
    std::string_view key;
    TrackRef item;
};

bool is_child(const Entry& entry) {
    return entry.item.run == nullptr;
}

bool entry_less(const Entry& a, const Entry& b) {
    if (a.key != b.key) return a.key < b.key;
    if (is_child(a) || is_child(b)) {
        // Two children alike: they are put in any fixed order, and found.
        return is_child(a) && is_child(b) ? a.item.index < b.item.index : is_child(b);
    }
    return file_name(a.item) < file_name(b.item);  // one directory: the names decide
}

struct SortedDirectory {
    std::vector<Entry> entries;
    std::vector<std::string> texts;  // the keys of names that are not UTF-8
    bool children_alike = false;
};

SortedDirectory sort_directory(const RootScan& scan, std::size_t index,
                               const std::vector<std::string>& child_keys) {
    const ScannedDirectory& directory = scan.directories[index];
    SortedDirectory sorted;
    for (std::size_t c = directory.first_child; c < directory.first_child + directory.children; ++c)
        sorted.entries.push_back({child_keys[c], {nullptr, c}});
    std::size_t not_text = 0;
    for (std::size_t r = directory.first_run; r < directory.first_run + directory.runs; ++r) {
        const CheckedRun& run = scan.runs[r];
        for (std::size_t i = 0; i < run.files.size(); ++i) {
            std::string_view key = file_name({&run, i});
            if (is_valid_utf8(key)) {
                sorted.entries.push_back({key, {&run, i}});
            } else {
                sorted.entries.push_back({{}, {&run, i}});
                ++not_text;
            }
        }
    }
    // Room for every text first: the keys point into them.
    sorted.texts.reserve(not_text);
    for (Entry& entry : sorted.entries) {
        if (is_child(entry) || !entry.key.empty()) continue;
        entry.key = sorted.texts.emplace_back(lossy_utf8(file_name(entry.item)));
    }
    std::sort(sorted.entries.begin(), sorted.entries.end(), entry_less);
    sorted.children_alike =
        std::adjacent_find(sorted.entries.begin(), sorted.entries.end(),
                           [](const Entry& a, const Entry& b) {
                               return is_child(a) && is_child(b) && a.key == b.key;
                           }) != sorted.entries.end();
    return sorted;
}

// The tracks read depth first, each directory's entries in their sorted order.
std::vector<TrackRef> depth_first(const std::vector<SortedDirectory>& directories,
                                  std::size_t tracks) {
    std::vector<TrackRef> order;
    order.reserve(tracks);
    prefer_large_pages(order.data(), tracks * sizeof(TrackRef));
    struct Position {
        std::size_t directory = 0;
        std::size_t next = 0;
    };
    std::vector<Position> path = {{0, 0}};
    while (!path.empty()) {
        Position& at = path.back();
        const std::vector<Entry>& entries = directories[at.directory].entries;
        if (at.next == entries.size()) {
            path.pop_back();
            continue;
        }
        const Entry& entry = entries[at.next++];
        if (is_child(entry)) {
            path.push_back({entry.item.index, 0});
        } else {
            order.push_back(entry.item);
        }
    }
    return order;
}

std::vector<TrackRef> every_track(const RootScan& scan) {
    std::vector<TrackRef> all;
    for (const CheckedRun& run : scan.runs) {
        for (std::size_t i = 0; i < run.files.size(); ++i) all.push_back({&run, i});
    }
    return all;
}

// The tracks and child directories that a directory holds.
std::size_t entry_count(const RootScan& scan, const ScannedDirectory& directory) {
    std::size_t entries = directory.children;
    for (std::size_t r = directory.first_run; r < directory.first_run + directory.runs; ++r)
        entries += scan.runs[r].files.size();
    return entries;
}

}  // namespace

std::string_view separator_after(std::string_view directory) {
    return directory.empty() || directory.back() == '/' ? "" : "/";
}

std::size_t media_count(const RootScan& scan) {
    std::size_t files = 0;
    for (const CheckedRun& run : scan.runs) files += run.files.size();
    return files;
}

std::string_view file_name(const TrackRef& ref) {
    return ref.run->name_of(ref.run->files[ref.index]);
}

std::vector<TrackRef> order_root(const RootScan& scan, WorkerPool& pool) {
    const std::size_t count = scan.directories.size();
    std::vector<std::string> child_keys(count);
    for (std::size_t i = 1; i < count; ++i)
        child_keys[i] = lossy_utf8(scan.directories[i].name) + '/';
    // The directories are sorted on the pool in groups of some thousand
    // entries: waking a worker costs more than sorting a small directory.
    constexpr std::size_t group_entries = 8192;
    std::vector<SortedDirectory> sorted(count);
    for (std::size_t first = 0; first < count;) {
        std::size_t end = first;
        for (std::size_t entries = 0; end < count && entries < group_entries; ++end)
            entries += entry_count(scan, scan.directories[end]);
        pool.submit([&, first, end] {
            for (std::size_t i = first; i < end; ++i)
                sorted[i] = sort_directory(scan, i, child_keys);
        });
        first = end;
    }
    pool.wait();

    const bool alike = std::any_of(sorted.begin(), sorted.end(),
                                   [](const SortedDirectory& d) { return d.children_alike; });
    if (!alike) return depth_first(sorted, media_count(scan));
    std::vector<TrackRef> all = every_track(scan);
    std::sort(all.begin(), all.end(), index_less);
    return all;
}

std::vector<TrackRef> merge_roots(std::vector<TrackRef> earlier, std::vector<TrackRef> later) {
    if (earlier.empty()) return later;
    if (later.empty()) return earlier;
    std::vector<TrackRef> merged;
    merged.reserve(earlier.size() + later.size());
    // std::merge takes the first range's element of two equivalent ones first.
    std::merge(earlier.begin(), earlier.end(), later.begin(), later.end(),
               std::back_inserter(merged), index_less);
    return merged;
}

void keep_first_of_each_file(std::vector<TrackRef>& order) {
    const auto same_file = [](const TrackRef& a, const TrackRef& b) {
        return compare_real_paths(a, b) == 0;
    };
    order.erase(std::unique(order.begin(), order.end(), same_file), order.end());
}

}  // namespace kelu::indexer

#include "kelu/indexer/scan.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "kelu/indexer/keys.hpp"
#include "kelu/indexer/providers.hpp"
#include "kelu/indexer/tag_provider.hpp"
#include "kelu/platform/process.hpp"
#include "kelu/platform/worker_pool.hpp"
#include "kelu/text.hpp"
#include "scan_order.hpp"
#include "scan_walk.hpp"

namespace kelu::indexer {
namespace {

// The text of the path of a name in a directory shown as directory_text, the
// name's extension replaced when one is given: the joined path's text, since
// an invalid sequence never takes in an ASCII byte such as the slash or the
// dot. It is made in one allocation of the exact size.
std::string path_text(std::string_view directory_text, std::string_view name,
                      std::string_view extension = {}) {
    if (!extension.empty()) name.remove_suffix(file_extension(name)->size());
    const bool valid = is_valid_utf8(name);
    std::string text;
    text.reserve(directory_text.size() + 1 + (valid ? name.size() : 3 * name.size()) +
                 extension.size());
    text += directory_text;
    text += separator_after(directory_text);
    if (valid) {
        text += name;
    } else {
        text += lossy_utf8(name);
    }
    text += extension;
    return text;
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

// The artist, title and provider of a checked media file's track.
void name_track(const CheckedRun& run, const CheckedMedia& file, Track& track) {
    const std::string_view name = run.name_of(file);
    const std::string_view stem_bytes = file_stem(name);
    const std::string_view stem = is_valid_utf8(stem_bytes) ? stem_bytes : std::string_view();
    auto [name_text, code] = split_provider_suffix(stem);
    split_artist_title(name_text, track);
    switch (file.tag) {
        case TagProviderResult::Kind::NotFound:
            track.provider = code.value_or("");
            break;
        case TagProviderResult::Kind::FoundUnusable:
            break;
        case TagProviderResult::Kind::Found:
            track.provider = run.codes[file.code];
            break;
    }
}

// The track of a checked media file.
void make_track(const TrackRef& ref, std::uint32_t ordinal, Track& track) {
    const CheckedRun& run = *ref.run;
    const CheckedMedia& file = run.files[ref.index];
    const std::string_view name = run.name_of(file);
    name_track(run, file, track);
    track.media_rel = path_text(run.directory_text, name);
    if (file.partner != CheckedMedia::Partner::none) {
        const bool lower = file.partner == CheckedMedia::Partner::cdg;
        track.cdg_rel = path_text(run.directory_text, name, lower ? "cdg" : "CDG");
    }
    track.ordinal = ordinal;
}

// Makes the tracks of the files in order, in parts on the pool.
void make_tracks(const std::vector<TrackRef>& order, std::vector<Track>& tracks, WorkerPool& pool) {
    constexpr std::size_t part = 4096;
    for (std::size_t first = 0; first < order.size(); first += part) {
        pool.submit([&, first] {
            const std::size_t end = std::min(order.size(), first + part);
            for (std::size_t i = first; i < end; ++i)
                make_track(order[i], static_cast<std::uint32_t>(i), tracks[i]);
        });
    }
    pool.wait();
}

// Makes the memory present in large pages, in parts on the pool, so that the
// threads share what fresh pages cost while the pool has other work to do.
void fault_in_on_pool(void* start, std::size_t bytes, WorkerPool& pool) {
    prefer_large_pages(start, bytes);
    constexpr std::uintptr_t part = std::uintptr_t{8} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(start);
    for (std::uintptr_t at = begin; at < begin + bytes;) {
        const std::uintptr_t end = std::min(begin + bytes, (at / part + 1) * part);
        pool.submit([at, end] { fault_in_pages(reinterpret_cast<void*>(at), end - at); });
        at = end;
    }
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

// The key adders of a map, lent to one task at a time each.
class AdderShelf {
public:
    AdderShelf(KeyMap& keys, std::size_t adders) {
        for (std::size_t i = 0; i < adders; ++i) free_.push_back(&keys.adder(i));
    }
    KeyAdder& take() {
        std::unique_lock lock(mutex_);
        returned_.wait(lock, [this] { return !free_.empty(); });
        KeyAdder* adder = free_.back();
        free_.pop_back();
        return *adder;
    }
    void put(KeyAdder& adder) {
        {
            const std::lock_guard lock(mutex_);
            free_.push_back(&adder);
        }
        returned_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<KeyAdder*> free_;
};

// Adds the keys of a checked run's tracks under the files' numbers as found.
// A run numbered beyond what an ordinal holds is left out; the scan then
// derives the keys of all tracks again once they are made.
void add_run_keys(const CheckedRun& run, AdderShelf& shelf) {
    if (run.first_number + run.files.size() >= KeyMap::unnumbered) return;
    KeyAdder& adder = shelf.take();
    struct Return {
        AdderShelf& shelf;
        KeyAdder& adder;
        ~Return() { shelf.put(adder); }
    } give_back{shelf, adder};
    Track track;
    for (std::size_t i = 0; i < run.files.size(); ++i) {
        track = Track();
        name_track(run, run.files[i], track);
        // The keys take the last component of media_rel: the name's text.
        track.media_rel = path_text({}, run.name_of(run.files[i]));
        track.ordinal = static_cast<std::uint32_t>(run.first_number + i);
        add_track_keys(adder, track);
    }
}

// The number of each found file's track, the files dropped left unnumbered.
std::vector<std::uint32_t> track_numbers(const std::vector<TrackRef>& order, std::uint64_t found) {
    std::vector<std::uint32_t> numbers(static_cast<std::size_t>(found), KeyMap::unnumbered);
    for (std::size_t i = 0; i < order.size(); ++i)
        numbers[static_cast<std::size_t>(order[i].run->first_number + order[i].index)] =
            static_cast<std::uint32_t>(i);
    return numbers;
}

}  // namespace

Result<std::string> relative_media_path(std::string_view root, std::string_view path) {
    // A path that is the root, a slash and the rest, none of them with an empty
    // component, needs no taking apart: the common case of a canonical root.
    if (root.size() > 1 && path.size() > root.size() + 1 && path.starts_with(root) &&
        path[root.size()] == '/' && root.starts_with('/') && !root.ends_with('/') &&
        root.find("//") == std::string_view::npos) {
        const std::string_view rest = path.substr(root.size() + 1);
        if (!rest.starts_with('/') && !rest.ends_with('/') &&
            rest.find("//") == std::string_view::npos)
            return lossy_utf8(rest);
    }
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

struct MediaScan::State {
    explicit State(std::size_t workers) : pool(workers, pool_waiting_tasks) {}
    std::deque<RootScan> scans;  // what the tasks write into and the order points to
    std::vector<TrackRef> order;
    std::vector<Track> tracks;  // made already when made is set
    bool made = false;
    // Last, so that its tasks end before what they use goes.
    WorkerPool pool;
};

MediaScan::MediaScan(std::unique_ptr<State> state) : state_(std::move(state)) {}
MediaScan::MediaScan(MediaScan&&) noexcept = default;
MediaScan& MediaScan::operator=(MediaScan&&) noexcept = default;
MediaScan::~MediaScan() = default;

std::vector<Track> MediaScan::make_tracks() && {
    State& state = *state_;
    if (!state.made) {
        state.tracks.resize(state.order.size());
        indexer::make_tracks(state.order, state.tracks, state.pool);
    }
    std::vector<Track> tracks = std::move(state.tracks);
    state_.reset();
    return tracks;
}

Result<MediaScan> scan_media(const std::vector<std::string>& canonical_roots,
                             const ScanLimits& limits, KeyMap* keys) {
    const std::size_t workers = limits.tag_workers == 0 ? processor_count() : limits.tag_workers;
    auto state = std::make_unique<MediaScan::State>(workers);
    // Half the threads read the files' tags and half derive the keys of the
    // files read. Every open and close of a file takes one lock of the
    // process, and more readers would mostly wait for each other there.
    const std::size_t readers =
        limits.tag_workers == 0 ? std::max<std::size_t>(workers / 2, 1) : workers;
    std::optional<AdderShelf> shelf;
    if (keys != nullptr) {
        *keys = KeyMap(readers + 1);  // and one for a task run by a reader itself
        shelf.emplace(*keys, readers + 1);
    }
    // Room for every run of a root, so that the readers never wait for it.
    WorkerPool deriving(readers, limits.songs + 1);
    // Called by the tasks, which may run until the pool has waited for them.
    RunChecked derive;
    if (keys != nullptr) {
        derive = [&](const CheckedRun& run) {
            deriving.submit([&run, &shelf] { add_run_keys(run, *shelf); });
        };
    }
    std::uint64_t found = 0;
    {
        WorkerPool reading(readers, pool_waiting_tasks);
        for (const std::string& root : canonical_roots) {
            RootScan& scan = state->scans.emplace_back();
            const Status walked = walk_root(root, limits, scan, reading, readers, found, derive);
            reading.wait();  // the tasks write into the scan's runs
            deriving.wait();
            KELU_TRY(walked);
        }
    }
    std::vector<TrackRef>& order = state->order;
    for (const RootScan& scan : state->scans)
        order = merge_roots(std::move(order), order_root(scan, state->pool));
    if (canonical_roots.size() > 1) keep_first_of_each_file(order);
    // Ordinals are 32-bit: one more track would wrap to 0.
    if (order.size() > limits.tracks) return fail(std::string(track_limit_message));
    // The tracks' memory is made present on the pool before they are made
    // there, while the key map's build starts.
    std::vector<Track>& tracks = state->tracks;
    tracks.reserve(order.size());
    fault_in_on_pool(tracks.data(), tracks.capacity() * sizeof(Track), state->pool);
    if (keys != nullptr) {
        if (found < KeyMap::unnumbered) {
            keys->renumber(track_numbers(order, found));
        } else {
            // Files beyond what an ordinal holds had no keys derived: it is done again.
            tracks.resize(order.size());
            make_tracks(order, tracks, state->pool);
            state->made = true;
            *keys = derive_keys(tracks);
        }
    }
    return MediaScan(std::move(state));
}

Result<std::vector<Track>> scan_media_roots(const std::vector<std::string>& canonical_roots,
                                            const ScanLimits& limits, KeyMap* keys) {
    KELU_TRY_ASSIGN(MediaScan scan, scan_media(canonical_roots, limits, keys));
    return std::move(scan).make_tracks();
}

}  // namespace kelu::indexer

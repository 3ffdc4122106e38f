#include "kelu/indexer/keys.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

#include "kelu/indexer/providers.hpp"
#include "kelu/json.hpp"
#include "kelu/platform/worker_pool.hpp"
#include "kelu/text.hpp"

namespace kelu::indexer {
namespace {

bool is_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Appends the normalised text to out. Working byte by byte is exact: every byte
// of a character outside ASCII is a separator, and a run of separators makes one space.
void append_normalized(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    bool previous_was_separator = true;
    for (char c : text) {
        c = ascii_lower(c);
        if (is_key_char(c)) {
            out.push_back(c);
            previous_was_separator = false;
        } else {
            if (!previous_was_separator) out.push_back(' ');
            previous_was_separator = true;
        }
    }
    if (out.size() > start && out.back() == ' ') out.pop_back();
}

// The distinct words of a normalised text in ascending byte order.
void distinct_sorted_words(std::string_view normalized, std::vector<std::string_view>& words) {
    words.clear();
    while (!normalized.empty()) {
        const std::size_t space = normalized.find(' ');
        words.push_back(normalized.substr(0, space));
        if (space == std::string_view::npos) break;
        normalized.remove_prefix(space + 1);
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
}

void join_words(const std::vector<std::string_view>& words, std::string& out) {
    out.clear();
    for (const std::string_view w : words) {
        if (!out.empty()) out += ' ';
        out += w;
    }
}

// Calls visit with each word pair key, in order, reusing one buffer.
template <class Visit>
void for_each_word_pair(const std::vector<std::string_view>& words, std::string& buffer,
                        Visit&& visit) {
    if (words.size() < 2 || words.size() > 8) return;
    for (std::size_t i = 0; i < words.size(); ++i) {
        for (std::size_t j = i + 1; j < words.size(); ++j) {
            buffer.assign(words[i]);
            buffer += ' ';
            buffer += words[j];
            visit(std::string_view(buffer));
        }
    }
}

// Fewer tracks than this are not worth an adder of their own.
constexpr std::size_t tracks_per_adder = 4096;

// Reused buffers of one derivation, so a track costs no allocations once warm.
struct Scratch {
    std::string title;
    std::string artist;
    std::string normalized;
    std::string reversed;
    std::string joined;
    std::string pair;
    std::vector<std::string_view> words;
};

// The sorted words key and the word pairs of a normalised text.
template <class Visit>
void visit_sorted_words_and_pairs(std::string_view normalized, Scratch& s, Visit& visit) {
    distinct_sorted_words(normalized, s.words);
    join_words(s.words, s.joined);
    visit(std::string_view(s.joined));
    for_each_word_pair(s.words, s.pair, visit);
}

// The normalised text of raw into out.
std::string_view normalize_into(std::string& out, std::string_view raw) {
    out.clear();
    append_normalized(out, raw);
    return out;
}

// The normalised text of x, a space and y, from the normalised x and y: the
// space only separates, so the result is the two joined by one space, or
// whichever of them is not empty.
std::string_view join_normalized(std::string& out, std::string_view x, std::string_view y) {
    out.assign(x);
    if (!x.empty() && !y.empty()) out += ' ';
    out += y;
    return out;
}

// Each catalog code with the normalised "name" of its entry (empty when the
// name is not text), in catalog order.
const std::vector<std::pair<std::string, std::string>>& catalog_name_keys() {
    static const auto table = [] {
        std::vector<std::pair<std::string, std::string>> rows;
        for (const auto& entry : provider_catalog()["providers"]) {
            const JsonValue* code = find_json_member(entry, "code", JsonValue::value_t::string);
            if (!code) continue;
            const JsonValue* name = find_json_member(entry, "name", JsonValue::value_t::string);
            rows.emplace_back(
                code->get<std::string>(),
                name ? normalize_key_text(name->get_ref<const std::string&>()) : std::string());
        }
        return rows;
    }();
    return table;
}

}  // namespace

std::string normalize_key_text(std::string_view text) {
    std::string out;
    append_normalized(out, text);
    return out;
}

std::string sorted_words_key(std::string_view text) {
    const std::string normalized = normalize_key_text(text);
    std::vector<std::string_view> words;
    distinct_sorted_words(normalized, words);
    std::string out;
    join_words(words, out);
    return out;
}

std::vector<std::string> word_pair_keys(std::string_view text) {
    const std::string normalized = normalize_key_text(text);
    std::vector<std::string_view> words;
    distinct_sorted_words(normalized, words);
    std::vector<std::string> pairs;
    std::string buffer;
    for_each_word_pair(words, buffer, [&](std::string_view pair) { pairs.emplace_back(pair); });
    return pairs;
}

void add_key(KeyMap& map, std::string_view key, std::uint32_t ordinal) {
    map.add(key, ordinal);
}

namespace {

template <class Visit>
void visit_track_keys(const Track& track, Visit&& visit) {
    thread_local Scratch s;

    visit(normalize_into(s.title, track.title));

    if (!track.provider.empty()) {
        visit(normalize_into(s.normalized, track.provider));
        for (const auto& [code, name_key] : catalog_name_keys()) {
            if (code == track.provider) visit(std::string_view(name_key));
        }
    }

    if (!track.artist.empty()) {
        normalize_into(s.artist, track.artist);
        visit(join_normalized(s.normalized, s.artist, s.title));
        visit(join_normalized(s.reversed, s.title, s.artist));
        visit_sorted_words_and_pairs(s.normalized, s, visit);
    }

    const std::string_view stem = file_stem(last_component(track.media_rel));
    visit(normalize_into(s.normalized, stem));
    visit_sorted_words_and_pairs(s.normalized, s, visit);
}

}  // namespace

void for_each_track_key(const Track& track, const std::function<void(std::string_view)>& visit) {
    visit_track_keys(track, visit);
}

void add_track_keys(KeyAdder& adder, const Track& track) {
    // The track's keys are gathered first and added as one batch, in which a
    // key repeated is added once.
    thread_local std::string texts;
    thread_local std::vector<std::size_t> ends;
    thread_local std::vector<std::string_view> keys;
    texts.clear();
    ends.clear();
    visit_track_keys(track, [&](std::string_view key) {
        if (key.size() < 2) return;
        texts.append(key);
        ends.push_back(texts.size());
    });
    keys.clear();
    std::size_t begin = 0;
    for (const std::size_t end : ends) {
        keys.emplace_back(texts.data() + begin, end - begin);
        begin = end;
    }
    adder.add_all(keys, track.ordinal);
}

void add_track_keys(KeyMap& map, const Track& track) {
    add_track_keys(map.adder(0), track);
}

KeyMap derive_keys(const std::vector<Track>& tracks) {
    // Each adder takes a consecutive range of tracks, so the map is the one
    // that adding every track in order on one thread makes.
    const std::size_t workers = processor_count();
    const std::size_t adders =
        std::clamp<std::size_t>(tracks.size() / tracks_per_adder, 1, workers);
    KeyMap map(adders);
    WorkerPool pool(adders, adders);
    for (std::size_t a = 0; a < adders; ++a) {
        // Taken here: handing out an adder marks the map unsorted.
        KeyAdder& adder = map.adder(a);
        pool.submit([&tracks, &adder, a, adders] {
            const std::size_t end = (a + 1) * tracks.size() / adders;
            for (std::size_t t = a * tracks.size() / adders; t < end; ++t)
                add_track_keys(adder, tracks[t]);
        });
    }
    pool.wait();
    return map;
}

}  // namespace kelu::indexer

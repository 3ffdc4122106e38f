// A synthetic karaoke library for the benchmarks: tracks as the scan makes them,
// with artists and titles drawn from syllable words so that they share words the
// way real ones do.
#pragma once

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "kelu/indexer/track.hpp"

namespace kelu::indexer {

// Words made of syllables, so titles and artists share words the way real ones do.
inline std::vector<std::string> make_words(std::mt19937_64& rng, std::size_t count) {
    static const char* syllables[] = {"la", "mo", "ri", "ka",  "ne",  "so",  "tu",  "vi",  "da",
                                      "pe", "lo", "ma", "zen", "bar", "tor", "lin", "sha", "qu"};
    std::vector<std::string> words;
    std::uniform_int_distribution<int> length(1, 4);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(syllables) - 1);
    for (std::size_t i = 0; i < count; ++i) {
        std::string word;
        for (int s = length(rng); s > 0; --s) word += syllables[pick(rng)];
        word[0] = static_cast<char>(word[0] - 'a' + 'A');
        words.push_back(std::move(word));
    }
    return words;
}

inline std::string phrase(std::mt19937_64& rng, const std::vector<std::string>& words,
                          int min_words, int max_words) {
    std::uniform_int_distribution<int> count(min_words, max_words);
    std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
    std::string out;
    for (int n = count(rng); n > 0; --n) {
        if (!out.empty()) out += ' ';
        out += words[pick(rng)];
    }
    return out;
}

// Tracks as the scan makes them: "<root>/<code><disc>/Artist - Title [CODE].mp3",
// a third of them without a code, numbered in path order.
inline std::vector<Track> synthetic_tracks(std::size_t count) {
    std::mt19937_64 rng(20261004);
    const std::vector<std::string> words = make_words(rng, 30000);
    const std::vector<std::string> artists = [&] {
        std::vector<std::string> names;
        for (int i = 0; i < 20000; ++i) names.push_back(phrase(rng, words, 1, 3));
        return names;
    }();
    static const char* codes[] = {"SF", "SC", "ZM", "CB", "DK", "MRE", "KV", "SBI", ""};
    std::uniform_int_distribution<std::size_t> pick_artist(0, artists.size() - 1);
    std::uniform_int_distribution<std::size_t> pick_code(0, std::size(codes) - 1);
    std::vector<Track> tracks;
    tracks.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Track t;
        t.artist = artists[pick_artist(rng)];
        t.title = phrase(rng, words, 1, 5);
        t.provider = codes[pick_code(rng)];
        const std::string code = t.provider.empty() ? std::string("misc") : t.provider;
        t.media_rel = "/srv/karaoke/" + code + std::to_string(i / 200) + "/" + t.artist + " - " +
                      t.title + (t.provider.empty() ? "" : " [" + t.provider + "]") + ".mp3";
        if (i % 2 == 0) t.cdg_rel = t.media_rel.substr(0, t.media_rel.size() - 3) + "cdg";
        tracks.push_back(std::move(t));
    }
    std::sort(tracks.begin(), tracks.end(),
              [](const Track& a, const Track& b) { return a.media_rel < b.media_rel; });
    for (std::size_t i = 0; i < tracks.size(); ++i)
        tracks[i].ordinal = static_cast<std::uint32_t>(i);
    return tracks;
}

}  // namespace kelu::indexer

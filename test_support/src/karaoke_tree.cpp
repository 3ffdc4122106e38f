#include "kelu/test_support/karaoke_tree.hpp"

#include <array>
#include <random>
#include <vector>

#include "kelu/platform/directory.hpp"

namespace kelu::test_support {
namespace {

constexpr std::size_t files_per_disc = 150;

struct Provider {
    const char* folder;
    const char* code;
};
constexpr std::array<Provider, 8> providers = {{{"Sound Choice", "SC"},
                                                {"Sunfly", "SF"},
                                                {"Zoom Karaoke", "ZM"},
                                                {"Chartbuster", "CB"},
                                                {"DK Karaoke", "DK"},
                                                {"Mr Entertainer", "MRE"},
                                                {"Karaoke Version", "KV"},
                                                {"Various", ""}}};

// Words of syllables, capitalised, so artists and titles share words as real
// ones do.
std::string word(std::mt19937_64& rng) {
    static constexpr std::array<const char*, 24> syllables = {
        "la",  "mo",  "ri",  "ka",  "ne",  "so", "tu", "vi",  "da",  "pe",  "lo", "ma",
        "zen", "bar", "tor", "lin", "sha", "qu", "ro", "bel", "fin", "gar", "hu", "ste"};
    std::uniform_int_distribution<int> length(1, 3);
    std::uniform_int_distribution<std::size_t> pick(0, syllables.size() - 1);
    std::string out;
    for (int s = length(rng); s > 0; --s) out += syllables[pick(rng)];
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

std::string phrase(std::mt19937_64& rng, int most_words) {
    std::uniform_int_distribution<int> count(1, most_words);
    std::string out;
    for (int n = count(rng); n > 0; --n) out += (out.empty() ? "" : " ") + word(rng);
    return out;
}

const char* media_extension(std::mt19937_64& rng) {
    static constexpr std::array<const char*, 10> extensions = {"mp3", "mp3", "mp3", "mp3", "mp3",
                                                               "mp3", "MP3", "mp4", "mkv", "avi"};
    return extensions[std::uniform_int_distribution<std::size_t>(0, extensions.size() - 1)(rng)];
}

// One disc folder of files; false when a file could not be written.
bool write_disc(const Directory& disc, const std::string& code, std::size_t files,
                const std::vector<std::string>& artists, std::mt19937_64& rng,
                KaraokeTreeCounts& counts) {
    std::uniform_int_distribution<std::size_t> pick_artist(0, artists.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    for (std::size_t i = 0; i < files; ++i) {
        std::string stem = artists[pick_artist(rng)] + " - " + phrase(rng, 4);
        if (!code.empty()) stem += " [" + code + "]";
        stem += " " + std::to_string(i);  // names stay distinct within the disc
        const bool partner = percent(rng) < 40;
        if (!disc.create_file(stem + "." + (partner ? "mp3" : media_extension(rng)), ""))
            return false;
        ++counts.media_files;
        if (partner) {
            if (!disc.create_file(stem + ".cdg", "")) return false;
            ++counts.partners;
        }
    }
    if (!disc.create_file("cover.jpg", "") || !disc.create_file("tracklist.txt", "")) return false;
    counts.other_files += 2;
    return true;
}

}  // namespace

KaraokeTreeCounts write_karaoke_tree(const std::string& root, std::size_t media_files,
                                     std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<std::string> artists;
    for (int i = 0; i < 20000; ++i) artists.push_back(phrase(rng, 3));
    KaraokeTreeCounts counts;
    auto top = Directory::open(root);
    if (!top) return {};
    for (std::size_t disc_number = 0; counts.media_files < media_files; ++disc_number) {
        const Provider& provider = providers[disc_number % providers.size()];
        if (disc_number < providers.size()) {
            if (!top->create_child(provider.folder, 0777)) return {};
            ++counts.directories;
        }
        auto folder = top->open_child(provider.folder);
        const std::string code = provider.code;
        const std::string disc_name = (code.empty() ? "Misc" : code) + std::to_string(disc_number);
        if (!folder || !folder->create_child(disc_name, 0777)) return {};
        ++counts.directories;
        auto disc = folder->open_child(disc_name);
        const std::size_t files = std::min(files_per_disc, media_files - counts.media_files);
        if (!disc || !write_disc(*disc, code, files, artists, rng, counts)) return {};
    }
    return counts;
}

}  // namespace kelu::test_support

/*
 * Fills a directory with folders and files named like a karaoke collection, until a wanted number
 * of media files exists. LibraryWriter draws a kind of folder for each entry, takes or opens the
 * current folder of that kind, and writes a media file or some other file into it. Names supplies
 * artists, titles and codes. Every choice comes from one seeded engine, so adding, dropping or
 * moving a single draw changes all that follows it.
 */
#include "kelu/test_support/karaoke_tree.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <vector>

#include "kelu/platform/directory.hpp"

namespace kelu::test_support {
namespace {

// Wraps the random engine. The standard leaves the algorithm of uniform_int_distribution open, so
// one seed may give different trees with different standard libraries.
class Dice {
public:
    explicit Dice(std::uint64_t seed) : engine_(seed) {}
    // The result lies from 0 to n - 1. n must be at least 1, because n - 1 wraps around for 0.
    std::size_t below(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_);
    }
    // True in n of 1000 cases on average: 15 means 1.5 percent. It uses up a draw even when n is 0
    // or 1000.
    bool per_mille(std::size_t n) { return below(1000) < n; }
    template <class List>
    auto pick(const List& list) {
        // The element is returned by value, so picking from a temporary list leaves no reference
        // behind. The list must not be empty.
        return list[below(std::size(list))];
    }
    // A number of `digits` decimal digits, leading zeros kept.
    std::string digits(int digits) {
        std::string out;
        for (int i = 0; i < digits; ++i) out += static_cast<char>('0' + below(10));
        return out;
    }

private:
    std::mt19937_64 engine_;
};

constexpr std::array<std::string_view, 24> onsets = {"b",  "bl", "c", "cr", "d",  "f", "fr", "g",
                                                     "gl", "h",  "j", "k",  "l",  "m", "n",  "p",
                                                     "pr", "qu", "r", "s",  "sk", "t", "v",  "w"};
constexpr std::array<std::string_view, 10> vowels = {"a",  "e",  "i",  "o",  "u",
                                                     "ay", "ee", "oa", "ou", "y"};
// Three of the twelve entries are empty, so a quarter of the syllables end in their vowel.
constexpr std::array<std::string_view, 12> codas = {"",  "",  "",   "n",  "r", "s",
                                                    "l", "t", "nd", "ck", "m", "ng"};

struct Accented {
    char plain;
    std::array<std::string_view, 4> marked;
};
// Only lower-case letters are listed, so the capital at the start of a word is never replaced. A
// mark listed twice for its letter is picked twice as often.
constexpr std::array<Accented, 7> accents = {{{'a', {"\u00e1", "\u00e0", "\u00e2", "\u00e4"}},
                                              {'e', {"\u00e9", "\u00e8", "\u00ea", "\u00eb"}},
                                              {'i', {"\u00ed", "\u00ec", "\u00ee", "\u00ef"}},
                                              {'o', {"\u00f3", "\u00f2", "\u00f4", "\u00f6"}},
                                              {'u', {"\u00fa", "\u00f9", "\u00fb", "\u00fc"}},
                                              {'n', {"\u00f1", "\u00f1", "\u0144", "\u0148"}},
                                              {'c', {"\u00e7", "\u010d", "\u0107", "\u00e7"}}}};

constexpr std::array<std::string_view, 16> kana = {
    "\u3055", "\u304f", "\u3089", "\u306a", "\u307f", "\u304b", "\u305c", "\u307b",
    "\u3057", "\u3064", "\u304d", "\u3088", "\u308b", "\u3072", "\u3068", "\u3086"};
constexpr std::array<std::string_view, 12> kanji = {"\u6625", "\u590f", "\u79cb", "\u51ac",
                                                    "\u82b1", "\u5922", "\u96ea", "\u7a7a",
                                                    "\u6d77", "\u661f", "\u6708", "\u98a8"};
// Each entry is a syllable of two letters, as in the Greek list, while the kana, kanji and hangul
// lists hold single characters.
constexpr std::array<std::string_view, 12> cyrillic = {
    "\u0432\u0430", "\u043b\u0438", "\u043d\u0430", "\u0440\u043e", "\u0441\u044f", "\u043c\u0438",
    "\u043a\u0430", "\u0434\u043e", "\u0442\u0435", "\u043b\u044e", "\u0431\u043e", "\u0437\u0430"};
constexpr std::array<std::string_view, 10> greek = {
    "\u03ac\u03bd", "\u03b8\u03bf", "\u03bb\u03b1", "\u03bc\u03ad", "\u03c1\u03b1",
    "\u03c3\u03bf", "\u03c4\u03b9", "\u03ba\u03b1", "\u03bd\u03b5", "\u03c0\u03bf"};
constexpr std::array<std::string_view, 12> hangul = {"\uc0ac", "\ub791", "\ud558", "\ub298",
                                                     "\ubc14", "\ub2e4", "\ubcc4", "\ube5b",
                                                     "\ub178", "\ub798", "\ub9c8", "\uc74c"};

constexpr std::array<std::string_view, 56> words = {
    "love",    "heart", "night",    "day",      "fire",   "rain",    "dream",   "summer",
    "winter",  "light", "road",     "home",     "river",  "song",    "dance",   "tears",
    "money",   "baby",  "girl",     "world",    "time",   "sky",     "star",    "moon",
    "sun",     "blue",  "gold",     "wild",     "crazy",  "lonely",  "sweet",   "last",
    "forever", "never", "tonight",  "tomorrow", "angel",  "city",    "street",  "ocean",
    "highway", "radio", "paradise", "fever",    "shadow", "thunder", "diamond", "silver",
    "morning", "sugar", "honey",    "storm",    "echo",   "garden",  "window",  "train"};
constexpr std::array<std::string_view, 14> verbs = {"hold", "take", "kiss",  "call",  "want",
                                                    "need", "miss", "chase", "leave", "free",
                                                    "wake", "hear", "show",  "touch"};

struct Label {
    std::string_view code;
    std::string_view folder;
    std::size_t weight;
};
// Weights are relative and need not add up to 100; here they sum to 113. Names::label recomputes
// the sum, so entries can be added without adjusting the others.
constexpr std::array<Label, 18> labels = {{{"SC", "Sound Choice", 30},
                                           {"SF", "Sunfly", 25},
                                           {"CB", "Chartbuster", 10},
                                           {"DK", "DK Karaoke", 8},
                                           {"ZM", "Zoom", 8},
                                           {"KV", "Karaoke Version", 6},
                                           {"MRE", "Mr Entertainer", 5},
                                           {"SBI", "SBI Karaoke", 4},
                                           {"PHM", "Pop Hits Monthly", 3},
                                           {"THM", "Tricerasoft", 3},
                                           {"KF", "KaraFun", 2},
                                           {"SYB", "Sing Your Best", 2},
                                           {"PS", "Priddis", 2},
                                           {"JT", "JT Karaoke", 1},
                                           {"LG", "Legends", 1},
                                           {"TJ", "TJ Media", 1},
                                           {"KY", "Kumyoung", 1},
                                           {"DAM", "DAM", 1}}};
// None of these is a code in labels, which gives names whose bracketed code matches no label.
constexpr std::array<std::string_view, 6> unknown_codes = {"XK", "Q9", "KAR", "HQ", "MP3", "ZZ"};
constexpr std::array<std::string_view, 7> language_folders = {
    "M\u00fasica en Espa\u00f1ol",
    "\u65e5\u672c\u306e\u6b4c",
    "\u0420\u0443\u0441\u0441\u043a\u0430\u044f \u044d\u0441\u0442\u0440\u0430\u0434\u0430",
    "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac",
    "\ud55c\uad6d \uac00\uc694",
    "Can\u00e7\u00f5es do Brasil",
    "Chansons d'\u00e9t\u00e9"};
// Repeated entries act as weights: four of the twelve picks are mp4 in one letter case or the
// other.
constexpr std::array<std::string_view, 12> other_extensions = {
    "mp4", "m4a", "wav", "ogg", "mov", "avi", "mkv", "flac", "webm", "mp4", "mp4", "MP4"};
constexpr std::array<std::string_view, 5> noise_names = {"cover.jpg", "folder.jpg", "notes.txt",
                                                         "readme.nfo", "pack.zip"};

std::string capitalised(std::string word) {
    if (!word.empty())
        word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    return word;
}

// Names of artists, titles and codes, drawn from one die.
class Names {
public:
    // Both pools are drawn here, before the first entry is written. Later names come from these
    // fixed pools, so the same artist turns up in many files and folders.
    explicit Names(Dice& dice) : dice_(dice) {
        for (int i = 0; i < 5000; ++i) artists_.push_back(new_artist());
        for (int i = 0; i < 300; ++i) foreign_.push_back(foreign_artist());
    }
    std::string artist() { return dice_.pick(artists_); }
    std::string foreign() { return dice_.pick(foreign_); }

    std::string title() {
        const auto w = [this] { return capitalised(std::string(dice_.pick(words))); };
        const auto v = [this] { return capitalised(std::string(dice_.pick(verbs))); };
        std::string t;
        // Eight shapes with equal chances; the last one is the default branch, so every draw gives
        // a title that is not empty.
        switch (dice_.below(8)) {
            case 0:
                t = w();
                break;
            case 1:
                t = w() + " " + w();
                break;
            case 2:
                t = w() + " in the " + w();
                break;
            case 3:
                t = "I " + v() + " You";
                break;
            case 4:
                t = "Don't " + v() + " Me " + w();
                break;
            case 5:
                t = w() + " " + w() + " " + w();
                break;
            case 6:
                t = v() + " My " + w();
                break;
            default:
                t = "Another " + w();
        }
        // Accents go in before the kana are appended. The two draws are independent, so a title
        // can have both.
        if (dice_.per_mille(40)) t = accented(t);
        if (dice_.per_mille(20)) t += " " + run_of(kana, 3);
        return t;
    }

    std::string code() {
        // One code in twenty is unknown. The rest follow the label weights, and 7 percent of those
        // are turned to lower case.
        if (dice_.per_mille(50)) return std::string(dice_.pick(unknown_codes));
        std::string c(label().code);
        if (dice_.per_mille(70))
            for (char& ch : c) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return c;
    }

    const Label& label() {
        std::size_t total = 0;
        for (const Label& l : labels) total += l.weight;
        // Walks the weights until the draw falls inside one. With 60, the first label takes off 30
        // and the second 25, and the remaining 5 is below the third label's 10, so the third is
        // returned.
        std::size_t at = dice_.below(total);
        for (const Label& l : labels) {
            if (at < l.weight) return l;
            at -= l.weight;
        }
        // The draw is below the total, so the loop has already returned; this line gives the
        // function a result on every path.
        return labels[0];
    }

private:
    template <class List>
    std::string run_of(const List& list, std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += dice_.pick(list);
        return out;
    }
    std::string word() {
        std::string out;
        // One to three syllables. The count is drawn once, when the loop starts.
        for (std::size_t s = 1 + dice_.below(3); s > 0; --s)
            out += std::string(dice_.pick(onsets)) + std::string(dice_.pick(vowels)) +
                   std::string(dice_.pick(codas));
        return capitalised(out);
    }
    std::string accented(const std::string& text) {
        std::string out;
        // Works byte by byte. This is sound for UTF-8 as well, since the bytes of a longer
        // character never equal an ASCII letter.
        for (const char c : text) {
            const auto found = std::find_if(accents.begin(), accents.end(),
                                            [&](const Accented& a) { return a.plain == c; });
            // The die is thrown only for letters that have marks, about a third of which are
            // replaced. A text can therefore come back unchanged.
            if (found != accents.end() && dice_.per_mille(350)) {
                out += dice_.pick(found->marked);
            } else {
                out += c;
            }
        }
        return out;
    }
    std::string foreign_artist() {
        // The four scripts are equally likely. Japanese and Cyrillic names have two parts with a
        // space between, Greek and Korean ones a single run.
        switch (dice_.below(4)) {
            case 0:
                return run_of(kanji, 2) + " " + run_of(kana, 2 + dice_.below(2));
            case 1:
                return run_of(cyrillic, 2 + dice_.below(2)) + " " + run_of(cyrillic, 3);
            case 2:
                return run_of(greek, 3);
            default:
                return run_of(hangul, 2 + dice_.below(2));
        }
    }
    std::string new_artist() {
        // The shares are 5 percent foreign, 21 "The ...s", 7 "... and the ...s", 4 "DJ ..." and 63
        // two plain words. Foreign names return early and so skip the accents.
        const std::size_t x = dice_.below(100);
        if (x < 5) return foreign_artist();
        std::string base;
        if (x < 26) {
            base = "The " + word() + "s";
        } else if (x < 33) {
            base = word() + " and the " + word() + "s";
        } else if (x < 37) {
            base = "DJ " + word();
        } else {
            base = word() + " " + word();
        }
        return dice_.per_mille(60) ? accented(base) : base;
    }

    // Held by reference, so names and all other choices advance the same engine. The Dice must
    // outlive this object.
    Dice& dice_;
    std::vector<std::string> artists_;
    std::vector<std::string> foreign_;  // in other scripts, for the language folders
};

enum class Kind { disc, artist, incoming, video, language };

struct Folder {
    // Empty until the folder has been opened, which is how current tells a fresh entry from one in
    // use.
    std::optional<Directory> directory;
    // Counts media files and other files but not the .cdg partners, so a folder can hold more
    // files than this says.
    std::size_t files = 0;
    std::string artist;           // whose folder it is, for an artist's folder
    std::string code;             // the label's, for a disc folder
    std::set<std::string> names;  // in lower case: no two names alike on any system
};

// Keeps one open folder per kind and spreads entries over them. A false result from its write
// methods means that a folder or file could not be made, and the run ends there.
class LibraryWriter {
public:
    LibraryWriter(const Directory& top, std::uint64_t seed)
        : top_(top), dice_(seed), names_(dice_) {}

    // Writes one entry: a media file (with its partner), or a file of another kind.
    bool write_entry() {
        const std::size_t x = dice_.below(100);
        // The shares are disc 45, artist 25, incoming 15, video 8 and language 7 percent.
        const Kind kind = x < 45   ? Kind::disc
                          : x < 70 ? Kind::artist
                          : x < 85 ? Kind::incoming
                          : x < 93 ? Kind::video
                                   : Kind::language;
        Folder* folder = current(kind);
        if (folder == nullptr) return false;
        if (dice_.per_mille(15)) return write_other(*folder);
        return write_media(*folder, kind);
    }

    const KaraokeTreeCounts& counts() const { return counts_; }

private:
    std::string stem(Kind kind, const Folder& folder, const std::string& code) {
        // Most files in an artist's folder carry that artist, and most in a language folder a
        // foreign one. The remainder take any artist, so folder and file name can disagree.
        std::string artist = kind == Kind::artist && dice_.per_mille(900)     ? folder.artist
                             : kind == Kind::language && dice_.per_mille(700) ? names_.foreign()
                                                                              : names_.artist();
        if (dice_.per_mille(50)) artist += " feat. " + names_.artist();
        const std::string title = names_.title();
        // Drawn for every stem, although only some shapes use it. Code SC gives for example
        // SC1234-05; the digits have no tie to the number in the disc folder's name.
        const std::string number = code + dice_.digits(4) + "-" + dice_.digits(2);
        // Shape 0 is the common "artist - title [code]". A disc file gets it directly in 60
        // percent of cases and through half of the other 40, so 80 percent in all.
        const std::size_t shape = kind == Kind::disc && dice_.per_mille(600) ? 0 : dice_.below(100);
        if (shape < 50) return artist + " - " + title + " [" + code + "]";
        if (shape < 65) return "[" + code + "] " + artist + " - " + title;
        if (shape < 77) return artist + " - " + title;
        if (shape < 83) return number + " - " + artist + " - " + title;
        if (shape < 87) return title + " [" + code + "]";
        if (shape < 91)
            return artist + " ft. " + names_.artist() + " - " + title + " (Karaoke Version) [" +
                   code + "]";
        if (shape < 94) return artist + " - " + title + " - Live [" + code + "]";
        if (shape < 97) return artist + " - " + title + " [" + number + "]";
        return artist + " - " + title + " (" + code + ")";
    }

    std::string extension(Kind kind) {
        // Videos are mp4 four times in five. The rest share the general mix: 70 percent mp3, 2
        // percent in odd letter case and 28 percent from other_extensions.
        if (kind == Kind::video && dice_.per_mille(800)) return "mp4";
        const std::size_t x = dice_.below(100);
        if (x < 70) return "mp3";
        if (x < 72) return dice_.per_mille(500) ? "MP3" : "Mp3";
        return std::string(dice_.pick(other_extensions));
    }

    // The name made unique in its folder, whatever the letter case.
    std::string unique(Folder& folder, const std::string& stem, std::string_view extension) {
        std::string name = stem;
        // Inserting both tests and reserves the name. A second "X.mp3" becomes "X (2).mp3" and a
        // third "X (3).mp3". The extension is part of the key, so X.mp3 and X.mp4 may stand side
        // by side. Only names from this run are known, not what the directory held before.
        for (int n = 2; !folder.names.insert(lowered(name + "." + std::string(extension))).second;
             ++n)
            name = stem + " (" + std::to_string(n) + ")";
        return name;
    }

    bool write_media(Folder& folder, Kind kind) {
        const std::string ext = extension(kind);
        // A disc file usually repeats its folder's code; about one in seven gets a code drawn
        // afresh.
        const std::string code =
            kind == Kind::disc && dice_.per_mille(850) ? folder.code : names_.code();
        const std::string name = unique(folder, stem(kind, folder, code), ext);
        if (!folder.directory->create_file(name + "." + ext, "")) return false;
        ++folder.files;
        ++counts_.media_files;
        const bool mp3 = lowered(ext) == "mp3";
        // Only mp3 files, in any letter case, can have a partner: 90 percent do in disc folders
        // and 30 percent elsewhere. The partner shares the stem that unique returned, including
        // any number added to it.
        if (mp3 && dice_.per_mille(kind == Kind::disc ? 900 : 300)) {
            const std::string partner = dice_.per_mille(100) ? "CDG" : "cdg";
            // Reserves the partner's name as well, so that an orphan drawn later gets a number
            // instead of the same name.
            folder.names.insert(lowered(name + "." + partner));
            if (!folder.directory->create_file(name + "." + partner, "")) return false;
            ++counts_.partners;
        }
        return true;
    }

    bool write_other(Folder& folder) {
        // An orphan is a .cdg file written without an mp3. It goes through unique, while the noise
        // names keep their exact spelling.
        const bool orphan = dice_.per_mille(300);
        const std::string stem = orphan ? names_.title() : std::string(dice_.pick(noise_names));
        const std::string name = orphan ? unique(folder, stem, "cdg") + ".cdg" : stem;
        // A noise file the folder already has counts as success, though nothing is written or
        // counted. The caller's loop goes on, as it waits for media files alone.
        if (!orphan && !folder.names.insert(lowered(name)).second) return true;
        if (!folder.directory->create_file(name, "")) return false;
        ++folder.files;
        ++counts_.other_files;
        return true;
    }

    // The folder of the kind that files go to now: a new one once it is full,
    // or now and then.
    Folder* current(Kind kind) {
        Folder& folder = folders_[kind];
        // Apart from the limit of 350 files, each visit has a 2 percent chance of starting a new
        // folder. Incoming folders are exempt and always run up to the limit.
        const bool full = folder.files >= 350 || (kind != Kind::incoming && dice_.per_mille(20));
        if (folder.directory && !full) return &folder;
        // Clears the old names, count, artist and code before folder_parts sets the new ones. The
        // result of an earlier call for this kind points to the same map entry and now sees the
        // new folder.
        folder = Folder();
        std::vector<std::string> parts = folder_parts(kind, folder);
        // A path met before gets a number, so no folder is filled twice.
        while (!used_.insert(join(parts)).second) parts.back() += " " + dice_.digits(3);
        folder.directory = open_folder(parts);
        return folder.directory ? &folder : nullptr;
    }

    // Returns the path parts from the top down, and also stores the code or artist that stem and
    // write_media use later for files in this folder.
    std::vector<std::string> folder_parts(Kind kind, Folder& folder) {
        switch (kind) {
            case Kind::disc: {
                const Label& label = names_.label();
                folder.code = label.code;
                return {std::string(label.folder), std::string(label.code) + dice_.digits(4)};
            }
            case Kind::artist: {
                folder.artist = names_.artist();
                const char first = folder.artist[0];
                // Names in other scripts start with a byte that is no letter in the default C
                // locale, so they are filed under "#".
                const bool letter = std::isalpha(static_cast<unsigned char>(first)) != 0;
                return {"Artists", letter ? std::string(1, first) : "#", folder.artist};
            }
            case Kind::incoming: {
                const std::size_t month = 1 + dice_.below(12);
                // Years run from 2008 to 2025. Months below 10 get a leading zero, so the folder
                // names sort by date.
                return {"Incoming", std::to_string(2008 + dice_.below(18)) +
                                        (month < 10 ? "-0" : "-") + std::to_string(month)};
            }
            case Kind::video:
                return {"Videos", std::string(dice_.pick(std::array{"HD", "SD", "4K"})),
                        "Batch " + dice_.digits(3)};
            case Kind::language:
                break;
        }
        return {std::string(dice_.pick(language_folders)), names_.title()};
    }

    // Opens the folder below the top, making what is missing of it.
    std::optional<Directory> open_folder(const std::vector<std::string>& parts) {
        std::optional<Directory> at;
        // Goes down one part at a time; an empty at means the walk is still at the top.
        for (const std::string& part : parts) {
            const Directory& parent = at ? *at : top_;
            auto child = parent.open_child(part);
            // Opening comes first because upper folders such as "Artists" are shared. Only folders
            // made here are counted.
            if (!child) {
                if (!parent.create_child(part, 0777)) return std::nullopt;
                ++counts_.directories;
                child = parent.open_child(part);
                if (!child) return std::nullopt;
            }
            // parent may refer to the value inside at, so at is replaced only as the last step of
            // the round.
            at = std::move(*child);
        }
        return at;
    }

    static std::string lowered(std::string text) {
        // Changes single bytes. In the default C locale letters beyond ASCII stay as they are, so
        // names that differ only in the case of such letters count as different.
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    static std::string join(const std::vector<std::string>& parts) {
        std::string out;
        for (const std::string& part : parts) out += part + "/";
        return out;
    }

    const Directory& top_;
    // Must be declared before names_: members are built in this order, and the Names constructor
    // already throws these dice.
    Dice dice_;
    Names names_;
    std::map<Kind, Folder> folders_;
    // Outlives the Folder objects, so a path stays taken after its folder has been replaced.
    std::set<std::string> used_;  // folder paths
    KaraokeTreeCounts counts_;
};

}  // namespace

KaraokeTreeCounts write_karaoke_tree(const std::string& root, std::size_t media_files,
                                     std::uint64_t seed) {
    auto top = Directory::open(root);
    // A failure here or in any entry returns empty counts. Files written up to then stay on disk.
    if (!top) return {};
    LibraryWriter writer(*top, seed);
    // An entry adds at most one media file, so the loop stops at exactly the number asked for.
    // Partners and other files come on top of it, and zero writes nothing.
    while (writer.counts().media_files < media_files) {
        if (!writer.write_entry()) return {};
    }
    return writer.counts();
}

}  // namespace kelu::test_support

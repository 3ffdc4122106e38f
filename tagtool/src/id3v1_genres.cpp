/*
 * Holds the ID3v1 genre names and turns user text into a genre code. The text is tried first as a
 * number, optionally in parentheses or with a plus sign, and then as a name compared without
 * regard to ASCII case. Both routes end in the same code, because a name's position in the table
 * is its number.
 */
#include "kelu/tagtool/id3v1_genres.hpp"

#include <algorithm>

#include "kelu/tagtool/decimal.hpp"

namespace kelu::tagtool {

// The index is the stored genre code, so the order is fixed: "Reggae" is 16 and "Rock" is 17.
// Inserting or removing a name would shift the codes of all that follow it. A list shorter than
// id3v1_genre_count would still compile and leave empty names at the end.
const std::array<std::string_view, id3v1_genre_count> id3v1_genre_names = {
    // 0-15
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    // 16-31
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz & Funk",
    "Fusion",
    "Trance",
    // 32-47
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "Alternative Rock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    // 48-63
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    // 64-79
    "Native US",
    "Cabaret",
    "New Wave",
    "Psychedelic",
    "Rave",
    "Show Tunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock \xE2\x80\x99n\xE2\x80\x99 Roll",
    "Hard Rock",
    // 80-95
    "Folk",
    "Folk-Rock",
    "National Folk",
    "Swing",
    "Fast Fusion",
    "Bebop",
    "Latin",
    "Revival",
    "Celtic",
    "Bluegrass",
    "Avantgarde",
    "Gothic Rock",
    "Progressive Rock",
    "Psychedelic Rock",
    "Symphonic Rock",
    "Slow Rock",
    // 96-111
    "Big Band",
    "Chorus",
    "Easy Listening",
    "Acoustic",
    "Humour",
    "Speech",
    "Chanson",
    "Opera",
    "Chamber Music",
    "Sonata",
    "Symphony",
    "Booty Bass",
    "Primus",
    "Porn Groove",
    "Satire",
    "Slow Jam",
    // 112-127
    "Club",
    "Tango",
    "Samba",
    "Folklore",
    "Ballad",
    "Power Ballad",
    "Rhythmic Soul",
    "Freestyle",
    "Duet",
    "Punk Rock",
    "Drum Solo",
    "A Cappella",
    "Euro-House",
    "Dance Hall",
    "Goa Music",
    "Drum & Bass",
    // 128-143
    "Club-House",
    "Hardcore Techno",
    "Terror",
    "Indie",
    "BritPop",
    "Negerpunk",
    "Polsk Punk",
    "Beat",
    "Christian Gangsta Rap",
    "Heavy Metal",
    "Black Metal",
    "Crossover",
    "Contemporary Christian",
    "Christian Rock",
    "Merengue",
    "Salsa",
    // 144-159
    "Thrash Metal",
    "Anime",
    "Jpop",
    "Synthpop",
    "Abstract",
    "Art Rock",
    "Baroque",
    "Bhangra",
    "Big Beat",
    "Breakbeat",
    "Chillout",
    "Downtempo",
    "Dub",
    "EBM",
    "Eclectic",
    "Electro",
    // 160-175
    "Electroclash",
    "Emo",
    "Experimental",
    "Garage",
    "Global",
    "IDM",
    "Illbient",
    "Industro-Goth",
    "Jam Band",
    "Krautrock",
    "Leftfield",
    "Lounge",
    "Math Rock",
    "New Romantic",
    "Nu-Breakz",
    "Post-Punk",
    // 176-191
    "Post-Rock",
    "Psytrance",
    "Shoegaze",
    "Space Rock",
    "Trop Rock",
    "World Music",
    "Neoclassical",
    "Audiobook",
    "Audio Theatre",
    "Neue Deutsche Welle",
    "Podcast",
    "Indie-Rock",
    "G-Funk",
    "Dubstep",
    "Garage Rock",
    "Psybient",
};

namespace {

// Changes only A to Z and does not depend on the locale. Bytes of multi-byte UTF-8 characters stay
// as they are and must match exactly.
char fold_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_folding_ascii(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return fold_ascii(x) == fold_ascii(y);
           });
}

}  // namespace

// Empty text is valid input and means no genre; an empty optional means the text was not
// understood.
std::optional<std::uint8_t> parse_id3v1_genre(std::string_view text) {
    if (text.empty()) return id3v1_no_genre;
    std::string_view number = text;
    if (number.size() >= 2 && number.front() == '(' && number.back() == ')')
        number = number.substr(1, number.size() - 2);
    // Runs after the parentheses are removed, so "17", "+17", "(17)" and "(+17)" all give 17.
    if (number.starts_with('+')) number.remove_prefix(1);
    // Leading zeros are allowed, so "017" is 17 as well. A number above the last code is not
    // clamped: it falls through to the names, matches none of them and is refused.
    if (const auto code = decimal_at_most(number, id3v1_genre_count - 1))
        return static_cast<std::uint8_t>(*code);
    for (std::size_t code = 0; code < id3v1_genre_names.size(); ++code) {
        // Compares the original text, not the stripped number, so "rock" gives 17 but "(rock)"
        // gives nothing.
        if (equal_folding_ascii(text, id3v1_genre_names[code]))
            return static_cast<std::uint8_t>(code);
    }
    return std::nullopt;
}

}  // namespace kelu::tagtool

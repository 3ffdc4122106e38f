/*
 * Checks three things: the table of ID3v1 genre names, the parser that turns typed text into a
 * genre code, and the decimal reader with an upper limit. A name's index in the table is its genre
 * code, so a name that moves or goes missing changes the meaning of stored bytes. The tests share
 * no state, and each table row pairs an input with its exact result.
 */
#include "kelu/tagtool/id3v1_genres.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kelu/tagtool/decimal.hpp"

namespace kelu::tagtool {
namespace {

TEST(Id3v1Genres, TheListHas192DistinctNamesInCodeOrder) {
    // The size must hold before the loop runs, because the rows below index the table as far as
    // 191.
    ASSERT_EQ(id3v1_genre_names.size(), 192u);
    // The first and last name of every row of sixteen.
    const std::vector<std::pair<std::size_t, std::string_view>> names = {
        {0, "Blues"},           {15, "Rap"},
        {16, "Reggae"},         {31, "Trance"},
        {32, "Classical"},      {47, "Instrumental Rock"},
        {48, "Ethnic"},         {63, "Jungle"},
        {64, "Native US"},      {78, "Rock \xE2\x80\x99n\xE2\x80\x99 Roll"},
        {79, "Hard Rock"},      {80, "Folk"},
        {95, "Slow Rock"},      {96, "Big Band"},
        {111, "Slow Jam"},      {112, "Club"},
        {127, "Drum & Bass"},   {128, "Club-House"},
        {143, "Salsa"},         {144, "Thrash Metal"},
        {159, "Electro"},       {160, "Electroclash"},
        {175, "Post-Punk"},     {176, "Post-Rock"},
        {191, "Psybient"},      {17, "Rock"},
        {98, "Easy Listening"}, {123, "A Cappella"},
    };
    for (const auto& [code, name] : names) EXPECT_EQ(id3v1_genre_names[code], name) << code;
    // A set drops equal names, so 192 entries remain only if no name occurs twice.
    const std::set<std::string_view> distinct(id3v1_genre_names.begin(), id3v1_genre_names.end());
    EXPECT_EQ(distinct.size(), 192u);
}

// Empty text gives 255, the blank code, yet a typed "255" is refused because numbers stop at 191.
// One plus sign and one pair of parentheses may go with a number, but parentheses around a name
// are refused, and spaces are not trimmed.
TEST(Id3v1Genres, ParsesCodesAndNames) {
    const std::vector<std::pair<std::string, std::optional<unsigned>>> cases = {
        {"", 255},
        {"17", 17},
        {"+17", 17},
        {"(17)", 17},
        {"(+17)", 17},
        {"017", 17},
        {"0", 0},
        {"191", 191},
        {"00000000000000000000000000000191", 191},
        {"192", std::nullopt},
        {"255", std::nullopt},
        {"99999999999999999999999999999999999999", std::nullopt},
        {"-1", std::nullopt},
        {"+", std::nullopt},
        {"++17", std::nullopt},
        {"(17", std::nullopt},
        {"17)", std::nullopt},
        {" 17", std::nullopt},
        {"17 ", std::nullopt},
        {"()", std::nullopt},
        {"((17))", std::nullopt},
        {"Rock", 17},
        {"rock", 17},
        {"ROCK", 17},
        {"(Rock)", std::nullopt},
        {"Rock ", std::nullopt},
        {"rock \xE2\x80\x99n\xE2\x80\x99 roll", 78},
        {"Rock 'n' Roll", std::nullopt},
        {"r&b", 14},
        {"hip-hop", 7},
        {"jpop", 146},
        {"TOP 40", 60},
        {"\xC3\x89lectro", std::nullopt},  // only ASCII letters fold
    };
    for (const auto& [text, code] : cases) {
        const auto parsed = parse_id3v1_genre(text);
        // Both sides become the same optional type, so code 0 stays distinct from a refusal.
        EXPECT_EQ(parsed ? std::optional<unsigned>(*parsed) : std::nullopt, code) << text;
    }
}

TEST(Decimal, DigitStringsOfAnyLengthAreCappedNotOverflowed) {
    // 4294967296 and 18446744073709551616 are 2^32 and 2^64. A reader that wrapped round would see
    // 0 and accept it. Leading zeros do not count towards the size, so 100000 of them before a 7
    // still give 7.
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
        {"0", 0},
        {"255", 255},
        {"0255", 255},
        {"256", std::nullopt},
        {"4294967295", std::nullopt},
        {"4294967296", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {std::string(100000, '9'), std::nullopt},
        {std::string(100000, '0') + "7", 7},
        {"", std::nullopt},
        {"+1", std::nullopt},
        {"1a", std::nullopt},
        {"\xD9\xA1", std::nullopt},  // an Arabic-Indic digit
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(decimal_at_most(text, 255), value) << text.substr(0, 24);
    // The limit is inclusive, even at the largest 32-bit value.
    EXPECT_EQ(decimal_at_most("4294967295", 4294967295u), 4294967295u);
    EXPECT_EQ(decimal_at_most("4294967296", 4294967295u), std::nullopt);
}

}  // namespace
}  // namespace kelu::tagtool

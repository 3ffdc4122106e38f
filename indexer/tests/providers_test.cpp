/*
 * Checks the provider catalogue and the functions that get a provider code out of text.
 * Normalising trims and upper-cases a code of one to three ASCII letters or digits, accepting a
 * bracketed code also asks for a catalogue entry, and splitting takes such a code off either end
 * of a name. Most checks are tables of input and expected result, and a failing row prints its
 * input.
 */
#include "kelu/indexer/providers.hpp"

#include <set>

#include <gtest/gtest.h>

namespace kelu {
namespace {

TEST(ProviderCatalog, HoldsThirtySevenUniqueCodesInItsDocumentOrder) {
    const ProviderCatalog& catalog = provider_catalog();
    // Equal addresses show that both calls give the same object rather than a fresh copy.
    EXPECT_EQ(&catalog, &provider_catalog());
    EXPECT_EQ(catalog["schemaVersion"], 1);
    EXPECT_EQ(catalog["researchDate"], "2026-10-04");
    const auto& providers = catalog["providers"];
    ASSERT_EQ(providers.size(), 37u);
    const std::vector<std::string> members = {"code",   "name",     "kind", "basis",
                                              "source", "evidence", "note"};
    std::set<std::string> codes;
    std::size_t notes = 0;
    for (const auto& entry : providers) {
        std::vector<std::string> keys;
        for (const auto& item : entry.items()) keys.push_back(item.key());
        // Compares the order as well as the names, so a catalogue that sorted its members
        // alphabetically would fail here.
        EXPECT_EQ(keys, members);
        const std::string code = entry["code"];
        EXPECT_TRUE(code.size() == 2 || code.size() == 3) << code;
        // A stored code must already be in normal form, or text normalised from a file name could
        // never equal it.
        EXPECT_EQ(normalize_provider_code(code), code);
        codes.insert(code);
        if (!entry["note"].get<std::string>().empty()) ++notes;
    }
    EXPECT_EQ(codes.size(), 37u);
    EXPECT_EQ(notes, 23u);
    EXPECT_EQ(providers[0]["code"], "SC");
    EXPECT_EQ(providers[1]["name"], "Sunfly");
    EXPECT_EQ(providers[9]["name"], "Party Tyme / Sybersound");
    EXPECT_EQ(providers[36]["code"], "BKD");
    EXPECT_EQ(providers[27]["note"],
              "SRY is an Pravon alias; not a universal native song identifier.");
}

TEST(ProviderCatalog, KnowsCodesCaseSensitively) {
    EXPECT_TRUE(is_known_provider("SF"));
    EXPECT_TRUE(is_known_provider("DAM"));
    EXPECT_FALSE(is_known_provider("sf"));
    EXPECT_FALSE(is_known_provider("XY"));
    EXPECT_FALSE(is_known_provider(""));
}

TEST(ProviderCode, Normalisation) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"sf", "SF"},
        {" k1 ", "K1"},
        {"\xE3\x80\x80Zm\t", "ZM"},  // ideographic space trims like any white space
        {"7", "7"},
        {"abc", "ABC"},
        {"ABCD", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"S-F", std::nullopt},
        {"S F", std::nullopt},
        {"\xC3\xA9", std::nullopt},  // two bytes, but not ASCII
        {"S\xC3\xA9", std::nullopt},
    };
    for (const auto& [text, code] : cases) EXPECT_EQ(normalize_provider_code(text), code) << text;
}

TEST(ProviderCode, SplitFromName) {
    // A split needs one bracketed, known code at the very start or end and some title left over:
    // "[SF]" alone stays whole because nothing would remain. An unsplit name still loses its outer
    // white space.
    const std::vector<std::pair<std::string, ProviderSplit>> cases = {
        {"Title [SF]", {"Title", "SF"}},
        {"[sf] Title", {"Title", "SF"}},
        {"  Artist - Title [SC]  ", {"Artist - Title", "SC"}},
        {"[DAM]Title", {"Title", "DAM"}},
        {"Title [SF] Live", {"Title [SF] Live", std::nullopt}},
        {"Ti[SF]tle", {"Ti[SF]tle", std::nullopt}},
        {"Title [XY]", {"Title [XY]", std::nullopt}},
        {"Title [ SF ]", {"Title [ SF ]", std::nullopt}},
        {"A [SF] [SC]", {"A [SF] [SC]", std::nullopt}},
        {"Title ]SF[", {"Title ]SF[", std::nullopt}},
        {"[SF]", {"[SF]", std::nullopt}},
        {" [SF]  ", {"[SF]", std::nullopt}},
        {"Title []", {"Title []", std::nullopt}},
        {"Title [SFX1]", {"Title [SFX1]", std::nullopt}},
        {"", {"", std::nullopt}},
    };
    for (const auto& [name, split] : cases) EXPECT_EQ(split_provider_suffix(name), split) << name;
}

TEST(ProviderCode, BracketedCodeNeedsCleanInnerTextAndACatalogEntry) {
    // The first argument is the normalised code, the second the raw text between the brackets. "
    // sf" fails although its code is valid, because the space makes the raw text unclean.
    EXPECT_EQ(accept_bracketed_provider_code("SF", "sf"), "SF");
    EXPECT_EQ(accept_bracketed_provider_code("SF", " sf"), std::nullopt);
    EXPECT_EQ(accept_bracketed_provider_code("ZZ", "zz"), std::nullopt);
    EXPECT_EQ(accept_bracketed_provider_code(std::nullopt, "S-F"), std::nullopt);
}

}  // namespace
}  // namespace kelu

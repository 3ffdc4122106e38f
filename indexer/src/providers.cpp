/*
 * Holds the built-in list of karaoke providers and finds a provider's code in the name of a track.
 * The list is a JSON text compiled into the program, parsed on first use and then shared
 * read-only. split_provider_suffix takes a name, finds its one bracketed part, has the text inside
 * normalized and checked against the list, and returns the name without the brackets together with
 * the code. Where a step refuses, the name comes back with its brackets and without a code, so
 * refusal is an ordinary result and not an error.
 */
#include "kelu/indexer/providers.hpp"

#include <cstdlib>
#include <iostream>

#include "kelu/json.hpp"
#include "kelu/text.hpp"

namespace kelu {
namespace {

// Codes and names are what the system uses; the other members are kept for the
// people who maintain the list.
constexpr const char* catalog_document = R"json({
  "schemaVersion": 1,
  "researchDate": "2026-10-04",
  "providers": [
    {"code": "SC", "name": "Sound Choice", "kind": "Recording label", "basis": "Catalog code", "source": "https://www.soundchoice.com/", "evidence": "https://www.soundchoice.com/", "note": "Keep disc/track numbers separate from the provider."},
    {"code": "SF", "name": "Sunfly", "kind": "Recording label", "basis": "Catalog code", "source": "https://www.sunflykaraoke.com/", "evidence": "https://www.sunflykaraoke.com/", "note": "Sunfly has several series prefixes; SF identifies the label."},
    {"code": "CB", "name": "Chartbuster", "kind": "Legacy disc catalog", "basis": "Community code", "source": "https://www.chartbusterkaraoke.com/", "evidence": "https://www.chartbusterkaraoke.com/", "note": ""},
    {"code": "DK", "name": "DK Karaoke", "kind": "Legacy disc catalog", "basis": "Community code", "source": "https://www.dkkaraoke.com/", "evidence": "https://www.dkkaraoke.com/", "note": "DK and DAM are separate entries."},
    {"code": "SBI", "name": "SBI Karaoke", "kind": "Recording catalog", "basis": "Brand initials", "source": "https://www.sbikaraoke.com/", "evidence": "https://www.sbikaraoke.com/", "note": "SBI reports that it ceased trading in 2025; its catalog continues through distribution partners."},
    {"code": "ZM", "name": "Zoom", "kind": "Recording label", "basis": "Community code", "source": "https://www.zoomkaraoke.co.uk/", "evidence": "https://www.zoomkaraoke.co.uk/", "note": "Zoom has multiple disc series."},
    {"code": "MRE", "name": "Mr Entertainer", "kind": "Recording label", "basis": "Community code", "source": "https://www.mrentertainer.co.uk/", "evidence": "https://www.mrentertainer.co.uk/", "note": "Digitop also distributes the SBI catalog; identify the track version."},
    {"code": "KV", "name": "Karaoke Version", "kind": "Download service / producer", "basis": "Pravon alias", "source": "https://www.karaoke-version.com/", "evidence": "https://www.karaoke-version.com/", "note": "KV is an app alias here, not a verified universal catalog prefix."},
    {"code": "KF", "name": "KaraFun", "kind": "Subscription service / producer", "basis": "Pravon alias", "source": "https://www.karafun.com/", "evidence": "https://www.karafun.com/", "note": "Related to Karaoke Version; the services remain distinct entries."},
    {"code": "SYB", "name": "Party Tyme / Sybersound", "kind": "Recording label", "basis": "Catalog code", "source": "https://www.partytyme.net/", "evidence": "https://www.partytyme.net/", "note": "SYB follows disc catalogs; do not infer a recording from its streaming service alone."},
    {"code": "PS", "name": "Pocket Songs", "kind": "Legacy disc catalog", "basis": "Catalog code", "source": "https://www.pocketsongs.com/", "evidence": "https://www.pocketsongs.com/", "note": "Pocket Songs series include separate Just Tracks and Screen Tracks names."},
    {"code": "JT", "name": "Just Tracks", "kind": "Legacy / regional catalog", "basis": "Community code", "source": "https://www.justtracks.com/", "evidence": "https://www.justtracks.com/", "note": ""},
    {"code": "PHM", "name": "Pop Hits Monthly", "kind": "Legacy / regional catalog", "basis": "Community code", "source": "https://www.pophitsmonthly.com/", "evidence": "https://www.pophitsmonthly.com/", "note": ""},
    {"code": "THM", "name": "Top Hits Monthly", "kind": "Legacy / regional catalog", "basis": "Community code", "source": "https://www.tophitsmonthly.com/", "evidence": "https://www.tophitsmonthly.com/", "note": ""},
    {"code": "MM", "name": "Music Maestro", "kind": "Legacy / regional catalog", "basis": "Community code", "source": "https://www.musicmaestro.com/", "evidence": "https://www.musicmaestro.com/", "note": ""},
    {"code": "LG", "name": "Legends", "kind": "Legacy / regional catalog", "basis": "Community code", "source": "https://www.legendskaraoke.com/", "evidence": "https://www.legendskaraoke.com/", "note": ""},
    {"code": "SGB", "name": "Sweet Georgia Brown", "kind": "Legacy / regional catalog", "basis": "Community code", "source": "https://www.sweetgeorgiabrown.com/", "evidence": "https://www.sweetgeorgiabrown.com/", "note": ""},
    {"code": "PIO", "name": "Pioneer", "kind": "Legacy / regional catalog", "basis": "Community code", "source": "https://www.pioneer.com/", "evidence": "https://www.pioneer.com/", "note": ""},
    {"code": "PR", "name": "Priddis / Pro Sound", "kind": "Legacy / regional catalog", "basis": "Community code", "source": "https://www.priddis.com/", "evidence": "https://www.priddis.com/", "note": ""},
    {"code": "EZK", "name": "Easy Karaoke", "kind": "Legacy / regional catalog", "basis": "Community code", "source": "https://www.easykaraoke.com/", "evidence": "https://www.easykaraoke.com/", "note": ""},
    {"code": "ASK", "name": "All Star Karaoke", "kind": "Legacy / regional catalog", "basis": "Community code", "source": "https://www.allstarkaraoke.com/", "evidence": "https://www.allstarkaraoke.com/", "note": ""},
    {"code": "STS", "name": "Stage Stars", "kind": "Legacy / regional catalog", "basis": "Community code", "source": "https://www.stagestars.com/", "evidence": "https://www.stagestars.com/", "note": ""},
    {"code": "CKA", "name": "Capitol Karaoke Australia", "kind": "Legacy / regional catalog", "basis": "Community code", "source": "https://www.capitolkaraoke.com.au/", "evidence": "https://www.capitolkaraoke.com.au/", "note": ""},
    {"code": "KKN", "name": "Karaokanta", "kind": "Legacy / regional catalog", "basis": "Community code", "source": "https://www.karaokanta.com/", "evidence": "https://www.karaokanta.com/", "note": ""},
    {"code": "STW", "name": "Sing to the World", "kind": "Recording label", "basis": "Community code", "source": "https://www.singtotheworld.com/", "evidence": "https://www.singtotheworld.com/", "note": "Also distributes other brands; use the actual recording label when known."},
    {"code": "SKG", "name": "Sing King", "kind": "Recording label / online video", "basis": "Community code", "source": "https://www.singkingkaraoke.com/", "evidence": "https://www.singkingkaraoke.com/", "note": "Community code, not a universal video-file identifier."},
    {"code": "KCD", "name": "Karaoke Cloud / Digitrax", "kind": "Catalog service", "basis": "Pravon alias", "source": "https://www.karaokecloud.com/", "evidence": "https://www.karaokecloud.com/", "note": "Use a recording label such as CB instead when known."},
    {"code": "SRY", "name": "Stingray Karaoke", "kind": "Catalog / subscription service", "basis": "Pravon alias", "source": "https://www.stingray.com/", "evidence": "https://www.stingray.com/", "note": "SRY is an Pravon alias; not a universal native song identifier."},
    {"code": "SIG", "name": "Singa", "kind": "Multi-label subscription service", "basis": "Pravon alias", "source": "https://www.singa.com/", "evidence": "https://www.singa.com/", "note": "Carries multiple recording labels; a service name alone does not identify the recording."},
    {"code": "TJ", "name": "TJ Media", "kind": "Regional karaoke system", "basis": "Brand initials", "source": "https://www.tjmedia.com/", "evidence": "https://www.tjmedia.com/", "note": "Korean karaoke system; native song numbers are separate."},
    {"code": "KY", "name": "KY Entertainment", "kind": "Regional karaoke system", "basis": "Brand initials", "source": "https://www.ikaraoke.kr/", "evidence": "https://www.ikaraoke.kr/", "note": "Korean karaoke system; native song numbers are separate."},
    {"code": "DAM", "name": "DAM", "kind": "Regional karaoke system", "basis": "Brand name", "source": "https://www.clubdam.com/", "evidence": "https://www.clubdam.com/", "note": "Japanese karaoke system; distinct from DK Karaoke."},
    {"code": "JOY", "name": "JOYSOUND", "kind": "Regional karaoke system", "basis": "Pravon alias", "source": "https://www.joysound.com/", "evidence": "https://www.joysound.com/", "note": "JOY is an app alias, not a universal native song identifier."},
    {"code": "MAG", "name": "Magic Sing", "kind": "Regional karaoke system", "basis": "Pravon alias", "source": "https://www.magicsing.com/", "evidence": "https://www.magicsing.com/", "note": "MAG is an app alias; hardware catalogs use their own song numbers."},
    {"code": "KMD", "name": "KaraokeMedia", "kind": "Producer / catalog service", "basis": "Pravon alias", "source": "https://www.karaokemedia.com/", "evidence": "https://www.karaokemedia.com/", "note": "KMD is an app alias, not a verified universal disc prefix."},
    {"code": "SAT", "name": "Selectatrack", "kind": "Retail / distribution service", "basis": "Pravon alias", "source": "https://www.selectatrack.com/", "evidence": "https://www.selectatrack.com/", "note": "Research redirected to Karaoke Downloads / Mr Entertainer. Prefer the original recording label when known."},
    {"code": "BKD", "name": "BuyKaraokeDownloads", "kind": "Download service", "basis": "Pravon alias", "source": "https://www.buykaraokedownloads.com/", "evidence": "https://www.buykaraokedownloads.com/", "note": "BKD is an app alias; identify the recording label separately when known."}
  ]
}
)json";

// Compares against the ASCII ranges directly, so the answer does not depend on the locale, and the
// bytes of a multi-byte UTF-8 character give false whether char is signed or not.
bool is_ascii_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

// Parses the text anew on each call; provider_catalog() is the way to the shared copy. The text is
// part of the program, so a parse failure can only come from an edit to the literal above, and it
// would come back on every run. Ending the process here means that callers never have to handle a
// missing catalog.
ProviderCatalog load_provider_catalog() {
    try {
        return ProviderCatalog::parse(catalog_document);
    } catch (const JsonValue::exception& e) {
        std::cerr << "built-in provider catalog does not parse: " << e.what() << '\n';
        std::abort();
    }
}

const ProviderCatalog& provider_catalog() {
    // A local static is initialized once, even when several threads arrive together: the others
    // wait for the first. This matters because the scan splits names in tasks on its worker pools.
    // Later calls only hand out the same const object, which needs no lock for reading.
    static const ProviderCatalog catalog = load_provider_catalog();
    return catalog;
}

// Walks the list from the start and compares whole codes byte by byte, so case counts: "SF" is
// known, "sf" is not. Callers normalize first. An entry's code therefore has to be written in
// upper case in the list, or a normalized code will never match it.
bool is_known_provider(std::string_view code) {
    for (const auto& entry : provider_catalog()["providers"]) {
        // The lookup asks for a string, and an entry that yields none is passed over instead of
        // ending the search. The match below compares through a reference, without copying each
        // code.
        const JsonValue* found = find_json_member(entry, "code", JsonValue::value_t::string);
        if (found && found->get_ref<const std::string&>() == code) return true;
    }
    return false;
}

// Brings a code to the one spelling the list uses: trimmed, one to three ASCII letters or digits,
// in upper case. " sf " gives "SF", while "S-F" and "live" give none. It checks the form only, so
// "ZZ" passes although the list has no such code; is_known_provider decides that.
std::optional<std::string> normalize_provider_code(std::string_view text) {
    const std::string_view trimmed = trim_unicode_whitespace(text);
    // The size is in bytes and is taken after trimming. A code of four characters added to the
    // list could not be reached from a bracketed name unless this limit grew with it.
    if (trimmed.empty() || trimmed.size() > 3) return std::nullopt;
    std::string code;
    for (const char c : trimmed) {
        if (!is_ascii_alnum(c)) return std::nullopt;
        // Only lower case letters are shifted: 'b' is 98 - 97 + 65 = 66, which is 'B'. The sum is
        // an int, hence the cast back.
        code.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return code;
}

// Decides whether a code taken from brackets counts as a provider. It expects code to be the
// normalized form of inner and needs both, because normalizing has already trimmed away the spaces
// that are refused here: "[SF]" is accepted, "[ SF ]" is not, though both normalize to "SF".
std::optional<std::string> accept_bracketed_provider_code(std::optional<std::string> code,
                                                          std::string_view inner) {
    // The test for an empty code has to come first, since the last one dereferences it. The search
    // through the list comes last and runs only for text that has passed the cheaper tests.
    if (!code || trim_unicode_whitespace(inner) != inner || !is_known_provider(*code)) {
        return std::nullopt;
    }
    return code;
}

// Takes a provider code off either end of a name, despite the word suffix: "Artist - Song [sf]"
// gives "Artist - Song" with "SF", and "[SF] Song" gives "Song" with "SF". Any other name comes
// back trimmed and otherwise unchanged, with no code, so brackets that belong to a title, as in
// "Song [live]", survive. The result owns its strings and does not depend on the caller's text.
ProviderSplit split_provider_suffix(std::string_view name) {
    const std::string_view s = trim_unicode_whitespace(name);
    const ProviderSplit whole{std::string(s), std::nullopt};
    const std::size_t open = s.find('[');
    const std::size_t close = s.find(']');
    // Goes on only with exactly one '[' followed by exactly one ']', the pair touching the start
    // or the end. In "Song [SF] live" they stand at 5 and 8 of 14 bytes, so neither end is touched
    // and the name stays whole. An empty name stops at the first test, before s.size() - 1 could
    // wrap.
    if (open == std::string_view::npos || close == std::string_view::npos || open > close ||
        s.find('[', open + 1) != std::string_view::npos ||
        s.find(']', close + 1) != std::string_view::npos || (open != 0 && close != s.size() - 1)) {
        return whole;
    }
    // For "Song [SF]" open is 5 and close is 8, so this takes 2 bytes from 6. Empty brackets give
    // an empty view, which normalizing refuses.
    const std::string_view inner = s.substr(open + 1, close - open - 1);
    auto code = accept_bracketed_provider_code(normalize_provider_code(inner), inner);
    if (!code) return whole;
    std::string rest(s.substr(0, open));
    // When the bracket ends the name, close + 1 equals the size, which substr allows and answers
    // with an empty view. One of the two pieces is always empty, so no words are joined across the
    // gap.
    rest.append(s.substr(close + 1));
    std::string title(trim_unicode_whitespace(rest));
    // A name that is nothing but a code, such as "[SF]", would leave a track without a title, so
    // it keeps its text and gives no code.
    if (title.empty()) return whole;
    return ProviderSplit{std::move(title), std::move(code)};
}

}  // namespace kelu

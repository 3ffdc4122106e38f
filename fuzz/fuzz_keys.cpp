// Texts from file names into provider codes, search keys, the key map and the
// tsv escapes: nothing may crash, keys keep their alphabet, the map its order,
// and tsv_unescape undoes tsv_escape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kelu/indexer/index_files.hpp"
#include "kelu/indexer/keys.hpp"
#include "kelu/indexer/providers.hpp"
#include "kelu/text.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool is_key(std::string_view key) {
    if (key.size() < 2 || key.front() == ' ' || key.back() == ' ') return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        const bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!word && !(c == ' ' && key[i - 1] != ' ')) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelu::indexer;
    const std::string input(reinterpret_cast<const char*>(data), size);
    check(tsv_unescape(tsv_escape(input)) == input);

    // Fields split at NUL bytes, as text the way the scan makes them.
    std::string fields[4];
    std::size_t field = 0;
    for (const char c : input) {
        if (c == '\0') {
            field = (field + 1) % 4;
        } else {
            fields[field].push_back(c);
        }
    }
    for (std::string& f : fields) f = kelu::lossy_utf8(f);
    const auto split = kelu::split_provider_suffix(fields[0]);
    if (split.code) check(kelu::is_known_provider(*split.code));
    const auto code = kelu::normalize_provider_code(fields[3]);

    KeyMap map;
    for (std::uint32_t ordinal = 0; ordinal < 3; ++ordinal) {
        const Track track{"/m/" + fields[0] + ".mp3",
                          "",
                          fields[1],
                          fields[2],
                          ordinal == 1 ? code.value_or("") : split.code.value_or(""),
                          ordinal};
        add_track_keys(map, track);
    }
    const auto entries = map.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        check(is_key(entries[i].first));
        if (i > 0) check(entries[i - 1].first < entries[i].first);
        for (std::size_t k = 1; k < entries[i].second.size(); ++k) {
            check(entries[i].second[k - 1] < entries[i].second[k]);
        }
    }
    return 0;
}

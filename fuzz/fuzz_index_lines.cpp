// Lines of tracks.tsv and postings.tsv as the search reads them: nothing may
// crash, a provider read back is a code, and a track written by the writer reads
// back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kelu/indexer/index_files.hpp"
#include "kelu/indexer/index_readers.hpp"
#include "kelu/text.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelu::indexer;
    const std::string input(reinterpret_cast<const char*>(data), size);
    (void)parse_postings_line(input, 0);
    if (auto track = parse_track_line(input); track && *track) {
        check((*track)->provider.size() <= 3);
    }

    // Four texts split at NUL bytes, written and read back.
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
    const Track written{fields[0], fields[1], fields[2],
                        fields[3], "",        static_cast<std::uint32_t>(size)};
    std::string line = tracks_tsv_line(written);
    line.pop_back();  // the LF
    auto read = parse_track_line(line);
    check(read && *read);
    check(**read == written);
    return 0;
}

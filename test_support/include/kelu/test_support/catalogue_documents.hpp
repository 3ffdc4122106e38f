// Deterministic karaoke catalogues for the codec and automation benchmarks,
// so that every run reads the same text. Nothing here needs GoogleTest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelu::test_support {

// The words and titles a catalogue is made of, from a fixed-seed xorshift
// generator: twelve plain words, and titles of two words now and then
// followed by a remark.
class CatalogueWords {
public:
    std::uint64_t next();
    std::string word();
    // "Word word", every fifth or so followed by `remark` (its text as given,
    // already quoted for the document it goes into).
    std::string title(const char* remark);

private:
    std::uint64_t state_ = 0x2545F4914F6CDD1Du;
};

// A large, table-heavy QXT document of about `target_bytes`: a catalogue of
// tracks as a table with scalar cells, path columns, inline-schema objects
// and array attachments, a table with constant columns, a keyed map and a
// few plain members. Its value is what decode_qxt reads from it.
std::string table_heavy_qxt(std::size_t target_bytes);

}  // namespace kelu::test_support

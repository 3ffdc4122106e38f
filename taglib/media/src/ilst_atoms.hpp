// The items of an MP4 item list ("ilst") as the file stores them: every item
// in file order with every data child, its type code and its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/result.hpp"

namespace kelu::media {

// What one "data" child holds, by its type code: UTF-8 (1) and UTF-16 (2)
// text that decodes, a picture (13 JPEG, 14 PNG, 27 BMP, 12 GIF), a signed
// (21) or unsigned (22) big-endian integer of 1, 2, 4 or 8 bytes, or other
// data: any other code, and any of those whose bytes do not fit the kind.
enum class Mp4DataKind : std::uint8_t {
    Utf8,
    Utf16,
    Picture,
    SignedInteger,
    UnsignedInteger,
    Other
};

struct Mp4Data {
    Mp4DataKind kind = Mp4DataKind::Other;
    std::uint32_t type_code = 0;
    std::string bytes;  // as stored
    std::string text;   // the decoded text of Utf8 and Utf16 data

    bool operator==(const Mp4Data&) const = default;
};

// An item's identity: its four-character code, or "----" with the freeform
// namespace ("mean") and name, as stored (UTF-8, unless a writer stored other
// bytes; they are written back as they are).
struct Mp4Ident {
    std::string code;  // four bytes
    std::string mean;
    std::string name;
    bool freeform() const { return code == "----"; }

    bool operator==(const Mp4Ident&) const = default;
};

struct IlstAtom {
    Mp4Ident ident;
    std::vector<Mp4Data> data;

    bool operator==(const IlstAtom&) const = default;
};

inline constexpr std::string_view itunes_namespace = "com.apple.iTunes";

// "----:" + mean + ":" + name for a freeform identity (bytes that are not
// UTF-8 shown as U+FFFD); else the four bytes, each read as an ISO-8859-1
// character (A9 gives "©").
std::string format_atom_ident(const Mp4Ident& ident);

Mp4Data make_mp4_data(std::uint32_t type_code, std::string bytes);

// The value of an integer entry; 0 for any other.
std::int64_t mp4_signed_value(const Mp4Data& data);
std::uint64_t mp4_unsigned_value(const Mp4Data& data);

// Removes every atom of the identity (its identity text compared exactly)
// and, when `data` is not empty, appends one atom holding it.
void set_ilst_atom(std::vector<IlstAtom>& atoms, const Mp4Ident& ident, std::vector<Mp4Data> data);

// The data type name a report shows ("Utf8", "Png", "BeSignedInteger",
// "Other(9)", ...).
std::string mp4_data_type_name(const Mp4Data& data);

// Fails with "MP4 metadata exceeds 16 MiB/65536 atoms" once more than 65,536
// atoms, or more than 16 MiB by this count: 64 plus the identity text's
// bytes per atom, and per data entry 32 plus its text's bytes (twice that for
// UTF-16), its bytes (pictures, other data) or 16 (integers).
Status check_mp4_metadata_limits(const std::vector<IlstAtom>& atoms);

// The texts of every text entry, in order; fails with "Atom contains
// non-text data; it is read only" at the first entry of another kind, and
// with parse_edit_values' message when the texts could not be written back.
Result<std::vector<std::string>> mp4_atom_text_values(const IlstAtom& atom);

// The texts of the atom's text entries, whatever else it holds.
std::vector<std::string> mp4_atom_texts(const IlstAtom& atom);

}  // namespace kelu::media

/*
 * Classifies the data entries of MP4 items and derives their values, type names, texts and size
 * costs from that. make_mp4_data decides the kind once, from the type code and the bytes; the
 * other functions rely on that kind and do not test the bytes again. Identities are compared and
 * counted through their display text, and set_ilst_atom is the one function here that changes a
 * list.
 */
#include "ilst_atoms.hpp"

#include "kelu/bytes.hpp"
#include "kelu/edit_rules/edit_values.hpp"
#include "kelu/json_value.hpp"
#include "kelu/media_io/report_pieces.hpp"
#include "kelu/text.hpp"

namespace kelu::media {
namespace {

constexpr std::string_view metadata_limit_text = "MP4 metadata exceeds 16 MiB/65536 atoms";
constexpr std::string_view non_text_atom_text = "Atom contains non-text data; it is read only";
constexpr std::size_t max_mp4_atoms = 65536;
constexpr std::uint64_t max_mp4_metadata_bytes = 16777216;

// These widths fit the 64-bit results of the value functions and exclude zero, for which the sign
// shift in mp4_signed_value would have no valid count.
bool is_integer_size(std::size_t size) {
    return size == 1 || size == 2 || size == 4 || size == 8;
}

std::uint64_t entry_cost(const Mp4Data& data) {
    switch (data.kind) {
        case Mp4DataKind::Utf8:
            return 32 + data.text.size();
        case Mp4DataKind::Utf16:
            // The doubling applies to the decoded text, not to the stored bytes: a decoded text of
            // 10 bytes counts 32 + 20 = 52.
            return 32 + 2 * data.text.size();
        case Mp4DataKind::SignedInteger:
        case Mp4DataKind::UnsignedInteger:
            // Flat for every width: a one-byte and an eight-byte integer both cost 48.
            return 32 + 16;
        case Mp4DataKind::Picture:
        case Mp4DataKind::Other:
            break;
    }
    return 32 + data.bytes.size();
}

}  // namespace

std::string format_atom_ident(const Mp4Ident& ident) {
    if (ident.freeform()) return "----:" + lossy_utf8(ident.mean) + ":" + lossy_utf8(ident.name);
    return latin1_to_utf8(ident.code);
}

Mp4Data make_mp4_data(std::uint32_t type_code, std::string bytes) {
    // Starts as Other with the type code kept, so an entry whose bytes fail the test for its code
    // needs no further handling: three bytes under code 21 stay Other, with the bytes as stored.
    Mp4Data data{Mp4DataKind::Other, type_code, std::move(bytes), {}};
    switch (type_code) {
        case 1:
            if (is_valid_utf8(data.bytes)) {
                data.kind = Mp4DataKind::Utf8;
                data.text = data.bytes;
            }
            break;
        case 2:
            if (auto text = decode_utf16(data.bytes, Utf16Order::BigEndian)) {
                data.kind = Mp4DataKind::Utf16;
                data.text = std::move(*text);
            }
            break;
        case 12:
        case 13:
        case 14:
        case 27:
            // The code alone decides; the image bytes are not looked at.
            data.kind = Mp4DataKind::Picture;
            break;
        case 21:
            if (is_integer_size(data.bytes.size())) data.kind = Mp4DataKind::SignedInteger;
            break;
        case 22:
            if (is_integer_size(data.bytes.size())) data.kind = Mp4DataKind::UnsignedInteger;
            break;
        default:
            break;
    }
    return data;
}

std::int64_t mp4_signed_value(const Mp4Data& data) {
    if (data.kind != Mp4DataKind::SignedInteger) return 0;
    const std::uint64_t raw = read_be(data.bytes, 0, data.bytes.size());
    const unsigned bits = static_cast<unsigned>(data.bytes.size() * 8);
    // Two's complement for widths below 64 bits: the byte FE gives raw 254, its top bit is set,
    // and 254 - 256 = -2. Eight bytes skip this, as a shift by 64 is undefined and the cast alone
    // yields the negative value.
    if (bits < 64 && (raw >> (bits - 1)) != 0)
        return static_cast<std::int64_t>(raw) - (std::int64_t{1} << bits);
    return static_cast<std::int64_t>(raw);
}

std::uint64_t mp4_unsigned_value(const Mp4Data& data) {
    return data.kind == Mp4DataKind::UnsignedInteger ? read_be(data.bytes, 0, data.bytes.size())
                                                     : 0;
}

std::string mp4_data_type_name(const Mp4Data& data) {
    switch (data.kind) {
        case Mp4DataKind::Utf8:
            return "Utf8";
        case Mp4DataKind::Utf16:
            return "Utf16";
        case Mp4DataKind::SignedInteger:
            return "BeSignedInteger";
        case Mp4DataKind::UnsignedInteger:
            return "BeUnsignedInteger";
        case Mp4DataKind::Picture:
        case Mp4DataKind::Other:
            break;
    }
    // Pictures get their format name here, and an Other entry may still carry a known code: three
    // bytes under code 21 are named "BeSignedInteger".
    switch (data.type_code) {
        case 0:
            return "Reserved";
        case 1:
            return "Utf8";
        case 2:
            return "Utf16";
        case 3:
            return "SJis";
        case 4:
            return "Utf8Sort";
        case 5:
            return "Utf16Sort";
        case 12:
            return "Gif";
        case 13:
            return "Jpeg";
        case 14:
            return "Png";
        case 21:
            return "BeSignedInteger";
        case 22:
            return "BeUnsignedInteger";
        case 23:
            return "BeFloat32";
        case 24:
            return "BeFloat64";
        case 27:
            return "Bmp";
        case 28:
            return "QuicktimeMetadata";
        case 65:
            return "Signed8BitInteger";
        case 66:
            return "Be16BitSignedInteger";
        case 67:
            return "Be32BitSignedInteger";
        case 70:
            return "BePointF32";
        case 71:
            return "BeDimensionsF32";
        case 72:
            return "BeRectF32";
        case 74:
            return "Be64BitSignedInteger";
        case 75:
            return "Unsigned8BitInteger";
        case 76:
            return "Be16BitUnsignedInteger";
        case 77:
            return "Be32BitUnsignedInteger";
        case 78:
            return "Be64BitUnsignedInteger";
        case 79:
            return "AffineTransformF64";
        default:
            break;
    }
    return "Other(" + std::to_string(data.type_code) + ")";
}

Status check_mp4_metadata_limits(const std::vector<IlstAtom>& atoms) {
    std::uint64_t bytes = 0;
    std::size_t count = 0;
    for (const IlstAtom& atom : atoms) {
        bytes += 64 + format_atom_ident(atom.ident).size();
        for (const Mp4Data& data : atom.data) bytes += entry_cost(data);
        // Tested after each atom is added, so exactly 65,536 atoms or 16,777,216 counted bytes
        // still pass, and the walk stops at the first excess.
        if (++count > max_mp4_atoms || bytes > max_mp4_metadata_bytes)
            return fail(std::string(metadata_limit_text));
    }
    return {};
}

std::vector<std::string> mp4_atom_texts(const IlstAtom& atom) {
    std::vector<std::string> texts;
    for (const Mp4Data& data : atom.data) {
        if (data.kind == Mp4DataKind::Utf8 || data.kind == Mp4DataKind::Utf16)
            texts.push_back(data.text);
    }
    return texts;
}

Result<std::vector<std::string>> mp4_atom_text_values(const IlstAtom& atom) {
    for (const Mp4Data& data : atom.data) {
        if (data.kind != Mp4DataKind::Utf8 && data.kind != Mp4DataKind::Utf16) {
            return fail(std::string(non_text_atom_text));
        }
    }
    std::vector<std::string> texts = mp4_atom_texts(atom);
    // Serves only as a check: the parsed result is dropped and the plain texts are returned.
    KELU_TRY(edit_rules::parse_edit_values(media_io::string_array(texts)));
    return texts;
}

void set_ilst_atom(std::vector<IlstAtom>& atoms, const Mp4Ident& ident, std::vector<Mp4Data> data) {
    const std::string ident_text = format_atom_ident(ident);
    // Freeform parts that are not UTF-8 match when they display alike. Comparing the code first
    // spares building the text for atoms of another code. The new atom goes to the end of the
    // list, wherever the old one stood.
    std::erase_if(atoms, [&](const IlstAtom& atom) {
        return atom.ident.code == ident.code && format_atom_ident(atom.ident) == ident_text;
    });
    if (!data.empty()) atoms.push_back({ident, std::move(data)});
}

}  // namespace kelu::media

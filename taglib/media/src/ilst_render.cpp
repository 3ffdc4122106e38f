/*
 * Serialises atoms, and the boxes around them, into one string of bytes. A box states its size
 * before its contents, so the size functions add up every part first and the append functions then
 * write the same parts. Both sides must change together, or the stated sizes no longer match the
 * bytes and a reader loses its place.
 */
#include "ilst_render.hpp"

#include "kelu/bytes.hpp"

namespace kelu::media {
namespace {

constexpr std::uint64_t box_header_bytes = 8;
constexpr std::uint64_t full_box_head_bytes = 4;  // version and flags
constexpr std::uint64_t data_head_bytes = 8;      // version, type code, locale

void append_box_header(std::string& out, std::uint64_t size, std::string_view type) {
    // The size includes these 8 header bytes. It is summed in 64 bits and narrowed here, so it
    // must fit in 32; the type must be exactly four bytes.
    append_be32(out, static_cast<std::uint32_t>(size));
    out += type;
}

std::uint64_t name_box_size(std::string_view text) {
    return box_header_bytes + full_box_head_bytes + text.size();
}

std::uint64_t data_box_size(const Mp4Data& data) {
    return box_header_bytes + data_head_bytes + data.bytes.size();
}

// A "©nam" atom with the text "Song" has a data box of 8 + 8 + 4 = 20 bytes and takes 28 in all.
std::uint64_t item_size(const IlstAtom& atom) {
    std::uint64_t size = box_header_bytes;
    if (atom.ident.freeform())
        size += name_box_size(atom.ident.mean) + name_box_size(atom.ident.name);
    for (const Mp4Data& data : atom.data) size += data_box_size(data);
    return size;
}

void append_name_box(std::string& out, std::string_view type, std::string_view text) {
    append_box_header(out, name_box_size(text), type);
    append_be32(out, 0);
    out += text;
}

void append_item(std::string& out, const IlstAtom& atom) {
    append_box_header(out, item_size(atom), atom.ident.code);
    if (atom.ident.freeform()) {
        append_name_box(out, "mean", atom.ident.mean);
        append_name_box(out, "name", atom.ident.name);
    }
    for (const Mp4Data& data : atom.data) {
        append_box_header(out, data_box_size(data), "data");
        // The mask keeps the type code out of the top byte, which is the version.
        append_be32(out, data.type_code & 0xFFFFFF);  // version 0, then the type code
        append_be32(out, 0);                          // locale
        out += data.bytes;
    }
}

}  // namespace

std::string render_mp4_box(std::string_view type, std::string_view payload) {
    std::string out;
    out.reserve(box_header_bytes + payload.size());
    append_box_header(out, box_header_bytes + payload.size(), type);
    out += payload;
    return out;
}

std::string build_ilst_from_atoms(const std::vector<IlstAtom>& atoms) {
    std::string out;
    std::uint64_t size = box_header_bytes;
    for (const IlstAtom& atom : atoms) size += item_size(atom);
    out.reserve(size);
    append_box_header(out, size, "ilst");
    for (const IlstAtom& atom : atoms) append_item(out, atom);
    return out;
}

std::string render_free_box(std::uint64_t size) {
    std::string out;
    append_box_header(out, size, "free");
    // The size counts the header already written: 16 leaves 8 zero bytes after it, while less than
    // 8 would cut into the header.
    out.resize(size, '\0');
    return out;
}

std::string render_meta_box(std::string_view children) {
    std::string hdlr_payload(8, '\0');  // version and flags, pre-defined
    hdlr_payload += "mdirappl";
    // Eight reserved bytes and the single zero that ends an empty name.
    hdlr_payload.append(9, '\0');  // reserved, then the empty name
    // The version and flags come before the first child, so "hdlr" starts 12 bytes into the box.
    std::string payload(full_box_head_bytes, '\0');
    payload += render_mp4_box("hdlr", hdlr_payload);
    payload += children;
    return render_mp4_box("meta", payload);
}

}  // namespace kelu::media

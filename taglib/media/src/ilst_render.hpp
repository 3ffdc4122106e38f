// The boxes the MP4 save writes: an item list ("ilst") rendered from its
// atoms, and the "free", "meta" and "udta" boxes around it. Every box has a
// 32-bit size; every version, flags and locale field is 0.
//
//   item:  size, four-character code, then for a freeform item "mean" and
//          "name" (version and flags, then the text), then one "data" child
//          per entry: version 0, the 24-bit type code, locale 0, the bytes.
//   meta:  version and flags 0, an "hdlr" of handler type "mdir" (reserved
//          bytes "appl" as iTunes writes them, an empty name), the children.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ilst_atoms.hpp"

namespace kelu::media {

// A box of `payload`, which must be shorter than 4 GiB less 8 bytes.
std::string render_mp4_box(std::string_view type, std::string_view payload);

// The whole ilst box of the atoms, in their order, each with its identity
// and every data entry as it stands.
std::string build_ilst_from_atoms(const std::vector<IlstAtom>& atoms);

// A "free" box of `size` bytes in all (at least 8), its payload zero.
std::string render_free_box(std::uint64_t size);

// A metadata box holding its handler and then `children`.
std::string render_meta_box(std::string_view children);

}  // namespace kelu::media

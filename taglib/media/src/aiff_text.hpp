// The text chunks of an AIFF file (NAME, AUTH, "(c) ", ANNO and the comments
// of COMT), which TagLib does not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"
#include "tag_items.hpp"

namespace kelu::media {

// What the text chunks of one file give together: as many items as the
// adapter takes chunks, and as much text as one ID3v2 tag holds, so that a
// first ID3v2 tag could carry every one of them.
inline constexpr std::size_t max_aiff_text_records = 65536;
inline constexpr std::uint64_t max_aiff_text_bytes = 16777216;
inline constexpr std::string_view aiff_text_limit_warning =
    "AIFF text inspection limited to 65536 records and 16 MiB; editing disabled";
inline constexpr std::string_view aiff_text_limit_text =
    "AIFF texts exceed 65536 records or 16 MiB; an ID3v2 tag of them would lose the rest";

// Walks the chunks of the FORM at offset 0 within its size and the stream's
// length and gives the items of each text, in chunk order; none when the file
// holds no text chunk. A text is the chunk's bytes without trailing NULs, as
// UTF-8 when they are, else as ISO-8859-1; it gives one item, or one per
// record when NULs inside it separate records (the empty ones left out). The
// items stop at the one that would pass max_aiff_text_records or
// max_aiff_text_bytes of text in all (a text chunk larger than that is not
// read at all), and the tag is then marked limited. A chunk that runs past
// the FORM or the stream ends the walk; only a form of more chunks than
// max_form_chunks ("RIFF/AIFF form exceeds 65536 chunks") and stream
// failures fail.
Result<std::optional<ItemTag>> read_aiff_text_tag(const media_io::CallerStream& stream);

}  // namespace kelu::media

// The text chunks of an AIFF file (NAME, AUTH, "(c) ", ANNO and the comments
// of COMT), which TagLib does not read.
#pragma once

#include <optional>

#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"
#include "tag_items.hpp"

namespace kelu::media {

// Walks the chunks of the FORM at offset 0 within its size and the stream's
// length and gives the items of each text, in chunk order; none when the file
// holds no text chunk. A text is the chunk's bytes without trailing NULs, as
// UTF-8 when they are, else as ISO-8859-1; it gives one item, or one per
// record when NULs inside it separate records (the empty ones left out). A
// chunk that runs past the FORM or the stream ends the walk, and a text chunk
// over 16 MiB is passed over; only a form of more chunks than max_form_chunks
// ("RIFF/AIFF form exceeds 65536 chunks") and stream failures fail.
Result<std::optional<ItemTag>> read_aiff_text_tag(const media_io::CallerStream& stream);

}  // namespace kelu::media

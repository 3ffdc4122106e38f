// Where the primary ID3v2 tag of an MPEG, AAC, WAV or AIFF file lives, and
// how a rewritten tag goes back there: at the start of an MPEG or AAC stream;
// in the first "ID3 " (or "id3 ") chunk of a WAV or AIFF form, which is added
// behind the last chunk when there is none. Only the tag's own bytes and the
// sizes that count them change.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "kelu/id3/tag.hpp"
#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"
#include "media_file_type.hpp"
#include "riff_chunks.hpp"

namespace kelu::media {

struct Id3TagSite {
    std::uint64_t offset = 0;          // where the tag begins, or would begin
    std::uint64_t size = 0;            // the tag's bytes (header, frames, padding); 0 for none
    id3::Id3v2Tag tag;                 // the empty tag (version 4) when there is none
    std::optional<RiffId3Chunk> form;  // WAV and AIFF
};

// Reads and parses the tag (parse_id3v2_tag's texts for a tag it refuses:
// ID3v2.2, unsynchronisation, an extended header, flagged primary frames...).
// "Primary tag unavailable" when the tag TagLib reads (`reader_has_tag`) is
// not where this editor writes, when a chunk holds no tag at its start, or
// when the file is no RIFF or FORM form.
Result<Id3TagSite> load_id3_tag_site(const media_io::CallerStream& stream, MediaFileType type,
                                     bool reader_has_tag);

// Writes the tag of `frame_area` (encoded frames, in the site's tag version)
// in place of the site's. It keeps the old size when the frames fit in it,
// the rest zero padding, so nothing behind the tag moves; otherwise it is
// followed by 1,024 bytes of padding (an even size difference, so that a
// chunk keeps its pad byte), the audio moves, and the chunk's and the form's
// sizes grow by the difference. Refused before anything is written:
// "Rewritten tag exceeds 16 MiB" for frames beyond what a tag holds, and
// "RIFF/AIFF form exceeds 65536 chunks" for a new chunk in a form that
// already holds max_form_chunks.
Status write_id3_tag_site(const media_io::CallerStream& stream, const Id3TagSite& site,
                          std::string_view frame_area);

}  // namespace kelu::media

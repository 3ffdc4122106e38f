// The read-back after an MP4 save: the stream is walked again as an
// inspection walks it, and its item list must be exactly the one written;
// its media layout is read again, and every offset must stand exactly where
// the save moved it and every chunk offset still point into a media
// payload. The atoms alone are not enough: a chunk offset left behind leaves
// a file whose boxes all read while its audio is gone.
#pragma once

#include <vector>

#include "ilst_atoms.hpp"
#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"
#include "mp4_offsets.hpp"

namespace kelu::media {

// The atoms read back. Errors: those of walk_mp4_boxes,
// check_mp4_metadata_limits and read_mp4_media_layout; "MP4 native atom
// readback mismatch; staged stream must not be published"; "MP4 chunk
// offset readback mismatch; staged stream must not be published".
Result<std::vector<IlstAtom>> read_back_mp4_save(const media_io::CallerStream& stream,
                                                 const std::vector<IlstAtom>& written,
                                                 const Mp4MediaLayout& expected);

}  // namespace kelu::media

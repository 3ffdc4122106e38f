// The editor of the generic path: an edit request on an AAC, AIFF, MPEG or
// WAV file (its primary ID3v2 tag) or a FLAC, Opus, Ogg Vorbis or Speex file
// (its Vorbis comments). Every change is planned against the primary tag
// before a byte is written; only the entries of changed fields are replaced;
// the stream is read again and must hold exactly what was meant.
#pragma once

#include "kelu/json_value.hpp"
#include "kelu/result.hpp"
#include "tagged_media.hpp"
#include "vorbis_comments.hpp"

namespace kelu::media {

// `media` is the file the dispatch read, `list` its comment list (Vorbis
// comments only). A file without an ID3v2 tag (of a kind that keeps one
// first) gets one that starts from every value of the fields its report
// shows, those of its RIFF INFO, AIFF text or ID3v1 tag, which itself is
// never rewritten. A request that changes nothing writes nothing and is
// answered with the current report. Otherwise the answer is the report of
// the stream read again, and a stream that does not read back as meant fails
// with "Vorbis comment readback mismatch; staged stream must not be
// published" or "ID3v2 tag readback mismatch; staged stream must not be
// published". A file whose report would fail its artwork bounds is not
// edited. A failure after the first write is the answer; nothing is undone.
Result<JsonValue> run_generic_edits(TaggedMedia& media, const VorbisCommentList* list,
                                    const JsonValue& edits);

}  // namespace kelu::media

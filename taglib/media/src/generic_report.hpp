// The report of every file TagLib reads that no reader of our own takes:
// AAC, AIFF, MPEG and WAV (ID3v2 first) and FLAC, Opus, Ogg Vorbis and Speex
// (Vorbis comments first).
#pragma once

#include <vector>

#include "kelu/json_value.hpp"
#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"
#include "media_file_type.hpp"
#include "report_scope.hpp"
#include "tag_items.hpp"
#include "tagged_media.hpp"
#include "vorbis_comments.hpp"

namespace kelu::media {

// The file's tags in the order they are looked at: Vorbis comments (when the
// list is present), ID3v2 and ID3v1 for FLAC; Vorbis comments for Ogg;
// ID3v2 and ID3v1 for MPEG and AAC; ID3v2 and RIFF INFO for WAV; ID3v2 and
// the text chunks for AIFF.
Result<std::vector<ItemTag>> read_generic_tags(TaggedMedia& media, const VorbisCommentList* list);

// The tag a report describes: the one of the `primary` kind when the file
// has one, else its first tag, else none.
const ItemTag* report_tag(const std::vector<ItemTag>& tags, MediaTagKind primary);

// The report: of report_tag's tag; "custom" from the comment list,
// which only a Vorbis-comment file has. A report tag with more than 64
// pictures or more than 16 MiB of picture data fails it ("Embedded artwork
// exceeds 64 pictures/16 MiB inspection bounds"). With ReportScope::CustomItems
// only "customNameStyle", "custom" and "ok" are built, after the same bound.
Result<JsonValue> generic_report(const std::vector<ItemTag>& tags, MediaFileType type,
                                 const VorbisCommentList* list,
                                 ReportScope scope = ReportScope::Whole);

// The custom-items report of a file whose comment list is there, and so is
// its report's tag: the comments' custom entries, once the list's pictures
// (their number and the bytes of their data) are within the report's bounds.
Result<JsonValue> vorbis_custom_items_report(const std::vector<VorbisComment>& comments,
                                             std::size_t pictures, std::uint64_t picture_bytes);

// The report of an inspection of an Ogg Vorbis, Opus or Speex stream, paged
// by our own walk (ogg_pages.hpp) rather than TagLib's, which costs more than
// reading the file when a cover makes the comment packet most of it: what
// the generic adapter reports over TagLib's paging, with the same failures
// (the stream TagLib's class cannot read, the comment packet, the picture
// bounds). Its comment list is always there and is its only tag; with
// ReportScope::CustomItems its pictures are counted, not decoded.
Result<JsonValue> ogg_inspection_report(const media_io::CallerStream& stream, MediaFileType type,
                                        ReportScope scope);

}  // namespace kelu::media

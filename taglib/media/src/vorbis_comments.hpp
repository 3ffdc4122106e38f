// Vorbis comments as the file stores them: the comment list in file order,
// with each key's own spelling and every duplicate, read natively from the
// FLAC metadata blocks or the Ogg comment packet. TagLib's own model is a
// sorted map that upper-cases keys and merges duplicates, which the reports
// cannot use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/json_value.hpp"
#include "kelu/result.hpp"
#include "tag_items.hpp"
#include "tagged_media.hpp"

namespace kelu::media {

struct VorbisComment {
    std::string key;    // as stored: bytes 0x20-0x7D except "="
    std::string value;  // UTF-8

    bool operator==(const VorbisComment&) const = default;
};

// What a FLAC picture structure stores beside the picture itself.
struct PictureInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 0;
    std::uint32_t colors = 0;

    bool operator==(const PictureInfo&) const = default;
};

struct VorbisPicture {
    TagPicture picture;
    PictureInfo info;
    // The FLAC picture structure as stored (the body of a PICTURE block, or
    // the decoded value of a comment), so that a picture kept is written back
    // byte for byte.
    std::string stored;
    // The key of the comment the picture was stored in, as spelled there; empty
    // for a PICTURE block.
    std::string stored_key;

    bool operator==(const VorbisPicture&) const = default;
};

struct VorbisCommentList {
    std::string vendor;
    std::vector<VorbisComment> comments;
    std::vector<VorbisPicture> pictures;
    // The bytes of the comment block after its last comment (the framing bit of
    // an Ogg Vorbis packet, Opus padding), kept as they are.
    std::string tail;
    // Whether the file holds a comment block or a picture at all (a FLAC file
    // may hold neither).
    bool present = false;

    bool operator==(const VorbisCommentList&) const = default;
};

// A comment block without its Ogg header: vendor, count, then each comment
// as its length and "KEY=value". Every length must lie inside the bytes, a
// key must be 1 or more bytes of 0x20-0x7D other than "=", a value UTF-8;
// comments named METADATA_BLOCK_PICTURE (ignoring ASCII case) that decode as
// a Base64 FLAC picture become pictures, in order, and leave the list.
// Bytes after the last comment become the list's tail.
Result<VorbisCommentList> parse_vorbis_comment_block(std::string_view bytes);

// What a custom-items report needs of a comment block: its comments, and
// the number of its picture comments and the bytes of their data, found as
// parse_vorbis_comment_block finds them, with the same failures, but without
// decoding a picture past the fields before its data.
struct VorbisCommentSummary {
    std::vector<VorbisComment> comments;
    std::size_t pictures = 0;
    std::uint64_t picture_bytes = 0;
};

Result<VorbisCommentSummary> summarize_vorbis_comment_block(std::string_view bytes);

// A FLAC picture structure (the body of a PICTURE block); bytes after the
// picture data are ignored.
Result<VorbisPicture> parse_flac_picture(std::string bytes);

// The key of the comments that hold pictures.
inline constexpr std::string_view picture_comment_key = "METADATA_BLOCK_PICTURE";

// What an Ogg stream's comment packet holds before the comment block:
// "\x03vorbis" for Vorbis, "OpusTags" for Opus, nothing for Speex.
std::string_view ogg_comment_magic(MediaFileType type);

// The comment list of a FLAC, Opus, Ogg Vorbis or Speex file that TagLib has
// read: the FLAC metadata blocks (past a leading ID3v2 tag and up to 1,024
// junk bytes; the first VORBIS_COMMENT block, then every PICTURE block's
// picture after those of the comments), or the Ogg stream's second packet
// through parse_ogg_comment_packet. Any other type fails with "Not a
// Vorbis-tagged container".
Result<VorbisCommentList> read_vorbis_comments(TaggedMedia& media);

// The comment list of an Ogg stream's comment packet, which must begin with
// the type's magic and not be empty ("Invalid Ogg comment packet"), then
// hold a comment block: the one parse of that packet, whether TagLib paged
// the stream (edits) or our own walk did (inspections).
Result<VorbisCommentList> parse_ogg_comment_packet(std::string_view packet, MediaFileType type);

// The summary of the comment block in the same packet, with the same checks.
Result<VorbisCommentSummary> summarize_ogg_comment_packet(std::string_view packet,
                                                          MediaFileType type);

// The list as a tag: each comment whose key stands for an item, in order,
// and the pictures.
ItemTag vorbis_item_tag(const VorbisCommentList& list);

// The same tag, the pictures taken out of the list rather than copied.
ItemTag take_vorbis_item_tag(VorbisCommentList& list);

// The "custom" entries: one per key that stands for no item, named as its
// first comment spells it, with the values of every comment of that key
// (ignoring ASCII case) in file order; at most 512 entries.
JsonValue vorbis_custom_entries(const std::vector<VorbisComment>& comments);

// The rule for names of custom comments: check_custom_name, then the Vorbis
// field-name alphabet (0x20-0x7D without "="), and no name that stands for
// an item, is a picture key (COVERART, COVERARTMIME, METADATA_BLOCK_PICTURE)
// or begins with "RATING:", all ignoring ASCII case. Error: "Invalid/reserved
// Vorbis custom name; use its dedicated field", or check_custom_name's.
Status check_vorbis_custom_name(std::string_view name);

}  // namespace kelu::media

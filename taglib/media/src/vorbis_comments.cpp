#include "vorbis_comments.hpp"

#include <taglib/oggfile.h>

#include <algorithm>
#include <array>

#include "kelu/base64.hpp"
#include "kelu/byte_reader.hpp"
#include "kelu/id3/legacy.hpp"
#include "kelu/text.hpp"

namespace kelu::media {
namespace {

constexpr std::string_view truncated_comments_text = "Truncated Vorbis comment block";
constexpr std::string_view invalid_comment_text = "Invalid Vorbis comment";
constexpr std::string_view invalid_picture_text = "Invalid FLAC picture block";
constexpr std::string_view truncated_flac_block_text = "Truncated FLAC metadata block";
constexpr std::string_view invalid_flac_block_text = "Invalid FLAC metadata block";
constexpr std::string_view no_flac_marker_text = "FLAC stream marker not found";
constexpr std::string_view invalid_comment_packet_text = "Invalid Ogg comment packet";
constexpr std::string_view not_vorbis_tagged_text = "Not a Vorbis-tagged container";

constexpr std::string_view picture_comment_key = "METADATA_BLOCK_PICTURE";
constexpr std::size_t flac_block_header_bytes = 4;
constexpr std::uint8_t flac_vorbis_comment_block = 4;
constexpr std::uint8_t flac_picture_block = 6;
constexpr std::uint8_t flac_invalid_block = 127;
constexpr std::size_t max_flac_junk_bytes = 1024;

bool is_field_name(std::string_view key) {
    return !key.empty() &&
           std::ranges::all_of(key, [](char c) { return c >= 0x20 && c <= 0x7D && c != '='; });
}

Result<VorbisComment> parse_comment(std::string_view entry) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos || !is_field_name(entry.substr(0, equals))) {
        return fail(std::string(invalid_comment_text));
    }
    const std::string_view value = entry.substr(equals + 1);
    if (!is_valid_utf8(value)) return fail(std::string(invalid_comment_text));
    return VorbisComment{std::string(entry.substr(0, equals)), std::string(value)};
}

// A picture comment that does not decode stays a comment: nothing is lost,
// and the report shows it as a read-only custom entry.
bool take_picture_comment(const VorbisComment& comment, std::vector<VorbisPicture>& pictures) {
    if (!equal_ignoring_ascii_case(comment.key, picture_comment_key)) return false;
    const auto bytes = base64_decode(comment.value);
    if (!bytes) return false;
    auto picture = parse_flac_picture(*bytes);
    if (!picture) return false;
    pictures.push_back(std::move(*picture));
    return true;
}

Result<std::string> read_flac_block(const CallerStream& stream, std::uint64_t offset,
                                    std::size_t length, std::uint64_t stream_length) {
    if (offset > stream_length || length > stream_length - offset) {
        return fail(std::string(truncated_flac_block_text));
    }
    return caller_stream_read_at(stream, offset, length);
}

// Where "fLaC" stands: past a leading ID3v2 tag, within 1,024 junk bytes.
Result<std::uint64_t> flac_marker_offset(const CallerStream& stream, std::uint64_t stream_length) {
    KELU_TRY_ASSIGN(
        const std::string head,
        read_flac_block(stream, 0,
                        static_cast<std::size_t>(std::min<std::uint64_t>(10, stream_length)),
                        stream_length));
    const auto tag_size = id3::parse_legacy_header(head);
    const std::uint64_t start = tag_size ? *tag_size : 0;
    if (start >= stream_length) return fail(std::string(no_flac_marker_text));
    const auto window_size =
        std::min<std::uint64_t>(max_flac_junk_bytes + 4, stream_length - start);
    KELU_TRY_ASSIGN(
        const std::string window,
        read_flac_block(stream, start, static_cast<std::size_t>(window_size), stream_length));
    const std::size_t marker = window.find("fLaC");
    if (marker == std::string::npos || marker > max_flac_junk_bytes)
        return fail(std::string(no_flac_marker_text));
    return start + marker;
}

Result<VorbisCommentList> read_flac_comments(const CallerStream& stream) {
    KELU_TRY_ASSIGN(const std::uint64_t stream_length, caller_stream_length(stream));
    KELU_TRY_ASSIGN(std::uint64_t offset, flac_marker_offset(stream, stream_length));
    offset += 4;
    VorbisCommentList list;
    std::vector<VorbisPicture> block_pictures;
    bool last = false;
    while (!last) {
        KELU_TRY_ASSIGN(const std::string header,
                        read_flac_block(stream, offset, flac_block_header_bytes, stream_length));
        ByteReader reader(header);
        const std::uint8_t flags = reader.u8();
        const std::uint32_t length = reader.u24be();
        const auto type = static_cast<std::uint8_t>(flags & 0x7F);
        last = (flags & 0x80) != 0;
        if (type == flac_invalid_block) return fail(std::string(invalid_flac_block_text));
        offset += flac_block_header_bytes;
        if (type == flac_vorbis_comment_block && !list.present) {
            KELU_TRY_ASSIGN(const std::string body,
                            read_flac_block(stream, offset, length, stream_length));
            KELU_TRY_ASSIGN(list, parse_vorbis_comment_block(body));
        } else if (type == flac_picture_block) {
            KELU_TRY_ASSIGN(const std::string body,
                            read_flac_block(stream, offset, length, stream_length));
            KELU_TRY_ASSIGN(VorbisPicture picture, parse_flac_picture(body));
            block_pictures.push_back(std::move(picture));
        } else if (offset + length > stream_length) {
            return fail(std::string(truncated_flac_block_text));
        }
        offset += length;
    }
    for (VorbisPicture& picture : block_pictures) list.pictures.push_back(std::move(picture));
    list.present = list.present || !list.pictures.empty();
    return list;
}

// The comment packet of an Ogg stream, as TagLib reassembles it from its pages.
Result<std::string> ogg_comment_packet(TaggedMedia& media) {
    auto* ogg = dynamic_cast<TagLib::Ogg::File*>(media.file.get());
    if (ogg == nullptr) return fail(std::string(not_vorbis_tagged_text));
    const TagLib::ByteVector packet = ogg->packet(1);
    KELU_TRY(media.io->status());
    return std::string(packet.data(), packet.size());
}

// The comment block inside the packet: after "\x03vorbis" for Vorbis, after
// "OpusTags" for Opus, the whole packet for Speex.
Result<std::string_view> ogg_comment_block(std::string_view packet, MediaFileType type) {
    std::string_view magic;
    if (type == MediaFileType::Vorbis) magic = "\x03vorbis";
    if (type == MediaFileType::Opus) magic = "OpusTags";
    if (packet.empty() || !packet.starts_with(magic))
        return fail(std::string(invalid_comment_packet_text));
    return packet.substr(magic.size());
}

}  // namespace

Result<VorbisCommentList> parse_vorbis_comment_block(std::string_view bytes) {
    ByteReader reader(bytes, std::string(truncated_comments_text));
    VorbisCommentList list;
    list.present = true;
    list.vendor = std::string(reader.take(reader.u32le()));
    const std::uint32_t count = reader.u32le();
    // Every comment takes at least its 4-byte length.
    if (count > reader.remaining() / 4) reader.fail(truncated_comments_text);
    KELU_TRY(reader.status());
    list.comments.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string_view entry = reader.take(reader.u32le());
        KELU_TRY(reader.status());
        KELU_TRY_ASSIGN(VorbisComment comment, parse_comment(entry));
        if (!take_picture_comment(comment, list.pictures))
            list.comments.push_back(std::move(comment));
    }
    return list;
}

Result<VorbisPicture> parse_flac_picture(std::string_view bytes) {
    ByteReader reader(bytes, std::string(invalid_picture_text));
    VorbisPicture picture;
    picture.picture.type = reader.u32be();
    picture.picture.mime = std::string(reader.take(reader.u32be()));
    picture.picture.description = std::string(reader.take(reader.u32be()));
    picture.info = {reader.u32be(), reader.u32be(), reader.u32be(), reader.u32be()};
    picture.picture.data = std::string(reader.take(reader.u32be()));
    KELU_TRY(reader.status());
    if (!is_valid_utf8(picture.picture.mime) || !is_valid_utf8(picture.picture.description)) {
        return fail(std::string(invalid_picture_text));
    }
    return picture;
}

Result<VorbisCommentList> read_vorbis_comments(TaggedMedia& media) {
    const CallerStream& stream = media.io->caller_stream();
    KELU_TRY(caller_stream_rewind(stream));
    switch (media.type) {
        case MediaFileType::Flac:
            return read_flac_comments(stream);
        case MediaFileType::Opus:
        case MediaFileType::Vorbis:
        case MediaFileType::Speex: {
            KELU_TRY_ASSIGN(const std::string packet, ogg_comment_packet(media));
            KELU_TRY_ASSIGN(const std::string_view block, ogg_comment_block(packet, media.type));
            return parse_vorbis_comment_block(block);
        }
        default:
            break;
    }
    return fail(std::string(not_vorbis_tagged_text));
}

}  // namespace kelu::media

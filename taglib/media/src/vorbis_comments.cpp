#include "vorbis_comments.hpp"

#include <algorithm>
#include <array>

#include "flac_blocks.hpp"
#include "kelu/base64.hpp"
#include "kelu/byte_reader.hpp"
#include "kelu/text.hpp"
#include "ogg_packets.hpp"

namespace kelu::media {
namespace {

constexpr std::string_view truncated_comments_text = "Truncated Vorbis comment block";
constexpr std::string_view invalid_comment_text = "Invalid Vorbis comment";
constexpr std::string_view invalid_picture_text = "Invalid FLAC picture block";
constexpr std::string_view invalid_comment_packet_text = "Invalid Ogg comment packet";
constexpr std::string_view not_vorbis_tagged_text = "Not a Vorbis-tagged container";

bool is_field_name(std::string_view key) {
    return !key.empty() &&
           std::ranges::all_of(key, [](char c) { return c >= 0x20 && c <= 0x7D && c != '='; });
}

// A comment's key and value, as views into its entry.
struct CommentView {
    std::string_view key;
    std::string_view value;
};

// The key and value of an entry whose key is a field name; the value is
// not checked yet.
Result<CommentView> parse_comment(std::string_view entry) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos || !is_field_name(entry.substr(0, equals))) {
        return fail(std::string(invalid_comment_text));
    }
    return CommentView{entry.substr(0, equals), entry.substr(equals + 1)};
}

// A picture comment that does not decode stays a comment: nothing is lost,
// and the report shows it as a read-only custom entry.
bool take_picture_comment(const CommentView& comment, std::vector<VorbisPicture>& pictures) {
    if (!equal_ignoring_ascii_case(comment.key, picture_comment_key)) return false;
    auto bytes = base64_decode(comment.value);
    if (!bytes) return false;
    auto picture = parse_flac_picture(std::move(*bytes));
    if (!picture) return false;
    picture->stored_key = std::string(comment.key);
    pictures.push_back(std::move(*picture));
    return true;
}

Result<VorbisCommentList> read_flac_comments(const media_io::CallerStream& stream) {
    VorbisCommentList list;
    std::vector<VorbisPicture> block_pictures;
    const auto visit = [&](const FlacBlock& block) -> Status {
        const bool comments = block.type == flac_vorbis_comment_block && !list.present;
        if (!comments && block.type != flac_picture_block) return {};
        KELU_TRY_ASSIGN(std::string body,
                        media_io::caller_stream_read_at(stream, block.body_offset(), block.length));
        if (comments) {
            KELU_TRY_ASSIGN(list, parse_vorbis_comment_block(body));
        } else {
            KELU_TRY_ASSIGN(VorbisPicture picture, parse_flac_picture(std::move(body)));
            block_pictures.push_back(std::move(picture));
        }
        return {};
    };
    KELU_TRY(walk_flac_blocks(stream, visit));
    for (VorbisPicture& picture : block_pictures) list.pictures.push_back(std::move(picture));
    list.present = list.present || !list.pictures.empty();
    return list;
}

// The comment packet of an Ogg stream, as TagLib reassembled it from its
// pages when the stream was read.
Result<std::string_view> ogg_comment_packet(const TaggedMedia& media) {
    const auto* ogg = dynamic_cast<const OggPackets*>(media.file.get());
    if (ogg == nullptr) return fail(std::string(not_vorbis_tagged_text));
    KELU_TRY(media.io->status());
    const TagLib::ByteVector& packet = ogg->comment_packet();
    return std::string_view(packet.data(), packet.size());
}

Result<std::string_view> ogg_comment_block(std::string_view packet, MediaFileType type) {
    const std::string_view magic = ogg_comment_magic(type);
    if (packet.empty() || !packet.starts_with(magic))
        return fail(std::string(invalid_comment_packet_text));
    return packet.substr(magic.size());
}

// The vendor, the comments and the tail of a comment block into `list`;
// `take_picture` takes the comments that are pictures out of the list.
template <class TakePicture>
Status walk_comment_block(std::string_view bytes, VorbisCommentList& list,
                          const TakePicture& take_picture) {
    ByteReader reader(bytes, std::string(truncated_comments_text));
    list.vendor = std::string(reader.take(reader.u32le()));
    const std::uint32_t count = reader.u32le();
    // Every comment takes at least its 4-byte length.
    if (count > reader.remaining() / 4) reader.fail(truncated_comments_text);
    KELU_TRY(reader.status());
    list.comments.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string_view entry = reader.take(reader.u32le());
        KELU_TRY(reader.status());
        KELU_TRY_ASSIGN(const CommentView comment, parse_comment(entry));
        // A picture's value is Base64, all ASCII; any other value must be
        // UTF-8.
        if (take_picture(comment)) continue;
        if (!is_valid_utf8(comment.value)) return fail(std::string(invalid_comment_text));
        list.comments.push_back({std::string(comment.key), std::string(comment.value)});
    }
    list.tail = std::string(reader.take(reader.remaining()));
    return {};
}

// Of a picture comment's value, the size of the picture's data when the
// value decodes to a picture structure that parse_flac_picture takes; none
// otherwise. Only the fields before the data are decoded.
std::optional<std::uint64_t> picture_comment_data_size(std::string_view value) {
    // Decoded, this many characters hold the fields of any picture whose
    // MIME text and description take at most 4,064 bytes together.
    constexpr std::size_t fields_text = 5464;
    const auto size = base64_decoded_size(value);
    if (!size) return std::nullopt;
    const bool whole = value.size() <= fields_text;
    const auto head = base64_decode(whole ? value : value.substr(0, fields_text));
    ByteReader reader(*head);
    reader.u32be();
    const std::string_view mime = reader.take(reader.u32be());
    const std::string_view description = reader.take(reader.u32be());
    reader.skip(16);
    const std::uint64_t data = reader.u32be();
    if (!reader.ok()) {
        // Fields that reach past the decoded part are read from the whole.
        if (whole) return std::nullopt;
        auto picture = parse_flac_picture(*base64_decode(value));
        if (!picture) return std::nullopt;
        return picture->picture.data.size();
    }
    if (!is_valid_utf8(mime) || !is_valid_utf8(description) || data > *size - reader.position())
        return std::nullopt;
    return data;
}

}  // namespace

std::string_view ogg_comment_magic(MediaFileType type) {
    if (type == MediaFileType::Vorbis) return "\x03vorbis";
    if (type == MediaFileType::Opus) return "OpusTags";
    return {};
}

Result<VorbisCommentList> parse_vorbis_comment_block(std::string_view bytes) {
    VorbisCommentList list;
    list.present = true;
    KELU_TRY(walk_comment_block(bytes, list, [&list](const CommentView& comment) {
        return take_picture_comment(comment, list.pictures);
    }));
    return list;
}

Result<VorbisCommentSummary> summarize_vorbis_comment_block(std::string_view bytes) {
    VorbisCommentList list;
    VorbisCommentSummary summary;
    KELU_TRY(walk_comment_block(bytes, list, [&summary](const CommentView& comment) {
        if (!equal_ignoring_ascii_case(comment.key, picture_comment_key)) return false;
        const auto size = picture_comment_data_size(comment.value);
        if (!size) return false;
        ++summary.pictures;
        summary.picture_bytes += *size;
        return true;
    }));
    summary.comments = std::move(list.comments);
    return summary;
}

Result<VorbisPicture> parse_flac_picture(std::string bytes) {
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
    picture.stored = std::move(bytes);
    return picture;
}

Result<VorbisCommentList> parse_ogg_comment_packet(std::string_view packet, MediaFileType type) {
    KELU_TRY_ASSIGN(const std::string_view block, ogg_comment_block(packet, type));
    return parse_vorbis_comment_block(block);
}

Result<VorbisCommentSummary> summarize_ogg_comment_packet(std::string_view packet,
                                                          MediaFileType type) {
    KELU_TRY_ASSIGN(const std::string_view block, ogg_comment_block(packet, type));
    return summarize_vorbis_comment_block(block);
}

Result<VorbisCommentList> read_vorbis_comments(TaggedMedia& media) {
    const media_io::CallerStream& stream = media.io->caller_stream();
    KELU_TRY(media_io::caller_stream_rewind(stream));
    switch (media.type) {
        case MediaFileType::Flac:
            return read_flac_comments(stream);
        case MediaFileType::Opus:
        case MediaFileType::Vorbis:
        case MediaFileType::Speex: {
            KELU_TRY_ASSIGN(const std::string_view packet, ogg_comment_packet(media));
            return parse_ogg_comment_packet(packet, media.type);
        }
        default:
            break;
    }
    return fail(std::string(not_vorbis_tagged_text));
}

}  // namespace kelu::media

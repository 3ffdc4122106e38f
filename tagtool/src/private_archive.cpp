/*
 * Packs single frames or a whole source tag for PRIV frames and unpacks single frames again. A
 * per-frame payload is prefix, version byte and raw frame; archive_frame_privately writes that
 * layout and restore_archived_frame relies on it, so both must change together.
 */
#include "kelu/tagtool/private_archive.hpp"

#include "kelu/id3/tag.hpp"
#include "kelu/tagtool/frame_conversion.hpp"

namespace kelu::tagtool {
namespace {

// Where the version byte of a per-frame archive payload stands.
constexpr std::size_t archived_version_offset = 37;

// An unflagged PRIV frame whose payload begins with the per-frame prefix.
bool is_frame_archive(const id3::Id3Frame& frame) {
    static const std::string prefix = archive_prefix(frame_archive_owner);
    return frame.id == "PRIV" && !frame.flagged() && frame.body().starts_with(prefix);
}

}  // namespace

std::string archive_prefix(std::string_view owner) {
    std::string prefix(owner);
    prefix.push_back('\0');
    prefix += archive_magic;
    return prefix;
}

std::string archive_frame_privately(const id3::Id3Frame& frame, std::uint8_t source_version,
                                    std::uint8_t target_version) {
    // An existing archive is encoded anew with the same payload, which avoids nesting and keeps
    // the version byte of the first archiving.
    if (is_frame_archive(frame))
        return encode_converted_frame("PRIV", frame.body(), 0, target_version);
    std::string payload = archive_prefix(frame_archive_owner);
    payload.push_back(static_cast<char>(source_version));
    payload += frame.raw;
    return encode_converted_frame("PRIV", payload, 0, target_version);
}

std::optional<id3::Id3Frame> restore_archived_frame(const id3::Id3Frame& frame,
                                                    std::uint8_t target_version) {
    const std::string_view payload = frame.body();
    // The prefix must match before the version byte is read. Raw frame bytes are laid out for one
    // tag version, so another target gets nothing back.
    if (!is_frame_archive(frame) || payload.size() == archived_version_offset ||
        static_cast<std::uint8_t>(payload[archived_version_offset]) != target_version)
        return std::nullopt;
    // Wrapping the raw bytes in a temporary tag lets the ordinary parser check them; more or fewer
    // than one frame is refused.
    const auto wrapped =
        encode_converted_tag(target_version, payload.substr(archived_version_offset + 1));
    if (!wrapped) return std::nullopt;
    auto tag = id3::parse_id3v2_tag(*wrapped);
    if (!tag || tag->frames.size() != 1) return std::nullopt;
    return std::move(tag->frames.front());
}

std::string whole_source_archive_payload(std::string_view source_tag) {
    return archive_prefix(tag_archive_owner) + std::string(source_tag);
}

}  // namespace kelu::tagtool

/*
 * Fixed mappings from file types and tag kinds to the names that reports and error texts print,
 * and from a file type to the tag kind it keeps first. The functions hold no state.
 */
#include "media_file_type.hpp"

namespace kelu::media {

std::string_view media_file_type_name(MediaFileType type) {
    // Without a default label, a compiler can warn when a new enumerator has no case.
    switch (type) {
        case MediaFileType::Aac:
            return "Aac";
        case MediaFileType::Aiff:
            return "Aiff";
        case MediaFileType::Ape:
            return "Ape";
        case MediaFileType::Flac:
            return "Flac";
        case MediaFileType::Mpeg:
            return "Mpeg";
        case MediaFileType::Mp4:
            return "Mp4";
        case MediaFileType::Mpc:
            return "Mpc";
        case MediaFileType::Opus:
            return "Opus";
        case MediaFileType::Vorbis:
            return "Vorbis";
        case MediaFileType::Speex:
            return "Speex";
        case MediaFileType::Wav:
            return "Wav";
        case MediaFileType::WavPack:
            return "WavPack";
        case MediaFileType::Tak:
            return "Tak";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

std::string unreadable_media_text(MediaFileType type) {
    // The name is a string_view, which has to become a std::string before it can be joined to the
    // literal.
    return "Audio file could not be read as " + std::string(media_file_type_name(type));
}

std::string_view media_tag_kind_name(MediaTagKind kind) {
    switch (kind) {
        case MediaTagKind::Ape:
            return "Ape";
        case MediaTagKind::Id3v1:
            return "Id3v1";
        case MediaTagKind::Id3v2:
            return "Id3v2";
        case MediaTagKind::Mp4Ilst:
            return "Mp4Ilst";
        case MediaTagKind::VorbisComments:
            return "VorbisComments";
        case MediaTagKind::RiffInfo:
            return "RiffInfo";
        case MediaTagKind::AiffText:
            return "AiffText";
    }
    return "";
}

MediaTagKind primary_tag_kind(MediaFileType type) {
    // The dispatch relies on this choice: a probed type that maps to Ape here is sent to the APE
    // adapter, and its TagLib model is dropped. Moving a type between groups therefore changes
    // which code rewrites its files.
    switch (type) {
        case MediaFileType::Ape:
        case MediaFileType::Mpc:
        case MediaFileType::WavPack:
        case MediaFileType::Tak:
            return MediaTagKind::Ape;
        case MediaFileType::Mp4:
            return MediaTagKind::Mp4Ilst;
        case MediaFileType::Flac:
        case MediaFileType::Opus:
        case MediaFileType::Vorbis:
        case MediaFileType::Speex:
            return MediaTagKind::VorbisComments;
        case MediaFileType::Aac:
        case MediaFileType::Aiff:
        case MediaFileType::Mpeg:
        case MediaFileType::Wav:
            return MediaTagKind::Id3v2;
    }
    // A value outside the enumerators is treated as ID3v2.
    return MediaTagKind::Id3v2;
}

}  // namespace kelu::media

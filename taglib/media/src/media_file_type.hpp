// The audio file types the adapter tells apart, and the kind of tag each keeps
// first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelu::media {

// What the probe finds (every type but Tak), or, for Tak, what the dispatch
// names a stream that begins with the TAK signature.
enum class MediaFileType : std::uint8_t {
    Aac,
    Aiff,
    Ape,
    Flac,
    Mpeg,
    Mp4,
    Mpc,
    Opus,
    Vorbis,
    Speex,
    Wav,
    WavPack,
    Tak,
};

enum class MediaTagKind : std::uint8_t {
    Ape,
    Id3v1,
    Id3v2,
    Mp4Ilst,
    VorbisComments,
    RiffInfo,
    AiffText
};

// The names reports print: "Aac", "Aiff", "Ape", "Flac", "Mpeg", "Mp4", "Mpc",
// "Opus", "Vorbis", "Speex", "Wav", "WavPack", "Tak".
std::string_view media_file_type_name(MediaFileType type);

// "Audio file could not be read as <name>": the failure of a stream that
// TagLib's class of the type finds invalid.
std::string unreadable_media_text(MediaFileType type);

// "Ape", "Id3v1", "Id3v2", "Mp4Ilst", "VorbisComments", "RiffInfo", "AiffText".
std::string_view media_tag_kind_name(MediaTagKind kind);

// APE for APE, Musepack, WavPack and TAK; MP4 ilst for MP4; Vorbis comments
// for FLAC, Opus, Ogg Vorbis and Speex; ID3v2 for AAC, AIFF, MPEG and WAV.
MediaTagKind primary_tag_kind(MediaFileType type);

}  // namespace kelu::media

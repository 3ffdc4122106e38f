// The first bytes of the containers and archives that other programs write
// (those of ffmpeg's muxers and sox's formats that can carry MPEG audio or
// keep samples as they are, and the archivers and compressors whose stored
// members or blocks keep a file's bytes as they are), beside the forms of
// the families whose other forms the adapter reads. Such a header may be
// followed within a few hundred bytes by the frames of MPEG audio, and an
// editor that took the file for those would put a tag before the
// container's own signature.
//
// A row is a signature at fixed offsets that pins down at least 32 bits, or
// a shorter magic (or none) whose header's own fields (a checksum, sizes
// that agree with each other or with the stream's length, fields that only
// some values fill) pin down as many: random bytes, or a capture of MPEG
// audio or ADTS cut anywhere, begin with one of them about once in 10^8
// files at most.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelu::media {

// Whether `bytes`, which begin a stream of `length` bytes from where they do
// (the host's length less their offset), begin with one of those headers.
bool begins_other_container(std::string_view bytes, std::uint64_t length);

// DAUD, ffmpeg's, has no magic but a 16-bit marker after each packet's size:
// where the packet whose header begins `bytes` ends, when its size (of
// whole samples of its six channels, none zero) fits in the stream's
// `length` and 0x8010 follows it. Only with the packet's end at the stream's
// end, or another packet's header there, are its 32 bits pinned down.
std::optional<std::uint64_t> daud_packet_end(std::string_view bytes, std::uint64_t length);

}  // namespace kelu::media

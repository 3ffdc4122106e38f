// Comment lists and pictures for the Vorbis comment tests, spelled the way the
// tests read best.
#pragma once

#include <string>
#include <vector>

#include "vorbis_comments.hpp"
#include "vorbis_render.hpp"

namespace kelu::media::vorbis_test {

inline VorbisCommentList list_of(std::vector<VorbisComment> comments) {
    VorbisCommentList list;
    list.vendor = "vendor";
    list.comments = std::move(comments);
    list.present = true;
    return list;
}

// A PNG picture with its stored FLAC picture structure; `key` names the
// comment that holds it, empty for a PICTURE block.
inline VorbisPicture stored_picture(std::uint32_t type, std::string data, PictureInfo info,
                                    std::string key = "") {
    const TagPicture picture{"image/png", type, "", std::move(data)};
    return {picture, info, render_flac_picture(picture, info), std::move(key)};
}

}  // namespace kelu::media::vorbis_test

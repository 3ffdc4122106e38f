// The tags TagLib reads well enough for the reports, in the tag model: ID3v2
// frames in file order with every value, RIFF INFO chunks and ID3v1 fields.
#pragma once

#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>

#include "tag_items.hpp"

namespace kelu::media {

// Every frame that stands for an item, in frame order: each value of a text
// frame (a numeric genre as its ID3v1 name; "number/total" of TRCK, TPOS and
// MVIN as the number and the total), COMM frames without a description, USLT
// frames and the known TXXX descriptions as texts, URL and rating frames as
// values that are no text; APIC frames as pictures.
ItemTag id3v2_item_tag(const TagLib::ID3v2::Tag& tag);

// TagLib keeps the chunks ordered by id, one per id.
ItemTag riff_info_item_tag(const TagLib::RIFF::Info::Tag& tag);

// The fields that are set: texts that are not empty, a year and a track that
// are not 0, a genre that has a name.
ItemTag id3v1_item_tag(const TagLib::ID3v1::Tag& tag);

}  // namespace kelu::media

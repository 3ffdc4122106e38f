// Arbitrary bytes through the legacy tag normalisation and review. Beyond not
// crashing, a normalised tag must be consistent with its source and with
// itself, its review must succeed, a plain tag must normalise to exactly the
// frames the plain parser reads, and unsynchronisation must undo its own
// scheme.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kelu/id3/legacy.hpp"
#include "kelu/id3/tag.hpp"
#include "kelu/id3/tag_encoder.hpp"
#include "kelu/test_support/id3_tags.hpp"

namespace {

using namespace kelu::id3;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

bool valid_id(std::string_view id) {
    if (id.size() != 4) return false;
    for (char c : id) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

void check_normalization(std::string_view bytes) {
    const auto length = parse_legacy_header(bytes);
    const auto result = normalize_legacy_tag(bytes);
    if (!result) {
        if (!length) require(result.error().message == length.error().message);
        return;
    }
    require(length && *length > 0 && *length <= bytes.size());
    require(result->source_bytes == bytes.substr(0, *length));
    require(result->tag.size == *length);
    require(result->source_version == static_cast<std::uint8_t>(bytes[3]));
    require(result->tag.version == (result->source_version == 2 ? 3 : result->source_version));
    const std::size_t count = result->tag.frames.size();
    require(result->source_frame_ids.size() == count && result->frame_notes.size() == count);
    for (std::size_t i = 0; i < count; ++i) {
        const Id3Frame& frame = result->tag.frames[i];
        require(valid_id(frame.id));
        require(result->source_frame_ids[i].size() == (result->source_version == 2 ? 3 : 4));
        require(result->frame_notes[i].size() <= 3);
        const auto flags = static_cast<std::uint16_t>(frame.status_flags << 8 | frame.format_flags);
        require(frame.raw ==
                encode_frame_with_flags(frame.id, frame.body(), flags, result->tag.version));
    }
    require(result->tag.fields.size() <= 1);

    const auto review = review_legacy_tag(bytes);
    require(review && review->is_object());
    require((*review)["sourceFrameIds"].size() == std::min(count, max_reviewed_frames));
    require((*review)["writableFields"].empty() && (*review)["customWritable"] == false);

    // A tag the plain parser reads has nothing to normalise but its frames'
    // own encodings.
    const auto plain = parse_id3v2_tag(bytes);
    if (plain && plain->size > 0) {
        require(result->notes.empty());
        bool frame_encodings = false;
        for (const Id3Frame& frame : plain->frames) frame_encodings |= frame.format_flags != 0;
        if (!frame_encodings) require(result->tag.frames == plain->frames);
    }
}

// Removal must invert the encoder side of unsynchronisation.
void check_unsynchronization(std::string_view bytes) {
    const auto decoded = remove_unsynchronization(kelu::test_support::unsynchronise(bytes));
    require(decoded && *decoded == bytes);
    if (const auto removed = remove_unsynchronization(bytes)) {
        require(removed->size() <= bytes.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_normalization(bytes);
    check_unsynchronization(bytes);
    return 0;
}

// What an edit of one part of a tag (its lyrics, its chapters) does to the
// tag's frames. Such an edit never rewrites a frame in place: it names the
// frames to leave out and gives the frames to add, and the tag writer rebuilds
// the tag from the two.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace kelu::id3 {

// A frame to add: its identifier and payload. The writer gives it a header of
// the tag's version with both flag bytes zero.
struct NewFrame {
    std::string id;
    std::string body;

    bool operator==(const NewFrame&) const = default;
};

struct FrameEditResult {
    std::set<std::uint64_t> drop;  // positions in the source tag's frame list
    std::vector<NewFrame> add;     // appended in this order
};

}  // namespace kelu::id3

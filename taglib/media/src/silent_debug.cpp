#include "silent_debug.hpp"

#include <taglib/tdebuglistener.h>

namespace kelu::media {
namespace {

class SilentDebugListener final : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String&) override {}
};

}  // namespace

void silence_taglib_debug_output() {
    static SilentDebugListener listener;
    TagLib::setDebugListener(&listener);
}

}  // namespace kelu::media

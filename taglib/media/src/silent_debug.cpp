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
    // Installed once, by the first request; requests may run on several
    // threads at once, and a static's initialisation is the one they share.
    static SilentDebugListener listener;
    [[maybe_unused]] static const bool installed = [] {
        TagLib::setDebugListener(&listener);
        return true;
    }();
}

}  // namespace kelu::media

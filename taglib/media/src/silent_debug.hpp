// TagLib writes its debug messages to standard error unless a listener takes
// them; the adapter's host owns standard error.
#pragma once

namespace kelu::media {

// Installs a listener that drops every TagLib message, for the whole process,
// once; safe to call from several threads at once.
void silence_taglib_debug_output();

}  // namespace kelu::media

// How much of a report an inspection builds.
#pragma once

#include "kelu/json_value.hpp"

namespace kelu::media {

// Whole: every member of the format's report. CustomItems: only "ok",
// "customNameStyle" and "custom", for a host that looks for one custom item;
// such a report fails wherever the whole one fails, with the same text
// (pictures are counted against the bounds, never encoded).
enum class ReportScope { Whole, CustomItems };

// The members CustomItems keeps of a report, in the report's own order;
// a failure report keeps both of its members.
JsonValue custom_items_members(JsonValue report);

}  // namespace kelu::media

/*
 * Filters a finished report by moving the kept values out of it; a report that is not an object
 * gives an empty object.
 */
#include "report_scope.hpp"

namespace kelu::media {

JsonValue custom_items_members(JsonValue report) {
    JsonValue kept = JsonValue::object();
    if (!report.is_object()) return kept;
    for (auto& [name, value] : report.get_ref<JsonValue::object_t&>()) {
        if (name == "ok" || name == "error" || name == "customNameStyle" || name == "custom")
            kept[name] = std::move(value);
    }
    return kept;
}

}  // namespace kelu::media

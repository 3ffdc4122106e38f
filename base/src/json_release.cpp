#include "kelu/json_release.hpp"

namespace kelu {

void release_json_value(JsonValue& value) noexcept {
    // Each member is emptied and then removed on its own: removing the last
    // one moves nothing, and an empty container is destroyed without a list.
    if (value.is_array()) {
        auto& elements = value.get_ref<JsonValue::array_t&>();
        while (!elements.empty()) {
            release_json_value(elements.back());
            elements.pop_back();
        }
    } else if (value.is_object()) {
        auto& members = value.get_ref<JsonValue::object_t&>();
        while (!members.empty()) {
            release_json_value(members.back().second);
            members.pop_back();
        }
    }
}

}  // namespace kelu

#include "kelu/json.hpp"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

namespace kelu {

using ObjectMembers = JsonValue::object_t;

const JsonValue& json_member(const JsonValue& object, std::string_view key) {
    static const JsonValue null_value;
    const JsonValue* found = find_json_member(object, key);
    return found == nullptr ? null_value : *found;
}

const JsonValue* find_json_member(const JsonValue& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const JsonValue* find_json_member(const JsonValue& object, std::string_view key,
                                  JsonValue::value_t kind) {
    const JsonValue* found = find_json_member(object, key);
    return found != nullptr && found->type() == kind ? found : nullptr;
}

std::optional<JsonValue> take_member(JsonValue& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    auto& members = object.get_ref<ObjectMembers&>();
    const auto found = std::find_if(members.begin(), members.end(),
                                    [key](const auto& member) { return member.first == key; });
    if (found == members.end()) return std::nullopt;
    std::optional<JsonValue> taken(std::move(found->second));
    const auto last = std::prev(members.end());
    if (found != last) {
        // Member keys are const, so the last member is rebuilt in the removed
        // one's storage; the key is copied first so nothing after can throw.
        std::string last_key = last->first;
        std::destroy_at(std::addressof(*found));
        std::construct_at(std::addressof(*found), std::move(last_key), std::move(last->second));
    }
    members.pop_back();
    return taken;
}

}  // namespace kelu

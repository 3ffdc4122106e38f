// The provider reader's view of a report text, on arbitrary bytes: the slot
// is empty exactly when read_json refuses the text, and otherwise holds the
// members the whole value gives ("ok" true or null, the text of
// "customNameStyle", of each "custom" item the text of "key" and the first of
// "values" with a null for any more), so that the provider result is that of
// the whole value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kelu/indexer/tag_provider.hpp"
#include "kelu/json.hpp"

namespace {

using kelu::JsonValue;

void require(bool condition) {
    if (!condition) std::abort();
}

JsonValue text_or_null(const JsonValue* value) {
    return value != nullptr && value->is_string() ? *value : JsonValue(nullptr);
}

JsonValue first_of_values(const JsonValue& values) {
    if (!values.is_array()) return nullptr;
    JsonValue kept = JsonValue::array();
    if (!values.empty()) kept.push_back(text_or_null(&values.front()));
    if (values.size() > 1) kept.push_back(nullptr);
    return kept;
}

JsonValue custom_item(const JsonValue& item) {
    if (!item.is_object()) return nullptr;
    JsonValue kept = JsonValue::object();
    if (const JsonValue* key = kelu::find_json_member(item, "key")) kept["key"] = text_or_null(key);
    if (const JsonValue* values = kelu::find_json_member(item, "values"))
        kept["values"] = first_of_values(*values);
    return kept;
}

// The members the reader keeps, made from the whole value.
JsonValue kept_members(const JsonValue& report) {
    if (!report.is_object()) return nullptr;
    JsonValue kept = JsonValue::object();
    if (const JsonValue* ok = kelu::find_json_member(report, "ok"))
        kept["ok"] = *ok == true ? JsonValue(true) : JsonValue(nullptr);
    if (const JsonValue* style = kelu::find_json_member(report, "customNameStyle"))
        kept["customNameStyle"] = text_or_null(style);
    if (const JsonValue* custom = kelu::find_json_member(report, "custom")) {
        if (!custom->is_array()) {
            kept["custom"] = nullptr;
        } else {
            kept["custom"] = JsonValue::array();
            for (const JsonValue& item : *custom) kept["custom"].push_back(custom_item(item));
        }
    }
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kelu::indexer::AdapterReportSlot slot;
    kelu::indexer::capture_adapter_report(text.data(), text.size(), 0, 0, &slot);
    const auto whole = kelu::read_json(text);
    require(slot.has_value() == whole.has_value());
    if (!whole) return 0;
    require(kelu::json_equal(*slot, kept_members(*whole)));
    require(kelu::indexer::provider_from_media_report(slot) ==
            kelu::indexer::provider_from_media_report(*whole));
    return 0;
}

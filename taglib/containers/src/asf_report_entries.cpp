#include "asf_report_entries.hpp"

#include "asf_tree.hpp"
#include "asf_values.hpp"
#include "kelu/edit_rules/edit_values.hpp"

namespace kelu::containers {
namespace {

bool counts_as_text(std::uint16_t data_type, bool numeric) {
    if (data_type == asf_unicode) return true;
    return numeric && (data_type == asf_dword || data_type == asf_qword || data_type == asf_word);
}

}  // namespace

AsfReportEntries::AsfReportEntries(const std::vector<AsfObject>& objects)
    : attributes(flatten_asf_attributes(objects)) {
    sort_asf_groups(attributes);
    texts.reserve(attributes.size());
    folded_names.reserve(attributes.size());
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        texts.push_back(asf_value_text(attributes[i]));
        folded_names.push_back(fold_asf_name(attributes[i].name));
        by_name_[folded_names.back()].push_back(i);
    }
}

const std::vector<std::size_t>& AsfReportEntries::of_folded(const std::string& folded) const {
    static const std::vector<std::size_t> none;
    const auto found = by_name_.find(folded);
    return found == by_name_.end() ? none : found->second;
}

const std::vector<std::size_t>& AsfReportEntries::named(std::string_view name) const {
    return of_folded(fold_asf_name(name));
}

const std::vector<std::size_t>& AsfReportEntries::same_name(std::size_t index) const {
    return of_folded(folded_names[index]);
}

Result<std::vector<std::string>> editable_asf_texts(const std::vector<const AsfAttribute*>& values,
                                                    bool numeric) {
    JsonValue texts = JsonValue::array();
    for (const AsfAttribute* value : values) {
        Result<std::string> text = asf_value_text(*value);
        if (value->language_index != 0 || value->stream_number != 0 ||
            !counts_as_text(value->data_type, numeric) || !text) {
            return fail("Scoped/non-text native ASF values are read only");
        }
        if (!text->empty()) texts.push_back(std::move(*text));
    }
    return edit_rules::parse_edit_values(texts);
}

Result<std::vector<std::string>> editable_asf_texts(const AsfReportEntries& entries,
                                                    const std::vector<std::size_t>& indices,
                                                    bool numeric) {
    std::vector<const AsfAttribute*> values;
    values.reserve(indices.size());
    for (std::size_t i : indices) values.push_back(&entries.attributes[i]);
    return editable_asf_texts(values, numeric);
}

}  // namespace kelu::containers

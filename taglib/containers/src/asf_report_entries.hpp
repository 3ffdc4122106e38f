// The entry list the report is built from: every attribute of the tree in
// group order, with its text form and its folded name computed once, and the
// entries of each name found without another walk of the tree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "asf_layout.hpp"
#include "kelu/result.hpp"

namespace kelu::containers {

class AsfReportEntries {
public:
    explicit AsfReportEntries(const std::vector<AsfObject>& objects);

    std::vector<AsfAttribute> attributes;    // group order
    std::vector<Result<std::string>> texts;  // asf_value_text of each
    std::vector<std::string> folded_names;   // fold_asf_name of each

    // The indices of the entries with this name, in entry order.
    const std::vector<std::size_t>& named(std::string_view name) const;
    const std::vector<std::size_t>& same_name(std::size_t index) const;
    // Whether no earlier entry has the name of entry `index`.
    bool is_first_of_name(std::size_t index) const { return same_name(index).front() == index; }

private:
    const std::vector<std::size_t>& of_folded(const std::string& folded) const;
    std::unordered_map<std::string, std::vector<std::size_t>> by_name_;
};

// current_asf_values over values already in group order.
Result<std::vector<std::string>> editable_asf_texts(const std::vector<const AsfAttribute*>& values,
                                                    bool numeric);
Result<std::vector<std::string>> editable_asf_texts(const AsfReportEntries& entries,
                                                    const std::vector<std::size_t>& indices,
                                                    bool numeric);

}  // namespace kelu::containers

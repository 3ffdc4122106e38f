#include "asf_tree.hpp"

#include <algorithm>
#include <functional>

#include "asf_values.hpp"

namespace kelu::containers {
namespace {

using AttributeVisitor = std::function<void(const AsfAttribute&)>;

AsfAttribute content_field_entry(std::size_t field, const std::string& bytes) {
    AsfAttribute entry;
    entry.name = std::string(asf_content_field_names[field]);
    entry.value = bytes;
    entry.record = bytes;
    entry.kind = AsfAttributeKind::ContentDescription;
    return entry;
}

void visit_attributes(const std::vector<AsfObject>& objects, const AttributeVisitor& visit) {
    for (const AsfObject& object : objects) {
        if (const auto* description = std::get_if<AsfContentDescription>(&object.body)) {
            for (std::size_t field = 0; field < description->strings.size(); ++field) {
                const std::string& bytes = description->strings[field];
                if (!bytes.empty()) visit(content_field_entry(field, bytes));
            }
        } else if (const auto* list = std::get_if<AsfAttributeList>(&object.body)) {
            for (const AsfAttribute& attribute : list->attributes) visit(attribute);
        } else if (const auto* extension = std::get_if<AsfHeaderExtension>(&object.body)) {
            visit_attributes(extension->children, visit);
        }
    }
}

}  // namespace

std::vector<AsfAttribute> flatten_asf_attributes(const std::vector<AsfObject>& objects) {
    std::vector<AsfAttribute> attributes;
    visit_attributes(objects,
                     [&](const AsfAttribute& attribute) { attributes.push_back(attribute); });
    return attributes;
}

std::vector<AsfAttribute> find_asf_attribute_values(const std::vector<AsfObject>& objects,
                                                    std::string_view name) {
    const AsfNameMatcher wanted(name);
    std::vector<AsfAttribute> attributes;
    visit_attributes(objects, [&](const AsfAttribute& attribute) {
        if (wanted.matches(attribute.name)) attributes.push_back(attribute);
    });
    return attributes;
}

std::size_t count_asf_objects(const std::vector<AsfObject>& objects) {
    std::size_t count = objects.size();
    for (const AsfObject& object : objects) {
        if (const auto* list = std::get_if<AsfAttributeList>(&object.body)) {
            count += list->attributes.size();
        } else if (const auto* extension = std::get_if<AsfHeaderExtension>(&object.body)) {
            count += count_asf_objects(extension->children);
        }
    }
    return count;
}

int asf_group_rank(AsfAttributeKind kind) {
    switch (kind) {
        case AsfAttributeKind::ContentDescription:
            return 0;
        case AsfAttributeKind::ExtendedContentDescription:
            return 1;
        case AsfAttributeKind::Metadata:
            return 2;
        case AsfAttributeKind::MetadataLibrary:
            return 3;
    }
    return 4;
}

void sort_asf_groups(std::vector<AsfAttribute>& attributes) {
    std::ranges::stable_sort(attributes, std::less<>(),
                             [](const AsfAttribute& a) { return asf_group_rank(a.kind); });
}

}  // namespace kelu::containers

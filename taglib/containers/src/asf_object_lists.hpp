// Finding or making the object that must hold a value, for the encoder's
// placement of new attributes and the editor's Content Description fields.
#pragma once

#include <utility>
#include <variant>
#include <vector>

#include "asf_layout.hpp"

namespace kelu::containers {

// The body of the first object of the list with this GUID and body kind; when
// there is none, `fresh` becomes a new object at the end of the list.
template <class Body>
Body& first_or_new_asf_object(std::vector<AsfObject>& objects, const Guid& guid, Body fresh) {
    for (AsfObject& object : objects) {
        if (object.guid != guid) continue;
        if (auto* body = std::get_if<Body>(&object.body)) return *body;
    }
    objects.push_back(AsfObject{guid, std::move(fresh)});
    return std::get<Body>(objects.back().body);
}

}  // namespace kelu::containers

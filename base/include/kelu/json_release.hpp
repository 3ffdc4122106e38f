// Letting go of a JSON value without asking for memory.
#pragma once

#include "kelu/json_value.hpp"

namespace kelu {

// Empties the value from its innermost members out, so that no array or object
// is destroyed while it still holds members. The library's own destruction of
// a container first gathers its members in a new list, which cannot be had
// when memory has run out, and a failure there, inside a destructor, ends the
// process; an emptied value is then destroyed without taking any memory. The
// work recurses once per level of nesting, which the readers bound.
void release_json_value(JsonValue& value) noexcept;

// Releases the value it names when it goes out of scope, also when an
// exception is on its way, as a value being built or handed on may be then.
class ReleaseOnExit {
public:
    explicit ReleaseOnExit(JsonValue& value) : value_(value) {}
    ReleaseOnExit(const ReleaseOnExit&) = delete;
    ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;
    ~ReleaseOnExit() { release_json_value(value_); }

private:
    JsonValue& value_;
};

}  // namespace kelu

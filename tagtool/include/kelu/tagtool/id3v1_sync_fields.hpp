// The seven fields of an ID3v1 sync plan: reading what the plan asks of each
// (candidate values, an override, choice words) and writing the field into
// the new tail, or the reasons it cannot be written without loss.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/json.hpp"
#include "kelu/result.hpp"

namespace kelu::tagtool {

enum class SyncFieldKind { Text, Year, Track, Genre };

struct SyncField {
    std::string_view key;
    SyncFieldKind kind;
    std::size_t offset;     // in the tail
    std::size_t width;      // bytes in version 1.0
    std::size_t width_1_1;  // bytes in version 1.1, where the comment makes room for the track
};

inline constexpr std::size_t sync_field_count = 7;

// In processing order, which decides the first plan error and the order of
// issues and changes.
inline constexpr std::array<SyncField, sync_field_count> sync_fields = {{
    {"title", SyncFieldKind::Text, 3, 30, 30},
    {"artist", SyncFieldKind::Text, 33, 30, 30},
    {"album", SyncFieldKind::Text, 63, 30, 30},
    {"year", SyncFieldKind::Year, 93, 4, 4},
    {"track", SyncFieldKind::Track, 126, 1, 1},
    {"genre", SyncFieldKind::Genre, 127, 1, 1},
    {"comment", SyncFieldKind::Text, 97, 30, 28},
}};

bool is_sync_field_key(std::string_view key);

// Choice words as bits of SyncFieldRequest::choices.
enum SyncChoice : unsigned {
    choice_first = 1,     // "first": of several values take the first
    choice_truncate = 2,  // "truncate": cut a text to the field's width
    choice_year = 4,      // "year": 2004-05-06 becomes 2004
    choice_track = 8,     // "track": 7/12 becomes 7
};

struct SyncFieldRequest {
    std::vector<std::string> candidates;  // zero to 64 values
    std::optional<std::string> override_text;
    std::vector<std::string> choice_words;  // as the plan gave them
    unsigned choices = 0;
};

// The field's value, its override and its choices (each may be null when the
// plan has none), checked. Errors: "Fields must be strings or lists of at
// most 64 strings", "Field lists must contain strings", "ID3v1 source values
// exceed review bounds or contain NUL", "Overrides must be strings", "Invalid
// override value", "Resolution must be an array of choices", "Resolution
// choices must be strings", "Unknown or duplicate ID3v1 resolution",
// "Resolution does not apply to this field".
Result<SyncFieldRequest> read_sync_field_request(const SyncField& field, const JsonValue& value,
                                                 const JsonValue* override_value,
                                                 const JsonValue* resolution);

// 128 zero bytes with "TAG" at the start and 255 (no genre) at the end.
std::string new_id3v1_tail();

// The reasons, in the order found, why the requested value cannot be written
// as it is; when there are none the field's bytes are written into the tail
// (which must be 128 bytes), the rest of the field staying as it was.
std::vector<std::string> write_sync_field(const SyncField& field, const SyncFieldRequest& request,
                                          bool version_1_1, std::string& tail);

}  // namespace kelu::tagtool

// The report of an APEv2 tag (APE, Musepack, WavPack and TAK files), built
// from its item list: the modelled fields by their APE keys, the value lists,
// custom and raw items, pictures, and what an edit may change.
#pragma once

#include <string_view>

#include "ape_items.hpp"
#include "kelu/json_value.hpp"
#include "kelu/result.hpp"

namespace kelu::media {

// Binary items under the picture keys hold at most 16 MiB together, else
// "Artwork exceeds 16 MiB inspection bounds".
Status check_ape_artwork_bounds(const ApeTagItems& tag);

// The items whose keys are not reserved, at most 512: "key"; "value" (a text
// item's whole value, else "[binary/locator]", cut to 1,024 characters);
// "values" (a text or locator item's values, the first 64 cut to 4,096
// characters; none for a binary item); "readOnly" (false only for a writable
// text item of a writable tag whose key is a valid custom name and whose
// values an edit could send back).
JsonValue ape_custom_entries(const ApeTagItems& tag);

// The first 512 items: "key", "value" (as in the custom entries), "readOnly"
// (the item's own flag).
JsonValue ape_raw_entries(const ApeTagItems& tag);

// The whole report, members in this order: "customNameStyle" ("ape"),
// "reservedCustomNames", "custom", "customWritable", "customMultiple",
// "multiWritableFields", "ok", "format" (`format`), "tagType" ("Ape"),
// "fields", "multiple", "raw", "warnings", "artwork", "writableFields",
// "artworkWritable". A field shows the values of the first text or locator
// item under its key; it is writable when the tag is and its item is a
// writable text item or missing.
JsonValue ape_tag_report(const ApeTagItems& tag, std::string_view format);

}  // namespace kelu::media

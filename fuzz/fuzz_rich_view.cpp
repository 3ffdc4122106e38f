// Arbitrary tags through the rich view. Input that begins with "ID3" is parsed
// as it stands; any other input describes frames (an id chosen from the frames
// the view reads, a flag choice, a length and the payload) that are written
// into a tag and parsed. Beyond not crashing, the view must keep its shape and
// caps, read back from its JSON text as an equal value, and approve its own
// lyrics list unchanged.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/edit_rules/artwork.hpp"
#include "kelu/edit_rules/edit_values.hpp"
#include "kelu/id3/chapters.hpp"
#include "kelu/id3/lyrics.hpp"
#include "kelu/id3/rich.hpp"
#include "kelu/id3/tag.hpp"
#include "kelu/json.hpp"
#include "kelu/test_support/id3_tags.hpp"

namespace {

using namespace kelu;
using namespace kelu::id3;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

constexpr std::array<std::string_view, 25> view_members = {
    "chaptersVersion",
    "chapters",
    "chaptersWritable",
    "chaptersLimited",
    "chapterRecordCount",
    "chapterWarning",
    "lyricsVersion",
    "lyrics",
    "lyricsWritable",
    "lyricsLimited",
    "lyricsRecordCount",
    "customNameStyle",
    "reservedCustomNames",
    "multiWritableFields",
    "customWritable",
    "customMultiple",
    "ok",
    "audioOffset",
    "fields",
    "artwork",
    "multiple",
    "raw",
    "custom",
    "warnings",
    "writableFields",
};

void check_view(const Id3v2Tag& tag) {
    const RichTagView view = rich_tag_report(tag);
    require(view.is_object() && view.size() == view_members.size());
    std::size_t i = 0;
    for (const auto& [key, value] : view.items()) require(key == view_members[i++]);

    const std::string text = write_compact_json(view);
    const auto again = read_json(text);
    require(again && json_equal(*again, view));

    require(view["raw"].size() <= 512 && view["raw"].size() <= tag.frames.size());
    require(view["warnings"].size() <= 128 && view["custom"].size() <= 512);
    require(view["fields"].size() == 22 && view["multiple"].size() == 22);
    std::size_t pictures = 0;
    for (const Id3Frame& frame : tag.frames) pictures += frame.id == "APIC";
    require(view["artwork"].size() == pictures);

    for (const JsonValue& list : view["multiple"]) require(list.size() <= 64);
    for (const JsonValue& entry : view["custom"]) {
        require(entry["values"].size() <= 64);
        if (!entry["readOnly"].get<bool>()) {
            require(edit_rules::check_custom_name(entry["key"].get<std::string>()).has_value());
            require(edit_rules::parse_edit_values(entry["values"]).has_value());
        }
    }
    for (const JsonValue& entry : view["artwork"]) {
        if (entry["readOnly"].get<bool>()) continue;
        const auto& description = entry["description"].get_ref<const std::string&>();
        if (description.size() > 4096 || description.find('\0') != std::string::npos) continue;
        const auto edit = edit_rules::parse_artwork_edit(entry);
        require(edit && edit->mime == entry["mime"].get<std::string>());
    }

    // Every chapter record names a chapter frame; the graph verdict repeats.
    const JsonValue& chapters = view["chapters"];
    require(chapters.size() <= 512);
    for (const JsonValue& record : chapters) {
        const auto position = json_non_negative_integer(record["sourceIndex"]);
        require(position && *position < tag.frames.size() &&
                is_chapter_frame_id(tag.frames[*position].id));
    }
    const bool sound =
        validate_chapter_graph(chapters.get_ref<const JsonValue::array_t&>()).has_value();
    require(sound == view["chapterWarning"].get<std::string>().empty());

    // The lyrics list as the view shows it is approved unchanged.
    const auto lyrics = apply_lyrics_edits(tag, view["lyrics"]);
    require(lyrics && lyrics->drop.empty() && lyrics->add.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (const auto tag = parse_id3v2_tag(test_support::tag_from_input(input))) check_view(*tag);
    return 0;
}

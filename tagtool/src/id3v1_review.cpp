/*
 * Decodes the 128-byte ID3v1 tail into a JSON review of its fields, with warnings about bytes the
 * decoded text does not show faithfully. review_id3v1_tail settles the version first, since that
 * decides where the comment ends, then reads the text fields, track and genre. Bytes that are no
 * tail give a review with present set to false rather than an error, unless there are more than
 * 128 of them.
 */
#include "kelu/tagtool/id3v1_review.hpp"

#include <array>
#include <string>

#include "kelu/tagtool/decimal.hpp"
#include "kelu/tagtool/id3v1_genres.hpp"
#include "kelu/text.hpp"

namespace kelu::tagtool {
namespace {

struct TextField {
    std::string_view key;
    std::size_t offset;
    std::size_t width;
};

// A 1.0 comment covers bytes 97 to 126, so the marker and track positions are its last two bytes;
// 1.1 takes them away and leaves 28.
constexpr std::size_t comment_offset = 97;
constexpr std::size_t version_marker_offset = 125;
constexpr std::size_t track_offset = 126;
constexpr std::size_t genre_offset = 127;

// Goes through unsigned char so that bytes from 0x80 up do not turn negative. The position is not
// checked, so callers must have a full tail.
unsigned byte_at(std::string_view bytes, std::size_t pos) {
    return static_cast<unsigned char>(bytes[pos]);
}

// Version 1.1 keeps a zero before a nonzero track byte; anything else is 1.0.
bool is_version_1_1(std::string_view tail) {
    return byte_at(tail, version_marker_offset) == 0 && byte_at(tail, track_offset) != 0;
}

// The field's text up to its first zero byte, without trailing spaces, and
// the warnings about what that leaves behind.
std::string read_text_field(std::string_view field, std::string_view key, JsonValue& warnings) {
    // A field filled to its width has no zero byte; find then gives npos, which min turns into the
    // field's size.
    const std::size_t nul = std::min(field.find('\0'), field.size());
    const std::string_view text = field.substr(0, nul);
    const std::string_view after = field.substr(nul);
    // The explicit length 2 keeps the zero byte in the set; as a plain literal the set would end
    // before it.
    if (after.find_first_not_of(std::string_view("\0 ", 2)) != std::string_view::npos)
        warnings.push_back(std::string(key) + ": bytes after NUL are retained only by Preserve");
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b <= 0x9F) {
            warnings.push_back(std::string(key) +
                               ": control-range bytes may use a legacy code page; decoded as "
                               "Latin-1");
            break;
        }
    }
    std::string decoded = latin1_to_utf8(text);
    // For text of spaces only, find_last_not_of gives npos; adding 1 wraps to 0 and erases
    // everything.
    decoded.erase(decoded.find_last_not_of(' ') + 1);
    return decoded;
}

JsonValue no_tail_review() {
    JsonValue review(JsonValue::value_t::object);
    review["ok"] = true;
    review["present"] = false;
    review["bytes"] = std::uint64_t{0};
    review["fields"] = JsonValue::object();
    review["warnings"] = JsonValue::array();
    return review;
}

}  // namespace

bool is_id3v1_tail(std::string_view bytes) {
    return bytes.size() == id3v1_tail_size && bytes.starts_with("TAG");
}

Result<Id3v1Review> review_id3v1_tail(std::string_view bytes) {
    // Shorter input is allowed: an empty view gets the review without a tail, which the remove
    // action uses as its target.
    if (bytes.size() > id3v1_tail_size) return fail("ID3v1 tail must be at most 128 bytes");
    if (!is_id3v1_tail(bytes)) return no_tail_review();

    const bool v1_1 = is_version_1_1(bytes);
    const std::array<TextField, 5> text_fields = {{
        {"title", 3, 30},
        {"artist", 33, 30},
        {"album", 63, 30},
        {"year", 93, 4},
        {"comment", comment_offset, v1_1 ? std::size_t{28} : std::size_t{30}},
    }};
    JsonValue fields(JsonValue::value_t::object);
    JsonValue warnings(JsonValue::value_t::array);
    for (const TextField& field : text_fields) {
        fields[std::string(field.key)] =
            read_text_field(bytes.substr(field.offset, field.width), field.key, warnings);
    }
    const std::string& year = fields["year"].get_ref<const std::string&>();
    if (!year.empty() && !(year.size() == 4 && is_ascii_digits(year)))
        warnings.push_back("year: nonstandard year retained only by Preserve");

    const unsigned track = byte_at(bytes, track_offset);
    // With 0 and 7 in bytes 125 and 126 this is "7"; in 1.0 the byte belongs to the comment, so
    // the track is blank.
    fields["track"] = v1_1 ? std::to_string(track) : std::string();
    const unsigned genre = byte_at(bytes, genre_offset);
    if (genre >= id3v1_genre_count && genre != id3v1_no_genre)
        warnings.push_back("genre: unknown code " + std::to_string(genre) +
                           "; retained only by Preserve");
    fields["genre"] =
        genre < id3v1_genre_count ? std::string(id3v1_genre_names[genre]) : std::string();

    JsonValue review(JsonValue::value_t::object);
    review["ok"] = true;
    review["present"] = true;
    review["version"] = v1_1 ? "1.1" : "1.0";
    review["encoding"] = "Latin-1";
    review["bytes"] = std::uint64_t{id3v1_tail_size};
    review["genreCode"] = std::uint64_t{genre};
    review["fields"] = std::move(fields);
    review["warnings"] = std::move(warnings);
    return review;
}

}  // namespace kelu::tagtool

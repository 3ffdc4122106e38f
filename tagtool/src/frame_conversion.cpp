/*
 * Converts one ID3v2 frame into the frames that carry its content in the target version and text
 * encoding. decide_frame_conversion picks the route: some frames are copied byte for byte, some
 * are re-encoded by structure, and text, custom text and credits are split into values, adjusted
 * and joined again. A conversion that would lose or blur content fails unless the decision word
 * permits it, so the word matters only where the content is ambiguous or does not fit. The
 * remaining functions translate decision words, search identifier lists and encode the finished
 * frames and tag.
 */
#include "kelu/tagtool/frame_conversion.hpp"

#include <array>
#include <utility>

#include "kelu/id3/tag.hpp"
#include "kelu/id3/tag_encoder.hpp"
#include "kelu/id3/text.hpp"
#include "kelu/tagtool/decimal.hpp"
#include "kelu/tagtool/structured_frames.hpp"

namespace kelu::tagtool {
namespace {

using id3::Id3TextEncoding;

// Searched in both directions, by decision_word and by plan_decision. A decision without a row
// here would be reported as "auto" and could not be chosen in a plan.
constexpr std::array<std::pair<Decision, std::string_view>, 8> decision_words = {{
    {Decision::Auto, "auto"},
    {Decision::Drop, "drop"},
    {Decision::Archive, "archive"},
    {Decision::First, "first"},
    {Decision::Literal, "literal"},
    {Decision::Split, "split"},
    {Decision::Reduce, "reduce"},
    {Decision::Merge, "merge"},
}};

// The identifier a text or credit frame takes in the target version.
std::string_view mapped_text_id(std::string_view id, std::uint8_t source, std::uint8_t target) {
    // Each row holds the v2.3 identifier first and the v2.4 one second, and the loop reads it in
    // either direction: TYER becomes TDRC going from 3 to 4, and TDRC becomes TYER going from 4 to
    // 3. Identifiers without a row, and conversions within one version, pass through unchanged.
    constexpr std::array<std::array<std::string_view, 2>, 3> v23_to_v24 = {
        {{"TYER", "TDRC"}, {"TORY", "TDOR"}, {"IPLS", "TIPL"}}};
    for (const auto& [v23, v24] : v23_to_v24) {
        if (source == 3 && target == 4 && id == v23) return v24;
        if (source == 4 && target == 3 && id == v24) return v23;
    }
    return id;
}

// Reads the first byte unconditionally, so the payload must not be empty; callers return "Missing
// encoding" before they get here.
Id3TextEncoding source_encoding(std::string_view payload) {
    return static_cast<Id3TextEncoding>(payload[0]);
}

Result<std::vector<ConvertedFrame>> one_text_frame(std::string_view id, const TargetFormat& target,
                                                   std::span<const std::string> values) {
    KELU_TRY_ASSIGN(std::string payload, reencode_payload_text(target, join_values(values)));
    return std::vector<ConvertedFrame>{{std::string(id), std::move(payload)}};
}

// TXXX: a description and its values; ID3v2.3 holds one value.
Result<std::vector<ConvertedFrame>> convert_user_text(std::string_view payload,
                                                      const TargetFormat& target, Decision word) {
    if (payload.empty()) return fail("Missing encoding");
    const Id3TextEncoding source = source_encoding(payload);
    KELU_TRY_ASSIGN(const id3::TerminatedText parts,
                    id3::split_text_terminator(payload.substr(1), source));
    KELU_TRY_ASSIGN(std::vector<std::string> values,
                    id3::split_text_values_with_bom(parts.after, source, parts.before));
    // Values "a" and "b" become just "a" under First; under another word the frame fails rather
    // than losing "b" silently. A version 4 target keeps the whole list.
    if (target.version == 3 && values.size() > 1) {
        if (word != Decision::First) return fail("ID3v2.3 custom text supports only one value");
        values.resize(1);
    }
    KELU_TRY_ASSIGN(const std::string description, id3::decode_descriptor(parts.before, source));
    KELU_TRY_ASSIGN(const std::string head, encode_frame_text(target.encoding, description));
    KELU_TRY_ASSIGN(const std::string text,
                    encode_text_for_encoding(target.encoding, join_values(values)));
    // The payload is the encoding byte, the description, then the values. Nothing is inserted
    // between the last two here, so the terminator that separates them has to be part of head.
    std::string converted(1, static_cast<char>(target.encoding));
    converted += head;
    converted += text;
    return std::vector<ConvertedFrame>{{"TXXX", std::move(converted)}};
}

// IPLS, TIPL and TMCL: role and name pairs.
Result<std::vector<ConvertedFrame>> convert_credits(const id3::Id3Frame& frame,
                                                    std::uint8_t source_version,
                                                    const TargetFormat& target) {
    if (frame.id == "TMCL" && target.version == 3)
        return fail("Musician credits have no distinct ID3v2.3 frame");
    // IPLS is accepted only from a version 3 source, TIPL and TMCL only from version 4. Without
    // this check a misplaced identifier would go through mapped_text_id unchanged and be written
    // as it stands.
    if ((frame.id == "IPLS" && source_version == 4) || (frame.id != "IPLS" && source_version == 3))
        return fail("Credit frame is not native to the source version");
    const std::string_view payload = frame.body();
    if (payload.empty()) return fail("Missing encoding");
    KELU_TRY_ASSIGN(const std::vector<std::string> values,
                    id3::split_text_values(payload.substr(1), source_encoding(payload)));
    // Roles and names alternate, so an odd count means that some role has no name or the reverse.
    if (values.size() % 2 != 0) return fail("Involved-person entries must be role/name pairs");
    return one_text_frame(mapped_text_id(frame.id, source_version, target.version), target, values);
}

// What an ID3v2.3 source's conventions mean in values: "/" in credits and
// the "(17)" genre references.
Status read_v23_conventions(std::string_view id, std::uint8_t target_version, Decision word,
                            std::vector<std::string>& values) {
    // Slashes matter only when going to version 4, where values can be stored separately. For a
    // version 3 target they remain in the text, because that version joins credits with the same
    // character. Literal keeps "A/B" as one value, Split makes separate values of it, and other
    // words fail.
    if (target_version == 4 && id_in_frame_list(slash_credit_ids, id) && find_slash_value(values)) {
        if (word == Decision::Split) {
            values = split_values_at_slashes(values);
        } else if (word != Decision::Literal) {
            return fail(
                "Legacy slash-separated credits are ambiguous; choose literal text or separate "
                "entries");
        }
    }
    // Literal protects genre text only for a version 4 target; for version 3 the references are
    // parsed whatever the word is.
    if (id != "TCON" || (target_version == 4 && word == Decision::Literal)) return {};
    std::vector<std::string> genres;
    for (const std::string& value : values) {
        KELU_TRY_ASSIGN(const std::vector<std::string> parsed, parse_legacy_genre_reference(value));
        // One stored value may hold several references, so the parsed list can be longer than the
        // original; the order is kept.
        genres.insert(genres.end(), parsed.begin(), parsed.end());
    }
    values = std::move(genres);
    return {};
}

// Version 2.4 recording timestamps as TYER, TDAT and TIME.
Result<std::vector<ConvertedFrame>> recording_time_frames(std::vector<std::string> values,
                                                          const TargetFormat& target,
                                                          Decision word) {
    if (values.size() > 1) {
        if (word != Decision::First && word != Decision::Reduce)
            return fail("Multiple recording timestamps require an archive or first-value decision");
        values.resize(1);
    }
    // First and Reduce both settle on the first of several timestamps, but only Reduce passes true
    // to convert_timestamps. First therefore chooses a value without also asking for a reduced
    // one.
    KELU_TRY_ASSIGN(const std::vector<TimestampFrame> timestamps,
                    convert_timestamps(values.front(), word == Decision::Reduce));
    std::vector<ConvertedFrame> frames;
    // A single timestamp can produce several frames, which is why the conversion functions return
    // a vector.
    for (const TimestampFrame& timestamp : timestamps) {
        KELU_TRY_ASSIGN(std::string payload, reencode_payload_text(target, timestamp.text));
        frames.push_back({timestamp.id, std::move(payload)});
    }
    return frames;
}

// Version 2.4 original release times as a TORY year.
Result<std::vector<ConvertedFrame>> original_year_frame(std::span<const std::string> values,
                                                        const TargetFormat& target, Decision word) {
    const std::string& first = values.front();
    const bool leads_with_year = first.size() >= 4 && is_ascii_digits(first.substr(0, 4));
    // A lone "1999" passes under any word. "1999-05-01" needs Reduce and is stored as "1999",
    // while "99" fails even then because it lacks four leading digits. With several values Reduce
    // uses the first and drops the rest.
    if (!(values.size() == 1 && all_four_digit_values(values)) &&
        !(word == Decision::Reduce && leads_with_year))
        return fail("ID3v2.3 retains only the original release year");
    const std::string year = first.substr(0, 4);
    return one_text_frame("TORY", target, std::span(&year, 1));
}

// Version 2.3 holds one value a frame, credits joined with "/", genres in
// its own notation.
Status fit_v23_value_list(std::string_view id, Decision word, std::vector<std::string>& values) {
    // First is tested before joining, so it keeps one value even for credits that could be joined.
    // Otherwise credits "A" and "B" become "A/B", but only if no value already contains a slash,
    // since the joined text could not be split back correctly. Multiple genres pass through to be
    // joined below, and other lists fail.
    if (values.size() > 1) {
        if (word == Decision::First) {
            values.resize(1);
        } else if (id_in_frame_list(slash_credit_ids, id) && !find_slash_value(values)) {
            values = {join_values(values, '/')};
        } else if (id != "TCON") {
            return fail("ID3v2.3 cannot represent this ordered value list");
        }
    }
    if (id != "TCON") return {};
    // Runs for a single genre too, including one left by First, so that every genre is written in
    // the version 3 notation.
    KELU_TRY_ASSIGN(std::string genre, join_free_form_genres(values));
    values = {std::move(genre)};
    return {};
}

Result<std::vector<ConvertedFrame>> convert_text_frame(const id3::Id3Frame& frame,
                                                       std::uint8_t source_version,
                                                       const TargetFormat& target, Decision word) {
    const std::string_view id = frame.id;
    const std::string_view target_id = mapped_text_id(id, source_version, target.version);
    // The mapped identifier is the one looked up, so a TYER frame bound for version 4 is accepted
    // or refused as TDRC.
    if (!id_in_frame_list(target.version == 3 ? v23_text_frame_ids : v24_text_frame_ids, target_id))
        return fail("Frame has no supported representation in the target version");
    const std::string_view payload = frame.body();
    if (payload.empty()) return fail("Missing encoding");
    KELU_TRY_ASSIGN(std::vector<std::string> values,
                    id3::split_text_values(payload.substr(1), source_encoding(payload)));
    // Has to come before the version 3 fitting below, which expects genre references already
    // parsed and joins them again. The frame's own identifier is passed, not the mapped one.
    if (source_version == 3) KELU_TRY(read_v23_conventions(id, target.version, word, values));
    if (target.version == 3) {
        // These two leave early because their output differs from a plain renaming: TDRC may need
        // several frames, and TDOR is cut to a year.
        if (id == "TDRC") return recording_time_frames(std::move(values), target, word);
        if (id == "TDOR") return original_year_frame(values, target, word);
        KELU_TRY(fit_v23_value_list(id, word, values));
    }
    // A TYER of "1999" is written as TDRC "1999". Other text, or more than one value, is refused
    // rather than stored as a version 4 timestamp.
    if (source_version == 3 && target.version == 4 && (id == "TYER" || id == "TORY") &&
        !(values.size() == 1 && all_four_digit_values(values)))
        return fail("Legacy year is not a single four-digit year");
    return one_text_frame(target_id, target, values);
}

}  // namespace

std::string_view decision_word(Decision decision) {
    for (const auto& [value, word] : decision_words) {
        if (value == decision) return word;
    }
    return "auto";
}

// Auto and Merge have words for display but are refused here, so a plan that names either fails as
// an invalid resolution.
std::optional<Decision> plan_decision(std::string_view word) {
    for (const auto& [value, text] : decision_words) {
        if (text == word && value != Decision::Auto && value != Decision::Merge) return value;
    }
    return std::nullopt;
}

// Compares whole space-separated words, so "TIT" does not match "TIT2". For the list "TCOM TEXT"
// and the identifier "TEXT", the first word differs, five characters are removed, and the rest
// matches.
bool id_in_frame_list(std::string_view list, std::string_view id) {
    while (!list.empty()) {
        const std::size_t space = list.find(' ');
        if (list.substr(0, space) == id) return true;
        if (space == std::string_view::npos) break;
        list.remove_prefix(space + 1);
    }
    return false;
}

// The flag check comes first, so even a frame that could be copied is refused while flagged. Only
// First, Literal, Split and Reduce are ever tested in the conversions; Drop, Archive and Merge
// have no effect here and behave like Auto.
Result<std::vector<ConvertedFrame>> decide_frame_conversion(const id3::Id3Frame& frame,
                                                            std::uint8_t source_version,
                                                            const TargetFormat& target,
                                                            Decision word) {
    if (frame.flagged()) return fail("Frame flags require an explicit archive or discard decision");
    if (id_in_frame_list(opaque_frame_ids, frame.id) || id_in_frame_list(url_frame_ids, frame.id)) {
        // A stored frame holds at least one byte. Removing a grouping identity
        // or a data length indicator can leave a normalised frame without any,
        // and written as it is, it would make the converted tag unreadable.
        if (frame.body().empty())
            return fail("Frame has no supported representation in the target version");
        return std::vector<ConvertedFrame>{{frame.id, std::string(frame.body())}};
    }
    if (id_in_frame_list(structured_frame_ids, frame.id)) {
        KELU_TRY_ASSIGN(std::string payload,
                        convert_structured_payload(frame.id, frame.body(), target.encoding));
        return std::vector<ConvertedFrame>{{frame.id, std::move(payload)}};
    }
    if (frame.id == "TXXX") return convert_user_text(frame.body(), target, word);
    if (frame.id == "IPLS" || frame.id == "TIPL" || frame.id == "TMCL")
        return convert_credits(frame, source_version, target);
    return convert_text_frame(frame, source_version, target, word);
}

std::string encode_converted_frame(std::string_view id, std::string_view payload,
                                   std::uint16_t flags, std::uint8_t version) {
    return id3::encode_frame_with_flags(id, payload, flags, version);
}

Result<std::string> encode_converted_tag(std::uint8_t version, std::string_view frame_area) {
    // The limit applies to the frame area alone, and an area of exactly max_tag_size still passes.
    if (frame_area.size() > id3::max_tag_size) return fail("Converted ID3 tag exceeds 16 MiB");
    return id3::encode_id3v2_tag(version, frame_area);
}

}  // namespace kelu::tagtool

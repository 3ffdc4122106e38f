/*
 * Reads USLT and SYLT frames into JSON records and turns an edited list of records into frames to
 * drop and frames to add. Each record carries the position of its frame as sourceIndex, and
 * apply_lyrics_edits builds the same report again to match entries by it. An entry equal to its
 * record leaves the frame alone, a changed or new one is built into a frame, and a record left out
 * is dropped. Frames that cannot be read or told apart become read-only and must come back
 * unchanged.
 */
#include "kelu/id3/lyrics.hpp"

#include <array>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "kelu/bytes.hpp"
#include "kelu/id3/text.hpp"
#include "kelu/text.hpp"

namespace kelu::id3 {
namespace {

constexpr std::string_view plain_kind = "plain";
constexpr std::string_view synchronized_kind = "synchronized";

bool is_lyrics_frame(const Id3Frame& frame) {
    return frame.id == "USLT" || frame.id == "SYLT";
}

std::uint8_t highest_content_type(std::uint8_t major_version) {
    return major_version == 3 ? 6 : 8;
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A decoded text of a lyrics frame: its own limit, as an error message.
Result<std::string> checked_text(Result<std::string> decoded, std::size_t limit) {
    if (!decoded) return decoded;
    KELU_TRY(check_lyrics_text_limit(*decoded, limit));
    return decoded;
}

// The fields of a SYLT frame after its descriptor: the cues.
Result<JsonValue> read_cues(std::string_view rest, Id3TextEncoding encoding,
                            std::string_view reference) {
    JsonValue cues = JsonValue::array();
    std::uint32_t previous = 0;
    std::size_t total = 0;
    while (!rest.empty()) {
        // Tested only while bytes remain, so exactly max_lyrics_cues cues are accepted.
        if (cues.size() == max_lyrics_cues) return fail("Lyrics exceed 4096 cues");
        KELU_TRY_ASSIGN(const TerminatedText parts, split_text_terminator(rest, encoding));
        if (parts.after.size() < 4) return fail("Truncated lyrics timestamp");
        KELU_TRY_ASSIGN(std::string text,
                        checked_text(decode_text_value(parts.before, encoding, reference),
                                     max_lyrics_text_bytes));
        // Each text is limited on its own above; the sum also bounds many small ones. It counts
        // decoded UTF-8 bytes, not stored bytes.
        total += text.size();
        if (total > max_lyrics_text_bytes) return fail("Lyrics exceed 65536 text bytes");
        const std::uint32_t time = read_be32(parts.after, 0);
        // Equal times are allowed; only a step backwards makes the frame protected.
        if (time < previous)
            return fail("Unsorted lyrics timestamps are preserved without editing");
        previous = time;
        JsonValue cue = JsonValue::object();
        cue["time"] = std::uint64_t{time};
        cue["text"] = std::move(text);
        cues.push_back(std::move(cue));
        rest = parts.after.substr(4);
    }
    return cues;
}

// The full record of a lyrics frame, or the reason it is protected.
Result<JsonValue> read_lyrics_record(const Id3Frame& frame, std::uint64_t position,
                                     std::uint8_t major_version) {
    if (frame.flagged()) return fail("Flagged lyrics are preserved without decoding");
    const bool synchronized = frame.id == "SYLT";
    const std::string_view body = frame.body();
    // Both kinds start with an encoding byte and three language bytes; SYLT adds a timestamp
    // format and a content type. This check lets the fixed offsets below be read without further
    // tests.
    if (body.size() < (synchronized ? 6u : 4u) || body.size() > max_lyrics_frame_body) {
        return fail("Truncated or over-limit lyrics frame");
    }
    const auto encoding_byte = static_cast<std::uint8_t>(body[0]);
    // Encodings 2 and 3 are accepted only outside version 3, so a version 3 frame must use Latin-1
    // or UTF-16 with a mark.
    if (encoding_byte > 3 || (major_version == 3 && encoding_byte > 1)) {
        return fail("Lyrics encoding is not valid for this ID3 version");
    }
    const auto encoding = static_cast<Id3TextEncoding>(encoding_byte);
    const std::string_view language = body.substr(1, 3);
    if (!is_valid_utf8(language)) return fail("Invalid lyric language");
    KELU_TRY(check_language_code(language));
    const std::string_view after_header = body.substr(synchronized ? 6 : 4);
    KELU_TRY_ASSIGN(const TerminatedText parts, split_text_terminator(after_header, encoding));
    const std::string_view descriptor = parts.before;
    KELU_TRY_ASSIGN(std::string description, checked_text(decode_descriptor(descriptor, encoding),
                                                          max_lyrics_description_bytes));

    JsonValue record = JsonValue::object();
    record["kind"] = synchronized ? synchronized_kind : plain_kind;
    record["language"] = std::string(language);
    record["description"] = std::move(description);
    record["sourceIndex"] = position;
    // Only the starting value: frame-based timestamps below or a shared identity in
    // protect_duplicates can still make the record read-only.
    record["readOnly"] = false;
    if (!synchronized) {
        // The text of a USLT frame runs to the end of the body and needs no terminator. It may
        // borrow the descriptor's byte-order mark.
        KELU_TRY_ASSIGN(record["text"],
                        checked_text(decode_text_value(parts.after, encoding, descriptor),
                                     max_lyrics_text_bytes));
        return record;
    }
    const auto timestamp_format = static_cast<std::uint8_t>(body[4]);
    const auto content_type = static_cast<std::uint8_t>(body[5]);
    if ((timestamp_format != 1 && timestamp_format != 2) ||
        content_type > highest_content_type(major_version)) {
        return fail("Unknown lyric timestamp format or content type");
    }
    KELU_TRY_ASSIGN(JsonValue cues, read_cues(parts.after, encoding, descriptor));
    record["timestampFormat"] = std::uint64_t{timestamp_format};
    record["contentType"] = std::uint64_t{content_type};
    record["cues"] = std::move(cues);
    // The cues are still shown, but their times count frames and not milliseconds, and
    // build_lyrics_frame writes only milliseconds.
    if (timestamp_format == 1) {
        record["readOnly"] = true;
        record["reason"] = "MPEG-frame timestamps require explicit time conversion";
    }
    return record;
}

// Leaves out language and description, so read_lyrics_identity finds no identity. That is how
// apply_lyrics_edits recognises a frame that could not be read.
JsonValue protected_record(const Id3Frame& frame, std::uint64_t position, std::string reason) {
    JsonValue record = JsonValue::object();
    record["sourceIndex"] = position;
    record["kind"] = frame.id == "SYLT" ? synchronized_kind : plain_kind;
    record["readOnly"] = true;
    record["reason"] = std::move(reason);
    return record;
}

// Records that share an identity cannot be told apart by an edit: all of them
// become read-only.
void protect_duplicates(JsonValue& records) {
    std::vector<std::optional<LyricsIdentity>> identities;
    // All records are counted before any is marked, because the first of a pair is known to be a
    // duplicate only once the second has been seen. Records without an identity are not counted.
    std::map<LyricsIdentity, std::size_t> counts;
    for (const JsonValue& record : records) {
        identities.push_back(read_lyrics_identity(record));
        if (identities.back()) ++counts[*identities.back()];
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!identities[i] || counts[*identities[i]] < 2) continue;
        records[i]["readOnly"] = true;
        records[i]["reason"] = "Duplicate language/description records require explicit resolution";
    }
}

// A missing member, or one that is not a boolean, counts as editable.
bool is_readonly(const JsonValue& record) {
    const JsonValue* found = find_json_member(record, "readOnly", JsonValue::value_t::boolean);
    return found && found->get<bool>();
}

// The text of a new frame without the encoder's leading encoding byte: UTF-8
// in version 4, FF FE and UTF-16LE otherwise; then the terminator when asked.
void append_lyrics_text(std::string& body, std::string_view text, std::uint8_t major_version,
                        bool terminated) {
    const std::string encoded = encode_id3_text(text, major_version);
    // The frame body has one encoding byte at its start, so the one before each text is removed;
    // the UTF-16 mark stays with every text. In version 3 a terminated A gives FF FE 41 00 00 00.
    body.append(std::string_view(encoded).substr(1));
    if (terminated) body.append(major_version == 4 ? 1u : 2u, '\0');
}

// Every reported record, found by position.
const JsonValue* record_at(const JsonValue& records, std::uint64_t position) {
    for (const JsonValue& record : records) {
        const JsonValue* found = find_json_member(record, "sourceIndex");
        // A member that is not a non-negative integer gives no value and so matches no position.
        if (found && json_non_negative_integer(*found) == position) return &record;
    }
    return nullptr;
}

// Since sourceIndex is part of the comparison, equality means an entry that was handed back
// unchanged.
bool equals_some_record(const JsonValue& entry, const JsonValue& records) {
    for (const JsonValue& record : records) {
        if (json_equal(entry, record)) return true;
    }
    return false;
}

// The allowed names depend on the kind, so cues are refused in a plain record and text in a
// synchronized one. The reason member of a protected record is in neither list, and readOnly may
// be present only as false.
Status check_member_names(const JsonValue& entry, bool synchronized) {
    static constexpr std::array<std::string_view, 6> plain_members = {
        "kind", "language", "description", "sourceIndex", "readOnly", "text"};
    static constexpr std::array<std::string_view, 8> synchronized_members = {
        "kind",     "language",        "description", "sourceIndex",
        "readOnly", "timestampFormat", "contentType", "cues"};
    const std::span<const std::string_view> allowed =
        synchronized ? std::span<const std::string_view>(synchronized_members)
                     : std::span<const std::string_view>(plain_members);
    for (const auto& [name, value] : entry.items()) {
        bool known = false;
        for (std::string_view candidate : allowed) known = known || candidate == name;
        if (!known || (name == "readOnly" && !(value.is_boolean() && !value.get<bool>()))) {
            return fail("Unknown or protected lyrics record properties");
        }
    }
    return {};
}

// Applies the same count, order and size limits as read_cues, so cues that break them are refused
// before a frame is made.
Status append_cues(std::string& body, const JsonValue& entry, std::uint8_t major_version) {
    const JsonValue* found = find_json_member(entry, "cues", JsonValue::value_t::array);
    if (!found) return fail("Lyrics cues must be an array");
    if (found->size() > max_lyrics_cues) return fail("At most 4096 lyrics cues are supported");
    std::uint64_t previous = 0;
    std::size_t total = 0;
    for (const JsonValue& cue : *found) {
        // With a size of two and both names present there is no room for another member. It also
        // makes the lookups by name below valid.
        if (!cue.is_object() || cue.size() != 2 || !cue.contains("time") || !cue.contains("text")) {
            return fail("Each cue requires only time and text");
        }
        const auto time = json_non_negative_integer(cue["time"]);
        // The time is stored in four bytes, so a larger number would lose its upper bits in the
        // cast below.
        if (!time || *time > 0xFFFFFFFFu)
            return fail("Lyrics time must be a 32-bit unsigned integer");
        if (*time < previous) return fail("Lyrics cues must be chronological");
        previous = *time;
        KELU_TRY_ASSIGN(const std::string text, lyrics_string_member(cue, "text"));
        KELU_TRY(check_lyrics_text_limit(text, max_lyrics_text_bytes));
        total += text.size();
        if (total > max_lyrics_text_bytes) return fail("Lyrics exceed 65536 text bytes");
        append_lyrics_text(body, text, major_version, true);
        append_be32(body, static_cast<std::uint32_t>(*time));
    }
    return {};
}

// The frame an edit entry asks for, after every check of its members.
Result<NewFrame> build_lyrics_frame(const JsonValue& entry, std::uint8_t major_version) {
    if (!entry.is_object()) return fail("Lyrics records must be objects");
    KELU_TRY_ASSIGN(const std::string kind, lyrics_string_member(entry, "kind"));
    if (kind != plain_kind && kind != synchronized_kind) return fail("Unknown lyrics kind");
    const bool synchronized = kind == synchronized_kind;
    // Needs the kind, which decides the set of allowed names.
    KELU_TRY(check_member_names(entry, synchronized));
    KELU_TRY_ASSIGN(const std::string language, lyrics_string_member(entry, "language"));
    KELU_TRY(check_language_code(language));
    KELU_TRY_ASSIGN(const std::string description, lyrics_string_member(entry, "description"));
    KELU_TRY(check_lyrics_text_limit(description, max_lyrics_description_bytes));
    std::uint64_t content_type = 0;
    if (synchronized) {
        const auto format = entry.contains("timestampFormat")
                                ? json_non_negative_integer(entry["timestampFormat"])
                                : std::nullopt;
        // A missing or malformed format gives no value, which differs from 2 and fails too.
        if (format != 2u) return fail("New or edited lyrics require millisecond timestamps");
        const auto type = entry.contains("contentType")
                              ? json_non_negative_integer(entry["contentType"])
                              : std::nullopt;
        if (!type || *type > highest_content_type(major_version)) {
            return fail("Invalid lyrics content type");
        }
        content_type = *type;
    }

    std::string body;
    // This one byte sets the encoding of every text in the frame, so it must agree with what
    // append_lyrics_text writes for the same version.
    body.push_back(major_version == 4 ? '\x03' : '\x01');
    body.append(language);
    if (synchronized) {
        body.push_back('\x02');
        body.push_back(static_cast<char>(content_type));
    }
    append_lyrics_text(body, description, major_version, true);
    if (synchronized) {
        KELU_TRY(append_cues(body, entry, major_version));
        return NewFrame{"SYLT", std::move(body)};
    }
    KELU_TRY_ASSIGN(const std::string text, lyrics_string_member(entry, "text"));
    KELU_TRY(check_lyrics_text_limit(text, max_lyrics_text_bytes));
    // The last text is ended by the frame itself, so no terminator follows.
    append_lyrics_text(body, text, major_version, false);
    return NewFrame{"USLT", std::move(body)};
}

}  // namespace

LyricsReport lyrics_records_report(const Id3v2Tag& tag) {
    std::uint64_t count = 0;
    // Counts all lyrics frames, also those past the record limit, so that the report can tell when
    // its list is incomplete.
    for (const Id3Frame& frame : tag.frames) count += is_lyrics_frame(frame) ? 1 : 0;
    JsonValue records = JsonValue::array();
    // Walks all frames but stops at the record limit; the position kept is that among all frames
    // of the tag, not among the lyrics. A frame that cannot be read still takes a place in the
    // list, with the error as its reason.
    for (std::size_t position = 0;
         position < tag.frames.size() && records.size() < max_lyrics_records; ++position) {
        const Id3Frame& frame = tag.frames[position];
        if (!is_lyrics_frame(frame)) continue;
        auto record = read_lyrics_record(frame, position, tag.version);
        records.push_back(
            record ? std::move(*record)
                   : protected_record(frame, position, std::move(record.error().message)));
    }
    protect_duplicates(records);
    JsonValue report = JsonValue::object();
    report["records"] = std::move(records);
    // With more frames than records the list is partial, so editing is switched off.
    report["writable"] = count <= max_lyrics_records;
    report["limited"] = count > max_lyrics_records;
    report["recordCount"] = count;
    return report;
}

Result<LyricsEditResult> apply_lyrics_edits(const Id3v2Tag& tag, const JsonValue& edits) {
    const LyricsReport report = lyrics_records_report(tag);
    const JsonValue& records = report["records"];
    if (!edits.is_array()) return fail("__lyrics must be an array");
    // Stands before the limit check, so an unchanged list is accepted even for a tag that is not
    // writable. The empty result drops and adds nothing.
    if (json_equal(edits, records)) return LyricsEditResult{};
    if (!report["writable"].get<bool>() || edits.size() > max_lyrics_records) {
        return fail("At most 64 lyrics records may be edited; original preserved");
    }

    // One record without an identity is enough to restrict the edits, since its language and
    // description might be those of a new entry.
    bool any_opaque = false;
    for (const JsonValue& record : records)
        any_opaque = any_opaque || !read_lyrics_identity(record);

    LyricsEditResult result;
    // Holds the positions the edits mention; records whose position is not in it are treated as
    // removed at the end.
    std::set<std::uint64_t> named;
    std::set<LyricsIdentity> seen;
    for (const JsonValue& entry : edits) {
        const JsonValue* source = nullptr;
        if (const JsonValue* index = find_json_member(entry, "sourceIndex")) {
            const auto position = json_non_negative_integer(*index);
            if (!position) return fail("Invalid lyric source index");
            if (!named.insert(*position).second) return fail("Repeated lyric source index");
            source = record_at(records, *position);
            if (!source) return fail("Unknown lyric source index");
            if (json_equal(entry, *source)) {
                if (const auto identity = read_lyrics_identity(entry)) {
                    // Records that were duplicates from the start are read-only and may repeat.
                    // For an editable one, a clash means that an earlier entry has taken its
                    // identity.
                    if (!seen.insert(*identity).second && !is_readonly(entry)) {
                        return fail("Duplicate lyric language/description");
                    }
                }
                // The position goes into neither drop nor add, so the frame stays as it is stored.
                continue;
            }
            if (is_readonly(*source)) return fail("Protected lyric record cannot be edited");
        }
        const auto identity = read_lyrics_identity(entry);
        // A changed entry may still pass if it keeps its kind, language and description, because
        // that brings no new identity into the tag.
        if (any_opaque && (!source || identity != read_lyrics_identity(*source))) {
            return fail(
                "Opaque lyric records prevent adding or renaming records; their identities "
                "cannot be verified");
        }
        KELU_TRY_ASSIGN(NewFrame frame, build_lyrics_frame(entry, tag.version));
        // A frame that passed the checks has kind, language and description.
        if (!seen.insert(*identity).second) return fail("Duplicate lyric language/description");
        // A change is made as a removal and an addition: the old position is dropped and the new
        // frame is built in full.
        if (source) result.drop.insert(json_non_negative_integer((*source)["sourceIndex"]).value());
        result.add.push_back(std::move(frame));
    }

    // A new or changed entry may not share its identity with any other entry,
    // an unchanged read-only duplicate included, wherever that stands.
    for (const JsonValue& entry : edits) {
        // The loop above compares an entry only with those before it and lets read-only duplicates
        // pass. A new entry followed by an unchanged read-only one of the same identity is
        // therefore caught here.
        if (equals_some_record(entry, records)) continue;
        const auto identity = read_lyrics_identity(entry);
        if (!identity) continue;
        for (const JsonValue& other : edits) {
            // Skips the entry itself. A second equal entry cannot get this far, as the loop above
            // refuses a repeated index or identity.
            if (json_equal(entry, other)) continue;
            if (read_lyrics_identity(other) == identity) {
                return fail("Duplicate lyric language/description");
            }
        }
    }

    for (const JsonValue& record : records) {
        // The value is present because lyrics_records_report writes the index into every record.
        const std::uint64_t position = json_non_negative_integer(record["sourceIndex"]).value();
        if (named.contains(position)) continue;
        // A read-only record cannot be deleted by leaving it out; it has to come back unchanged.
        if (is_readonly(record)) return fail("Protected lyric record cannot be removed");
        result.drop.insert(position);
    }
    return result;
}

Status check_lyrics_text_limit(std::string_view text, std::size_t limit) {
    // The limit is inclusive and counts bytes, not characters. A NUL is refused because the frames
    // use it to end a text.
    if (text.size() > limit || contains_nul(text)) {
        return fail("Lyrics text must be at most " + std::to_string(limit) +
                    " UTF-8 bytes with no NUL");
    }
    return {};
}

// Both letter cases are accepted and nothing is folded, so the code is written as it was given.
Status check_language_code(std::string_view text) {
    if (text.size() != 3 || !is_ascii_letter(text[0]) || !is_ascii_letter(text[1]) ||
        !is_ascii_letter(text[2])) {
        return fail("Use a three-letter language code, or XXX for unknown");
    }
    return {};
}

// All three members must be strings, or there is no identity at all. The kind is part of it, so
// plain and synchronized lyrics may share a language and description.
std::optional<LyricsIdentity> read_lyrics_identity(const JsonValue& record) {
    if (!record.is_object()) return std::nullopt;
    LyricsIdentity identity;
    // Each key is paired with the field it fills, so one loop reads all three and stops at the
    // first that is missing.
    for (auto [key, target] :
         {std::pair{"kind", &identity.kind}, std::pair{"language", &identity.language},
          std::pair{"description", &identity.description}}) {
        const JsonValue* found = find_json_member(record, key, JsonValue::value_t::string);
        if (!found) return std::nullopt;
        *target = found->get<std::string>();
    }
    return identity;
}

Result<std::string> lyrics_string_member(const JsonValue& record, std::string_view key) {
    if (const JsonValue* found = find_json_member(record, key, JsonValue::value_t::string))
        return found->get<std::string>();
    return fail("Lyrics " + std::string(key) + " must be a string");
}

}  // namespace kelu::id3

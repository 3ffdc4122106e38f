/*
 * Reads the native title and artist out of "DIIN" and plans the span that brings them into step
 * with an edited tag or removes them. While parsing, an unreadable text becomes a read-only reason
 * and its slot in the layout stays empty. While editing, edit_dff_native_text gathers the new
 * texts, rebuilds the container around its other sub-chunks and returns a span for the caller to
 * write; nothing is written here. In the slots of changes, an empty optional means that the text
 * stays, and an empty string means that it goes.
 */
#include "dff_native_texts.hpp"

#include <algorithm>

#include "kelu/byte_reader.hpp"
#include "kelu/bytes.hpp"
#include "kelu/json.hpp"

namespace kelu::containers {
namespace {

constexpr std::string_view needs_ascii_text =
    "DFF native title/artist needs one ASCII value; explicitly preserve or remove native text "
    "before "
    "using Unicode/lists";
constexpr std::string_view too_long_text =
    "DFF native title/artist exceeds 65536 bytes; explicitly preserve or remove native text";

// An empty text passes, while tabs, line breaks and bytes from 0x80 up fail, whether char is
// signed or not.
bool printable_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char byte) { return byte >= 0x20 && byte <= 0x7E; });
}

const JsonValue& view_value(const JsonValue& view, std::string_view list, std::string_view key) {
    return json_member(json_member(view, list), key);
}

// The new native texts that sync records, by key; none where a text stays.
using NativeChanges = DffNativeTexts;

// Decides what one native text becomes: no value if it stays, a string to store, or an error if
// the new view cannot be held as one ASCII text.
Result<std::optional<std::string>> synced_text(const DffLayout& layout, const JsonValue& report,
                                               const JsonValue& new_view, bool given,
                                               std::size_t index) {
    const std::string_view key = dff_native_keys[index];
    // Without an explicit policy, a title or artist that the edit leaves alone is skipped before
    // the checks below. An edit of the album therefore does not fail because the title is in
    // Unicode, nor does it touch a native title that differs from the tag. An explicit sync goes
    // on to compare with the stored text.
    if (!given &&
        json_equal(view_value(report, "fields", key), view_value(new_view, "fields", key)) &&
        json_equal(view_value(report, "multiple", key), view_value(new_view, "multiple", key))) {
        return std::nullopt;
    }
    const JsonValue& value = view_value(new_view, "fields", key);
    const JsonValue& values = view_value(new_view, "multiple", key);
    // The type is tested first, because the value is read as a string right after. A list of two
    // or more values is refused rather than cut to its first.
    if (!value.is_string() || (values.is_array() && values.size() > 1) ||
        !printable_ascii(value.get_ref<const std::string&>())) {
        return fail(std::string(needs_ascii_text));
    }
    const std::string& text = value.get_ref<const std::string&>();
    // A longer text would make the written file read only.
    if (text.size() > max_dff_native_text_bytes) return fail(std::string(too_long_text));
    // A missing native text counts as empty, so an empty title with no "DITI" is no change. With
    // "Abc" stored, an empty title comes back as an empty string, which later drops the sub-chunk.
    if (text == layout.native_text[index].value_or("")) return std::nullopt;
    return text;
}

// The new "DIIN" payload: native texts dropped (remove) or replaced (sync),
// every other sub-chunk copied as stored, and the changes that found no
// sub-chunk appended, title first.
Result<std::string> rewritten_container(std::string_view payload, DffNativePolicy policy,
                                        NativeChanges changes) {
    KELU_TRY_ASSIGN(const std::vector<DffStoredChunk> stored, split_dff_chunks(payload));
    std::string rewritten;
    for (const DffStoredChunk& chunk : stored) {
        const auto native = std::ranges::find(dff_native_ids, chunk.id);
        if (native == dff_native_ids.end()) {
            rewritten += chunk.bytes;
            continue;
        }
        if (policy == DffNativePolicy::Remove) continue;
        std::optional<std::string>& change =
            changes[static_cast<std::size_t>(native - dff_native_ids.begin())];
        if (!change) {
            rewritten += chunk.bytes;
            continue;
        }
        append_dff_text_chunk(rewritten, chunk.id, *change);
        // Clearing the change keeps the loop below from appending the same text a second time.
        change.reset();
    }
    // On removal the caller passes no changes, so this adds nothing.
    for (std::size_t index = 0; index < changes.size(); ++index) {
        if (changes[index])
            append_dff_text_chunk(rewritten, dff_native_ids[index], *changes[index]);
    }
    return rewritten;
}

}  // namespace

// The payload is a 4-byte big-endian count and exactly that many bytes: 00 00 00 03 41 62 63 reads
// as "Abc", and one more byte at the end is refused.
Result<std::string> read_dff_native_text(std::string_view payload) {
    ByteReader reader(payload);
    const std::uint32_t count = reader.u32be();
    if (!reader.ok()) return fail("Truncated DFF native text");
    const std::string_view text = reader.rest();
    if (count != text.size() || count > max_dff_native_text_bytes || !printable_ascii(text)) {
        return fail("Nonstandard DFF native ASCII text retained read only");
    }
    return std::string(text);
}

Status read_dff_native_container(const media_io::CallerStream& stream, DffLayout& layout) {
    const std::vector<DffChunk> containers = dff_chunks_with_id(layout.chunks, "DIIN");
    if (containers.empty()) return {};
    std::vector<std::string>& reasons = layout.read_only_reasons;
    // The first container is used even so; its texts can be reported, but the reason bars an edit.
    if (containers.size() >= 2)
        reasons.emplace_back("Duplicate DFF native containers retained read only");
    const DffChunk& diin = containers.front();
    layout.diin = diin;
    KELU_TRY_ASSIGN(const std::vector<DffChunk> texts,
                    read_dff_chunk_list(stream, dff_payload_offset(diin),
                                        dff_payload_offset(diin) + diin.size, reasons));
    for (std::size_t index = 0; index < dff_native_ids.size(); ++index) {
        const std::vector<DffChunk> found = dff_chunks_with_id(texts, dff_native_ids[index]);
        if (found.empty()) continue;
        if (found.size() >= 2) {
            reasons.push_back("Duplicate native " + std::string(dff_native_keys[index]) +
                              " retained read only");
        }
        KELU_TRY_ASSIGN(const std::string payload, read_dff_chunk_payload(stream, found.front()));
        Result<std::string> text = read_dff_native_text(payload);
        // A malformed text does not fail the parse: its message joins the reasons and the other
        // text is still read. A payload that cannot be read at all does fail it, in the step
        // above.
        if (text) {
            layout.native_text[index] = std::move(*text);
        } else {
            reasons.push_back(std::move(text.error().message));
        }
    }
    return {};
}

void append_dff_text_chunk(std::string& buffer, std::string_view id, std::string_view text) {
    // This is how a cleared title or artist disappears: no sub-chunk is written, not even one with
    // a count of zero.
    if (text.empty()) return;
    std::string payload;
    // The count has 32 bits; the texts that rewritten_container passes were limited by synced_text
    // beforehand.
    append_be32(payload, static_cast<std::uint32_t>(text.size()));
    payload += text;
    buffer += build_dff_chunk(id, payload);
}

bool native_text_needs_sync(const JsonValue& report, const DffNativeTexts& native) {
    for (std::size_t index = 0; index < dff_native_keys.size(); ++index) {
        const std::string_view key = dff_native_keys[index];
        // A missing native text is compared as empty, so a title in the report without a "DITI"
        // needs a sync, and no title on either side does not.
        if (!json_equal(view_value(report, "fields", key), JsonValue(native[index].value_or(""))))
            return true;
        const JsonValue& values = view_value(report, "multiple", key);
        // A list cannot be stored natively, yet it counts as needing a sync, so that an explicit
        // request reaches synced_text and gets its error instead of passing as unchanged.
        if (values.is_array() && values.size() >= 2) return true;
    }
    return false;
}

Result<std::optional<DffSpan>> edit_dff_native_text(const media_io::CallerStream& stream,
                                                    const DffLayout& layout,
                                                    const JsonValue& report,
                                                    const JsonValue& new_view, DffPolicy policy) {
    // Without a "DIIN" no container is created, even for a sync; builds_id3_span then decides
    // whether the texts go into an ID3 chunk.
    if (!layout.diin || policy.native == DffNativePolicy::Preserve ||
        (policy.native == DffNativePolicy::Remove && !has_dff_native_text(layout))) {
        return std::nullopt;
    }
    NativeChanges changes;
    if (policy.native == DffNativePolicy::Sync) {
        for (std::size_t index = 0; index < changes.size(); ++index) {
            KELU_TRY_ASSIGN(changes[index],
                            synced_text(layout, report, new_view, policy.given, index));
        }
        if (std::ranges::none_of(changes, [](const auto& change) { return change.has_value(); })) {
            return std::nullopt;
        }
    }
    KELU_TRY_ASSIGN(const std::string payload, read_dff_chunk_payload(stream, *layout.diin));
    KELU_TRY_ASSIGN(const std::string rewritten,
                    rewritten_container(payload, policy.native, changes));
    if (rewritten == payload) return std::nullopt;
    // The span covers the whole old chunk, header included. If no sub-chunk is left, new_bytes
    // stays empty and "DIIN" itself disappears instead of remaining as an empty container.
    DffSpan span{layout.diin->offset, dff_chunk_extent(*layout.diin), {}};
    if (!rewritten.empty()) span.new_bytes = build_dff_chunk("DIIN", rewritten);
    return span;
}

}  // namespace kelu::containers

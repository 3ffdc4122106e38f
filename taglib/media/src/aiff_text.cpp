#include "aiff_text.hpp"

#include <algorithm>

#include "header_window.hpp"
#include "kelu/byte_reader.hpp"
#include "kelu/text.hpp"
#include "native_keys.hpp"
#include "riff_chunks.hpp"

namespace kelu::media {
namespace {

constexpr std::uint64_t form_header_bytes = 12;
constexpr std::uint64_t chunk_header_bytes = 8;
constexpr std::uint64_t max_text_chunk_bytes = 16777216;

// A text is the chunk's bytes less their trailing NULs. A NUL inside it
// separates records ("date: 2001", "user: someone", ...), as the tools that
// annotate files this way write them, so the text stands for its records
// that are not empty, each an item of its own; no tag kind we write keeps a
// NUL inside a value.
void add_text(ItemTag& tag, ItemKey key, std::string_view bytes) {
    while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
    const std::string text = is_valid_utf8(bytes) ? std::string(bytes) : latin1_to_utf8(bytes);
    const std::size_t before = tag.items.size();
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\0', at), text.size());
        if (end > at) tag.items.push_back({key, text.substr(at, end - at)});
        at = end + 1;
    }
    if (tag.items.size() == before) tag.items.push_back({key, std::string()});
}

// A COMT chunk: a count, then per comment a time stamp, a marker id, the text
// length and the text, padded to an even length. A cut list keeps what is
// whole.
void add_comments(ItemTag& tag, ItemKey key, std::string_view body) {
    ByteReader reader(body);
    const std::uint16_t count = reader.u16be();
    for (std::uint16_t i = 0; i < count && reader.ok(); ++i) {
        reader.skip(6);
        const std::uint16_t length = reader.u16be();
        const std::string_view text = reader.take(length);
        if (!reader.ok()) break;
        add_text(tag, key, text);
        if (length % 2 != 0 && reader.remaining() > 0) reader.skip(1);
    }
}

}  // namespace

Result<std::optional<ItemTag>> read_aiff_text_tag(const media_io::CallerStream& stream) {
    KELU_TRY_ASSIGN(const std::uint64_t length, media_io::caller_stream_reported_length(stream));
    if (length < form_header_bytes) return std::nullopt;
    KELU_TRY_ASSIGN(const std::string form,
                    media_io::caller_stream_read_at(stream, 0, form_header_bytes));
    ByteReader header(form);
    if (header.take(4) != "FORM") return std::nullopt;
    const std::uint64_t end = std::min<std::uint64_t>(length, chunk_header_bytes + header.u32be());
    ItemTag tag{MediaTagKind::AiffText, {}, {}};
    bool found = false;
    HeaderWindow window(stream, end);
    std::uint32_t count = 0;
    for (std::uint64_t offset = form_header_bytes; offset + chunk_header_bytes <= end;) {
        KELU_TRY_ASSIGN(const std::string_view chunk_header,
                        window.read(offset, chunk_header_bytes));
        ByteReader reader(chunk_header);
        const std::string id(reader.take(4));
        const std::uint64_t size = reader.u32be();
        const std::uint64_t body = offset + chunk_header_bytes;
        if (size > end - body) break;
        if (++count > max_form_chunks) return fail(std::string(form_chunk_limit_text));
        const auto key = aiff_text_item_key(id);
        if (key && size <= max_text_chunk_bytes) {
            KELU_TRY_ASSIGN(
                const std::string bytes,
                media_io::caller_stream_read_at(stream, body, static_cast<std::size_t>(size)));
            found = true;
            if (id == "COMT") {
                add_comments(tag, *key, bytes);
            } else {
                add_text(tag, *key, bytes);
            }
        }
        offset = body + size + (size % 2);
    }
    if (!found) return std::nullopt;
    return tag;
}

}  // namespace kelu::media

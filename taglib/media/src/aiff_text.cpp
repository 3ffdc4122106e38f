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

// The items of the texts read so far, held to the bounds: the first item
// that would pass one is left out, with every item after it, and the tag is
// marked limited.
struct TextItems {
    ItemTag tag{MediaTagKind::AiffText, {}, {}};
    std::uint64_t bytes = 0;

    void add(ItemKey key, std::string text) {
        if (tag.limited) return;
        if (tag.items.size() == max_aiff_text_records ||
            text.size() > max_aiff_text_bytes - bytes) {
            tag.limited = true;
            return;
        }
        bytes += text.size();
        tag.items.push_back({key, std::move(text)});
    }
};

// A text is the chunk's bytes less their trailing NULs. A NUL inside it
// separates records ("date: 2001", "user: someone", ...), as the tools that
// annotate files this way write them, so the text stands for its records
// that are not empty, each an item of its own; no tag kind we write keeps a
// NUL inside a value. The records are taken one at a time from the bytes as
// read (a NUL is a NUL in ISO-8859-1 and UTF-8 alike), so that a text is
// never copied whole and a text of millions of records stops at the bound.
void add_text(TextItems& items, ItemKey key, std::string_view bytes) {
    while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
    const bool utf8 = is_valid_utf8(bytes);
    bool any = false;
    for (std::size_t at = 0; at <= bytes.size() && !items.tag.limited;) {
        const std::size_t end = std::min(bytes.find('\0', at), bytes.size());
        if (end > at) {
            const std::string_view record = bytes.substr(at, end - at);
            items.add(key, utf8 ? std::string(record) : latin1_to_utf8(record));
            any = true;
        }
        at = end + 1;
    }
    if (!any) items.add(key, std::string());
}

// A COMT chunk: a count, then per comment a time stamp, a marker id, the text
// length and the text, padded to an even length. A cut list keeps what is
// whole.
void add_comments(TextItems& items, ItemKey key, std::string_view body) {
    ByteReader reader(body);
    const std::uint16_t count = reader.u16be();
    for (std::uint16_t i = 0; i < count && reader.ok() && !items.tag.limited; ++i) {
        reader.skip(6);
        const std::uint16_t length = reader.u16be();
        const std::string_view text = reader.take(length);
        if (!reader.ok()) break;
        add_text(items, key, text);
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
    TextItems items;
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
        offset = body + size + (size % 2);
        const auto key = aiff_text_item_key(id);
        if (!key) continue;
        found = true;
        // Past a bound no text is read: its items would be left out.
        if (size > max_aiff_text_bytes) items.tag.limited = true;
        if (items.tag.limited) continue;
        KELU_TRY_ASSIGN(const std::string bytes, media_io::caller_stream_read_at(
                                                     stream, body, static_cast<std::size_t>(size)));
        if (id == "COMT") {
            add_comments(items, *key, bytes);
        } else {
            add_text(items, *key, bytes);
        }
    }
    if (!found) return std::nullopt;
    return std::move(items.tag);
}

}  // namespace kelu::media

// Arbitrary bytes through the ID3 tag parser and the text codec. Beyond not
// crashing, a parsed tag must describe its input exactly, decoded texts must be
// UTF-8 that encodes back to themselves, and Base64 must be canonical.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kelu/base64.hpp"
#include "kelu/id3/tag.hpp"
#include "kelu/id3/text.hpp"
#include "kelu/text.hpp"

namespace {

using namespace kelu;
using namespace kelu::id3;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

// Ends quietly when the parser rejects the bytes; the checks bind only a tag it accepted.
void check_tag(std::string_view bytes) {
    const auto tag = parse_id3v2_tag(bytes);
    if (!tag) return;
    require(tag->size <= bytes.size());
    // Position is where the next frame must start. With a 10-byte header, frames of 20 and 15 raw
    // bytes must lie at 10 and 30, leaving position at 45; a gap or an altered byte fails the
    // comparison.
    std::uint64_t position = tag->size == 0 ? 0 : tag_header_size;
    for (const Id3Frame& frame : tag->frames) {
        require(bytes.substr(position, frame.raw.size()) == frame.raw);
        require(frame.body() == std::string_view(frame.raw).substr(frame_header_size));
        require(frame.id == std::string_view(frame.raw).substr(0, 4));
        position += frame.raw.size();
        (void)decode_user_text_frame(frame);
    }
    // Less than the tag size is allowed, so bytes may remain after the last frame.
    require(position <= tag->size || tag->size == 0);
    for (const auto& [key, value] : tag->fields.items()) {
        require(value.is_string() && is_valid_utf8(value.get_ref<const std::string&>()));
    }
    (void)txxx_values_by_description(tag->frames, "KARAOKE_PROVIDER");
}

void check_text(std::string_view bytes) {
    if (bytes.empty()) return;
    // The first byte is cast unchecked, so values outside ID3's four encodings reach the decoder
    // too.
    const auto encoding = static_cast<Id3TextEncoding>(bytes[0]);
    const std::string_view rest = bytes.substr(1);
    if (const auto text = decode_id3_text(rest, encoding)) {
        require(is_valid_utf8(*text));
        // The encoder puts the encoding byte first, hence the substr(1). The texts are compared,
        // not the bytes, as the encoder may pick another encoding than the input's.
        for (std::uint8_t version : {3, 4}) {
            const std::string encoded = encode_id3_text(*text, version);
            const auto again = decode_id3_text(std::string_view(encoded).substr(1),
                                               static_cast<Id3TextEncoding>(encoded[0]));
            require(again && *again == *text);
        }
    }
    if (const auto values = split_text_values(rest, encoding)) require(!values->empty());
    (void)split_text_values_with_bom(rest.substr(rest.size() / 2), encoding, rest);
    (void)split_comment_frame(bytes);
}

void check_base64(std::string_view bytes) {
    // Accepted input must be the one spelling of its bytes: "QQ==" is "A", so "QR==", which
    // differs only in unused bits, must be refused.
    if (const auto decoded = base64_decode(bytes)) require(base64_encode(*decoded) == bytes);
    require(base64_decode(base64_encode(bytes)) == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_tag(bytes);
    check_text(bytes);
    check_base64(bytes);
    return 0;
}

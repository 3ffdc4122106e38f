#include "kelu/tagtool/structured_frames.hpp"

#include "kelu/id3/text.hpp"
#include "kelu/tagtool/text_conversion.hpp"

namespace kelu::tagtool {
namespace {

using id3::Id3TextEncoding;

// A payload read part by part from after its encoding byte while the new
// payload, which begins with the target encoding byte, is written.
struct PayloadRebuild {
    std::string_view rest;
    Id3TextEncoding source;
    std::uint8_t target;
    std::string out;

    // The bytes before the next terminator of the encoding (source texts),
    // or of a single zero byte (Latin-1 parts); "Missing text terminator"
    // when there is none.
    Result<std::string_view> take_text(Id3TextEncoding encoding) {
        KELU_TRY_ASSIGN(const id3::TerminatedText parts,
                        id3::split_text_terminator(rest, encoding));
        rest = parts.after;
        return parts.before;
    }
    Result<std::string_view> take_source_text() { return take_text(source); }
    Result<std::string_view> take_latin1_text() { return take_text(Id3TextEncoding::Latin1); }

    // The next `size` bytes, or `error` when fewer remain.
    Result<std::string_view> take_bytes(std::size_t size, std::string_view error) {
        if (rest.size() < size) return fail(std::string(error));
        const std::string_view taken = rest.substr(0, size);
        rest.remove_prefix(size);
        return taken;
    }

    // A source text decoded (lending the reference's byte order mark) and
    // written in the target encoding, with its terminator when `terminated`.
    Status write_text(std::string_view bytes, std::string_view reference, bool terminated) {
        KELU_TRY_ASSIGN(const std::string text, id3::decode_text_value(bytes, source, reference));
        KELU_TRY_ASSIGN(const std::string encoded, terminated
                                                       ? encode_frame_text(target, text)
                                                       : encode_text_for_encoding(target, text));
        out += encoded;
        return {};
    }
    // A Latin-1 part copied with its zero byte.
    void write_latin1(std::string_view bytes) {
        out += bytes;
        out.push_back('\0');
    }
    void copy(std::string_view bytes) { out += bytes; }
    Result<std::string> finish() {
        out += rest;
        return std::move(out);
    }
};

// COMM and USLT: language, description, text.
Result<std::string> comment(PayloadRebuild& p) {
    KELU_TRY_ASSIGN(const std::string_view language, p.take_bytes(3, "Truncated language text"));
    p.copy(language);
    KELU_TRY_ASSIGN(const std::string_view description, p.take_source_text());
    KELU_TRY(p.write_text(description, description, true));
    KELU_TRY(p.write_text(p.rest, description, false));
    p.rest = {};
    return p.finish();
}

// USER: language, text.
Result<std::string> terms_of_use(PayloadRebuild& p) {
    KELU_TRY_ASSIGN(const std::string_view language, p.take_bytes(3, "Truncated language text"));
    p.copy(language);
    KELU_TRY(p.write_text(p.rest, p.rest, false));
    p.rest = {};
    return p.finish();
}

// APIC: MIME type, picture type, description, picture data.
Result<std::string> picture(PayloadRebuild& p) {
    KELU_TRY_ASSIGN(const std::string_view mime, p.take_latin1_text());
    p.write_latin1(mime);
    KELU_TRY_ASSIGN(const std::string_view type, p.take_bytes(1, "Missing picture type"));
    p.copy(type);
    KELU_TRY_ASSIGN(const std::string_view description, p.take_source_text());
    KELU_TRY(p.write_text(description, description, true));
    return p.finish();
}

// WXXX: description, URL.
Result<std::string> user_link(PayloadRebuild& p) {
    KELU_TRY_ASSIGN(const std::string_view description, p.take_source_text());
    KELU_TRY(p.write_text(description, description, true));
    return p.finish();
}

// GEOB: MIME type, file name, description, object data.
Result<std::string> general_object(PayloadRebuild& p) {
    KELU_TRY_ASSIGN(const std::string_view mime, p.take_latin1_text());
    p.write_latin1(mime);
    KELU_TRY_ASSIGN(const std::string_view file_name, p.take_source_text());
    KELU_TRY(p.write_text(file_name, file_name, true));
    KELU_TRY_ASSIGN(const std::string_view description, p.take_source_text());
    KELU_TRY(p.write_text(description, file_name, true));
    return p.finish();
}

// SYLT: language, time stamp format, content type, descriptor, then texts
// each followed by its four time stamp bytes.
Result<std::string> synchronised_lyrics(PayloadRebuild& p) {
    KELU_TRY_ASSIGN(const std::string_view head, p.take_bytes(5, "Truncated synchronized lyrics"));
    p.copy(head);
    KELU_TRY_ASSIGN(const std::string_view descriptor, p.take_source_text());
    KELU_TRY(p.write_text(descriptor, descriptor, true));
    while (!p.rest.empty()) {
        KELU_TRY_ASSIGN(const std::string_view text, p.take_source_text());
        KELU_TRY(p.write_text(text, descriptor, true));
        KELU_TRY_ASSIGN(const std::string_view time, p.take_bytes(4, "Truncated lyrics timestamp"));
        p.copy(time);
    }
    return p.finish();
}

// OWNE: price, date of purchase, seller.
Result<std::string> ownership(PayloadRebuild& p) {
    KELU_TRY_ASSIGN(const std::string_view price, p.take_latin1_text());
    p.write_latin1(price);
    KELU_TRY_ASSIGN(const std::string_view date, p.take_bytes(8, "Truncated ownership date"));
    p.copy(date);
    KELU_TRY(p.write_text(p.rest, p.rest, false));
    p.rest = {};
    return p.finish();
}

// COMR: price, valid-until date, contact URL, received-as, seller,
// description, then the seller's logo as it stands.
Result<std::string> commercial(PayloadRebuild& p) {
    KELU_TRY_ASSIGN(const std::string_view price, p.take_latin1_text());
    p.write_latin1(price);
    KELU_TRY_ASSIGN(const std::string_view date, p.take_bytes(8, "Truncated commercial date"));
    p.copy(date);
    KELU_TRY_ASSIGN(const std::string_view contact, p.take_latin1_text());
    p.write_latin1(contact);
    KELU_TRY_ASSIGN(const std::string_view received_as, p.take_bytes(1, "Missing receipt type"));
    p.copy(received_as);
    KELU_TRY_ASSIGN(const std::string_view seller, p.take_source_text());
    KELU_TRY(p.write_text(seller, seller, true));
    KELU_TRY_ASSIGN(const std::string_view description, p.take_source_text());
    KELU_TRY(p.write_text(description, seller, true));
    return p.finish();
}

}  // namespace

Result<std::string> convert_structured_payload(std::string_view id, std::string_view payload,
                                               std::uint8_t target_encoding) {
    if (payload.empty()) return fail("Missing encoding");
    PayloadRebuild p{payload.substr(1), static_cast<Id3TextEncoding>(payload[0]), target_encoding,
                     std::string(1, static_cast<char>(target_encoding))};
    if (id == "COMM" || id == "USLT") return comment(p);
    if (id == "USER") return terms_of_use(p);
    if (id == "APIC") return picture(p);
    if (id == "WXXX") return user_link(p);
    if (id == "GEOB") return general_object(p);
    if (id == "SYLT") return synchronised_lyrics(p);
    if (id == "OWNE") return ownership(p);
    return commercial(p);
}

}  // namespace kelu::tagtool

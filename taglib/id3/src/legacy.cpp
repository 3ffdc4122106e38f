/*
 * Turns a stored ID3v2.2, v2.3 or v2.4 tag into an in-memory tag without its tag-level and
 * frame-level encodings, and reports on the result as JSON. normalize_legacy_tag takes the length
 * from parse_legacy_header, cuts out the body, reads the extended header and lets walk_frames fill
 * the result. The stored padding and CRC are checked last, because they depend on where the frames
 * ended. Each accepted frame adds one entry to tag.frames, source_frame_ids and frame_notes, so
 * one index serves all three. A structural error refuses the whole tag.
 */
#include "kelu/id3/legacy.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "kelu/bytes.hpp"
#include "kelu/id3/rich.hpp"
#include "kelu/id3/tag_encoder.hpp"
#include "kelu/id3/text.hpp"

namespace kelu::id3 {
namespace {

constexpr std::uint8_t unsynchronisation_flag = 0x80;
// In version 2 the same bit means compression, which parse_legacy_header refuses, so it is read as
// an extended header only for versions 3 and 4.
constexpr std::uint8_t extended_header_flag = 0x40;
constexpr std::uint8_t experimental_flag = 0x20;
constexpr std::uint8_t footer_flag = 0x10;
constexpr std::size_t footer_size = 10;

// The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the earlier
// ones. Up to four bytes fit the result: 00 01 02 gives 258.
std::uint32_t read_big_endian(std::string_view bytes) {
    std::uint32_t value = 0;
    for (char c : bytes) value = value << 8 | static_cast<unsigned char>(c);
    return value;
}

bool is_frame_id_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The header bits that must be zero. Version 2 may use only the top two bits, version 3 the top
// three and version 4 the top four, so a footer bit in version 2 or 3 is refused here.
std::uint8_t reserved_header_flags(std::uint8_t version) {
    return version == 2 ? 0x3F : version == 3 ? 0x1F : 0x0F;
}

// "Frame {index} ..." for the frame about to take position `index`.
std::string frame_note(std::size_t index, std::string_view rest) {
    return "Frame " + std::to_string(index) + " " + std::string(rest);
}

std::string hex_byte(std::uint8_t value) {
    constexpr char digits[] = "0123456789abcdef";
    return {digits[value >> 4], digits[value & 0x0F]};
}

// Searched from front to back by v22_frame_id_to_v23. The array length is written out, so it has
// to grow with each added pair.
constexpr std::array<std::array<std::string_view, 2>, 62> v22_ids = {{
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"},
    {"EQU", "EQUA"}, {"GEO", "GEOB"}, {"IPL", "IPLS"}, {"LNK", "LINK"}, {"MCI", "MCDI"},
    {"MLL", "MLLT"}, {"PIC", "APIC"}, {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"},
    {"SLT", "SYLT"}, {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"},
    {"TCO", "TCON"}, {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDY", "TDLY"}, {"TEN", "TENC"},
    {"TFT", "TFLT"}, {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"},
    {"TMT", "TMED"}, {"TOA", "TOPE"}, {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"},
    {"TOT", "TOAL"}, {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"}, {"TP4", "TPE4"},
    {"TPA", "TPOS"}, {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TRDA"}, {"TRK", "TRCK"},
    {"TSI", "TSIZ"}, {"TSS", "TSSE"}, {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"},
    {"TXT", "TEXT"}, {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"}, {"ULT", "USLT"},
    {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"},
    {"WPB", "WPUB"}, {"WXX", "WXXX"},
}};

// Built at compile time for the bit-reversed CRC-32 polynomial. Entry i is what eight single-bit
// steps make of i: 128 is shifted down to 1 in seven steps, and the eighth turns it into
// 0xEDB88320.
constexpr auto crc_table = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0u);
        table[i] = crc;
    }
    return table;
}();

// What the extended header leaves for the checks after the frame walk.
struct ExtendedHeader {
    std::size_t frames_start = 0;          // the body offset of the first frame
    std::optional<std::uint32_t> padding;  // version 3: the declared padding size
    std::optional<std::uint64_t> crc;      // the stored CRC (35 bits in version 4)
};

// The size field leaves out its own four bytes, so the header takes 10 bytes, or 14 with a CRC:
// size, two flag bytes, the padding size, then the CRC. The caller must pass at least six bytes,
// or body.size() - 4 could wrap.
Result<ExtendedHeader> read_v3_extended_header(std::string_view body) {
    const std::uint32_t size = read_big_endian(body.substr(0, 4));
    if ((size != 6 && size != 10) || size > body.size() - 4) {
        return fail("Invalid v2.3 extended header size");
    }
    const std::uint8_t first = byte_at(body, 4);
    const bool has_crc = (first & 0x80) != 0;
    // The CRC flag and the size must agree: size 10 without the flag fails, as does size 6 with
    // it. All other flag bits must be zero.
    if ((first & 0x7F) != 0 || byte_at(body, 5) != 0 || has_crc != (size == 10)) {
        return fail("Invalid v2.3 extended flags/CRC");
    }
    ExtendedHeader header;
    header.frames_start = size + 4;
    header.padding = read_big_endian(body.substr(6, 4));
    if (has_crc) header.crc = read_big_endian(body.substr(10, 4));
    return header;
}

// The first byte gives at most four bits and the other four give seven each, so an accepted value
// fits 32 bits and can be compared with crc32_ieee. 0F 7F 7F 7F 7F gives 0xFFFFFFFF.
Result<std::uint64_t> read_syncsafe_crc(std::string_view data) {
    if (byte_at(data, 0) > 0x0F) return fail("Invalid syncsafe CRC");
    std::uint64_t value = byte_at(data, 0);
    for (std::size_t k = 1; k < 5; ++k) {
        if (byte_at(data, k) >= 0x80) return fail("Invalid syncsafe CRC");
        value = value << 7 | byte_at(data, k);
    }
    return value;
}

Result<ExtendedHeader> read_v4_extended_header(std::string_view body,
                                               std::vector<std::string>& notes) {
    KELU_TRY_ASSIGN(const std::uint32_t size, read_syncsafe_int(body.substr(0, 4)));
    const std::uint8_t flags = byte_at(body, 5);
    // Unlike in version 3, the size counts its own four bytes, so six is the least: size, the
    // number of flag bytes (must be 1) and the flags. Bits outside 0x70 are refused.
    if (size < 6 || size > body.size() || byte_at(body, 4) != 1 || (flags & 0x8F) != 0) {
        return fail("Invalid v2.4 extended header");
    }
    ExtendedHeader header;
    header.frames_start = size;
    std::size_t position = 6;
    // The data of the set flags follow in this order, each behind a length byte that must match
    // the second number. With flags 0x30 the position goes from 6 to 12 to 14, so the size must be
    // 14.
    constexpr std::array<std::pair<std::uint8_t, std::size_t>, 3> flag_data = {
        {{0x40, 0}, {0x20, 5}, {0x10, 1}}};
    for (const auto& [flag, length] : flag_data) {
        if ((flags & flag) == 0) continue;
        // The first test guards the read of the length byte; the last keeps the data inside the
        // declared header, so that it cannot run into the frames.
        if (position >= body.size() || byte_at(body, position) != length ||
            position + 1 + length > size) {
            return fail("Invalid extended flag data");
        }
        const std::string_view data = body.substr(position + 1, length);
        if (flag == 0x20) {
            KELU_TRY_ASSIGN(header.crc, read_syncsafe_crc(data));
        } else if (flag == 0x10) {
            notes.push_back("Target removes original tag restrictions 0x" +
                            hex_byte(byte_at(data, 0)));
        }
        position += 1 + length;
    }
    // Bytes that no flag accounts for are refused, since frames_start has already been taken from
    // the size.
    if (position != size) return fail("Unexpected extended-header data");
    if (flags & 0x40) {
        return fail("Update tags require complete multi-tag resolution before conversion");
    }
    return header;
}

// The ID3v2.2 picture layout with its three-letter image format, as APIC with
// a MIME text. A format without an exact MIME equivalent leaves the data as it
// is and flags the frame, so that later views leave its bytes alone.
Status convert_v22_picture(std::string& data, std::uint8_t& status_flags) {
    // One encoding byte, three format bytes and the byte after them must be there; the picture
    // data itself may be empty.
    if (data.size() < 5) return fail("Truncated v2.2 picture header");
    const std::string_view format = std::string_view(data).substr(1, 3);
    std::string_view mime;
    if (format == "PNG") {
        mime = "image/png";
    } else if (format == "JPG") {
        mime = "image/jpeg";
    } else if (format == "-->") {
        mime = "-->";
    } else {
        status_flags = 0x80;
        return {};
    }
    std::string converted;
    converted.reserve(data.size() + mime.size());
    converted.push_back(data[0]);
    converted.append(mime);
    converted.push_back('\0');
    // Copies everything from offset 4 on, dropping the old format. 00 PNG 03 and the picture
    // become 00 image/png 00 03 and the picture.
    converted.append(data, 4);
    data = std::move(converted);
    return {};
}

// One stored frame on its way to the ordinary tag.
struct FrameInProgress {
    std::string id;
    std::string data;
    std::uint8_t status_flags = 0;
    std::uint8_t format_flags = 0;
    std::vector<std::string> notes;
};

// The per-frame encodings of versions 3 and 4: unsynchronisation (version 4),
// then, unless the data is compressed or encrypted, the grouping identity and
// the data length indicator (version 4), each removed with its flag bit.
Status undo_frame_encodings(FrameInProgress& frame, std::uint8_t version, bool tag_unsynchronised,
                            std::size_t index) {
    const bool v4 = version == 4;
    // Must come first, because the grouping byte and the length below are read from the decoded
    // data. A tag-wide flag decodes every version 4 frame, even one whose own bit is clear.
    // Version 3 was already decoded as a whole body.
    if (v4 && (tag_unsynchronised || (frame.format_flags & 0x02))) {
        KELU_TRY_ASSIGN(frame.data, remove_unsynchronization(frame.data));
        frame.format_flags &= ~0x02;
        frame.notes.push_back(frame_note(index, "unsynchronization is decoded"));
    }
    const std::uint8_t opaque = v4 ? 0x0C : 0xC0;
    // The remaining bytes cannot be interpreted, so the frame keeps its data and its other flag
    // bits, grouping included. This is a success, not an error, and the tag goes on.
    if (frame.format_flags & opaque) {
        frame.notes.push_back(
            frame_note(index, "is compressed/encrypted; archive or discard is required"));
        return {};
    }
    const std::uint8_t grouping = v4 ? 0x40 : 0x20;
    // The identity byte stands before the data length in version 4, so it has to be removed first.
    // With both bits set, 07 00 00 00 05 and five data bytes lose the 07 here and the length
    // below.
    if (frame.format_flags & grouping) {
        if (frame.data.empty()) return fail("Missing grouping identity");
        const std::uint8_t identity = byte_at(frame.data, 0);
        frame.data.erase(0, 1);
        frame.format_flags &= ~grouping;
        frame.notes.push_back(
            frame_note(index, "grouping identity " + std::to_string(identity) + " is removed"));
    }
    if (v4 && (frame.format_flags & 0x01)) {
        if (frame.data.size() < 4) return fail("Missing data length indicator");
        KELU_TRY_ASSIGN(const std::uint32_t length,
                        read_syncsafe_int(std::string_view(frame.data).substr(0, 4)));
        frame.data.erase(0, 4);
        // The length is compared after its own four bytes are gone, so it must equal exactly what
        // is left.
        if (length != frame.data.size()) return fail("Data length indicator mismatch");
        frame.format_flags &= ~0x01;
        frame.notes.push_back(frame_note(index, "validated data length indicator is removed"));
    }
    return {};
}

// The comment field as the plain parser would give it, from unflagged COMM
// frames whose descriptor is exactly empty (a later one wins). The text is
// taken as decoded, white space included.
void set_comment_field(Id3v2Tag& tag) {
    for (const Id3Frame& frame : tag.frames) {
        if (frame.id != "COMM" || frame.flagged()) continue;
        const auto parts = split_comment_frame(frame.body());
        if (!parts) continue;
        // Reading the first byte relies on split_comment_frame having accepted the body, which
        // takes at least four bytes.
        const auto encoding = static_cast<Id3TextEncoding>(frame.body()[0]);
        const auto descriptor = decode_descriptor(parts->descriptor, encoding);
        if (!descriptor || !descriptor->empty()) continue;
        // The text may borrow the descriptor's byte-order mark. If it does not decode, the value
        // from an earlier frame stays.
        auto text = decode_text_value(parts->text, encoding, parts->descriptor);
        if (text) tag.fields["comment"] = std::move(*text);
    }
}

// Walks the frame area of `body` from `start`; gives the offset where the
// frames end (the start of the padding, or the end of the body).
Result<std::size_t> walk_frames(std::string_view body, std::size_t start,
                                std::uint8_t source_version, bool tag_unsynchronised,
                                LegacyNormalization& result) {
    const bool v2 = source_version == 2;
    // A version 2 frame header is a three-byte identifier and a three-byte size with no flags;
    // later versions have four bytes of each and two flag bytes.
    const std::size_t header_size = v2 ? 6 : frame_header_size;
    const std::size_t id_size = v2 ? 3 : 4;
    const std::uint8_t status_allowed = source_version == 4 ? 0x70 : 0xE0;
    const std::uint8_t format_allowed = source_version == 4 ? 0x4F : 0xE0;
    std::size_t position = start;
    while (position < body.size()) {
        // A zero byte where an identifier should start begins the padding. The rest must then be
        // zero too, so a frame behind a gap is an error and is not silently lost.
        if (body[position] == '\0') {
            if (body.find_first_not_of('\0', position) != std::string_view::npos) {
                return fail("Nonzero ID3 padding");
            }
            return position;
        }
        if (body.size() - position < header_size) return fail("Truncated frame header");
        const std::string_view header = body.substr(position, header_size);
        const std::string_view id = header.substr(0, id_size);
        for (char c : id) {
            if (!is_frame_id_byte(c)) return fail("Invalid frame identifier");
        }
        std::uint64_t size = 0;
        // Version 4 sizes carry seven bits per byte and version 3 sizes eight: 00 00 02 01 means
        // 257 in version 4 but 513 in version 3.
        if (source_version == 4) {
            KELU_TRY_ASSIGN(size, read_syncsafe_int(header.substr(4, 4)));
        } else {
            size = read_big_endian(header.substr(id_size, v2 ? 3 : 4));
        }
        // The subtraction cannot wrap, because the room for the header was checked above.
        // Comparing this way also avoids adding an untrusted size to the position.
        if (size == 0 || size > body.size() - position - header_size) {
            return fail("Invalid/truncated legacy frame");
        }
        FrameInProgress frame{
            std::string(id), std::string(body.substr(position + header_size, size)), 0, 0, {}};
        if (!v2) {
            frame.status_flags = byte_at(header, 8);
            frame.format_flags = byte_at(header, 9);
            if ((frame.status_flags & ~status_allowed) || (frame.format_flags & ~format_allowed)) {
                return fail("Reserved frame flags");
            }
        }
        // The position the frame will take once it is pushed. Its notes quote this number, so
        // nothing may be added to the frames before then.
        const std::size_t index = result.tag.frames.size();
        if (v2) {
            const auto converted = v22_frame_id_to_v23(id);
            // An unlisted identifier gets a Z in front to reach four characters, for example XYZ
            // becomes ZXYZ; the stored one is kept in source_frame_ids.
            frame.id = converted ? std::string(*converted) : "Z" + std::string(id);
            if (id == "PIC") KELU_TRY(convert_v22_picture(frame.data, frame.status_flags));
        } else {
            KELU_TRY(undo_frame_encodings(frame, source_version, tag_unsynchronised, index));
        }
        // Tested before the push, so exactly max_frames frames are accepted.
        if (index == max_frames) return fail("Too many ID3 frames");
        const auto flags = static_cast<std::uint16_t>(frame.status_flags << 8 | frame.format_flags);
        result.tag.frames.push_back(
            make_id3_frame(frame.id, frame.data, flags, result.tag.version));
        result.source_frame_ids.emplace_back(id);
        result.frame_notes.push_back(std::move(frame.notes));
        // Advances by the stored size, not by frame.data.size(), which may have changed while the
        // encodings were undone.
        position += header_size + size;
    }
    return position;
}

}  // namespace

// Gives the length of the whole tag with header and footer, or 0 when the bytes do not start with
// ID3, so that a missing tag differs from a damaged one. A size field of 257 gives 267, or 277
// with a footer. Whether that many bytes are present is left to the caller.
Result<std::uint64_t> parse_legacy_header(std::string_view bytes) {
    if (bytes.size() < 3 || bytes.substr(0, 3) != "ID3") return 0;
    if (bytes.size() < tag_header_size) return fail("Truncated ID3 header");
    const std::uint8_t version = byte_at(bytes, 3);
    if (version < 2 || version > 4 || bytes[4] != 0) {
        return fail("Unsupported ID3 version/revision");
    }
    const std::uint8_t flags = byte_at(bytes, 5);
    if (flags & reserved_header_flags(version)) return fail("Reserved ID3 header flags");
    if (version == 2 && (flags & 0x40)) {
        return fail("ID3v2.2 compression has no standardized scheme");
    }
    KELU_TRY_ASSIGN(const std::uint32_t size, read_syncsafe_int(bytes.substr(6, 4)));
    if (size > max_tag_size) return fail("ID3 tag exceeds 16 MiB");
    const bool footer = version == 4 && (flags & footer_flag);
    return std::uint64_t{size} + tag_header_size + (footer ? footer_size : 0);
}

// Drops the 00 that was put in after an FF: FF 00 E0 becomes FF E0 and FF 00 00 becomes FF 00.
// Input that does not follow the scheme fails, such as FF 00 41, where the zero was not needed, or
// FF E0, where it is absent.
Result<std::string> remove_unsynchronization(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t b = byte_at(bytes, i);
        out.push_back(static_cast<char>(b));
        ++i;
        // An FF at the very end has nothing after it to check and is kept.
        if (b != 0xFF || i == bytes.size()) continue;
        const std::uint8_t next = byte_at(bytes, i);
        if (next == 0x00) {
            ++i;
            if (i < bytes.size() && bytes[i] != '\0' && byte_at(bytes, i) < 0xE0) {
                return fail("Ambiguous unsynchronization escape");
            }
        } else if (next >= 0xE0) {
            return fail("Unescaped synchronization in flagged ID3 data");
        }
    }
    return out;
}

// The register starts inverted and is inverted again at the end. The text 123456789 gives
// 0xCBF43926 and empty input gives 0.
std::uint32_t crc32_ieee(std::string_view bytes) noexcept {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) crc = (crc >> 8) ^ crc_table[(crc ^ byte) & 0xFF];
    return crc ^ 0xFFFFFFFFu;
}

// The match is exact and case-sensitive. The view given back points into the static table, so it
// does not depend on the lifetime of id.
std::optional<std::string_view> v22_frame_id_to_v23(std::string_view id) noexcept {
    if (id.size() != 3) return std::nullopt;
    for (const auto& [old_id, new_id] : v22_ids) {
        if (old_id == id) return new_id;
    }
    return std::nullopt;
}

Result<LegacyNormalization> normalize_legacy_tag(std::string_view bytes) {
    KELU_TRY_ASSIGN(const std::uint64_t length, parse_legacy_header(bytes));
    if (length == 0) return fail("Legacy review requires a leading ID3 tag");
    if (length > bytes.size()) return fail("Truncated ID3 container");

    LegacyNormalization result;
    const std::uint8_t version = byte_at(bytes, 3);
    const std::uint8_t flags = byte_at(bytes, 5);
    result.source_version = version;
    result.source_flags = flags;
    result.source_bytes.assign(bytes.substr(0, length));
    // Version 2 frames get version 3 identifiers, so the tag counts as version 3. The size below
    // stays that of the source tag.
    result.tag.version = version == 2 ? 3 : version;
    result.tag.size = length;
    std::vector<std::string>& notes = result.notes;

    const bool footer = version == 4 && (flags & footer_flag);
    const std::size_t body_size = length - tag_header_size - (footer ? footer_size : 0);
    if (flags & experimental_flag) {
        notes.emplace_back("Experimental tag indicator is cleared in the ordinary target");
    }
    if (version == 2) {
        notes.emplace_back("ID3v2.2 frame identifiers/layout are converted to the target version");
    } else if (footer) {
        const std::string_view stored = bytes.substr(tag_header_size + body_size, footer_size);
        // The footer must repeat the seven header bytes from version to size behind its own 3DI
        // mark.
        if (stored.substr(0, 3) != "3DI" || stored.substr(3) != bytes.substr(3, 7)) {
            return fail("ID3 footer does not match the header");
        }
        notes.emplace_back("Matching v2.4 footer is removed from the ordinary target");
    }

    std::string_view body = bytes.substr(tag_header_size, body_size);
    // Declared outside the block because body may point into it until the end of the function.
    std::string decoded;
    const bool unsynchronised = (flags & unsynchronisation_flag) != 0;
    // Version 4 frame sizes count the stored bytes, so decoding the body here would shift every
    // later frame. Its flag is handed to walk_frames and undone frame by frame.
    if (version != 4 && unsynchronised) {
        KELU_TRY_ASSIGN(decoded, remove_unsynchronization(body));
        body = decoded;
        notes.emplace_back("Whole-tag unsynchronization is decoded before frame parsing");
    }

    ExtendedHeader extended;
    const bool has_extended = version != 2 && (flags & extended_header_flag);
    if (has_extended) {
        // Both readers look at bytes 4 and 5, and the version 3 reader subtracts 4 from the body
        // size.
        if (body.size() < 6) return fail("Truncated extended header");
        notes.emplace_back("Extended header is removed from the ordinary target");
        KELU_TRY_ASSIGN(extended, version == 3 ? read_v3_extended_header(body)
                                               : read_v4_extended_header(body, notes));
    }

    KELU_TRY_ASSIGN(const std::size_t frames_end,
                    walk_frames(body, extended.frames_start, version, unsynchronised, result));

    // The declared padding must be exactly what follows the last frame, measured in the decoded
    // body.
    if (extended.padding && *extended.padding != body.size() - frames_end) {
        return fail("Extended-header padding mismatch");
    }
    if (footer && frames_end != body.size()) return fail("Footer tags cannot contain padding");
    if (extended.crc) {
        // In version 3 the CRC covers the frames alone; in version 4 it covers the padding as
        // well.
        const std::size_t covered_end = version == 3 ? frames_end : body.size();
        const std::string_view covered =
            body.substr(extended.frames_start, covered_end - extended.frames_start);
        if (crc32_ieee(covered) != *extended.crc) return fail("Extended-header CRC mismatch");
        notes.emplace_back("Extended-header CRC validated; target omits the source CRC");
    }
    // Runs after all frames are in place, since a later matching comment replaces an earlier one.
    set_comment_field(result.tag);
    return result;
}

Result<LegacyReview> review_legacy_tag(std::string_view bytes) {
    KELU_TRY_ASSIGN(const LegacyNormalization normalized, normalize_legacy_tag(bytes));
    LegacyReview review = rich_tag_report(normalized.tag);
    review["sourceVersion"] = std::uint64_t{normalized.source_version};
    review["sourceFlags"] = std::uint64_t{normalized.source_flags};
    review["normalizationNotes"] = normalized.notes;
    review["requiresConversion"] = true;
    // The view is of a tag that does not exist yet: nothing in it is edited
    // until the tag has been converted.
    for (JsonValue& entry : review["artwork"]) entry["readOnly"] = true;
    // Replaces the report's lists of editable fields with empty ones.
    review["writableFields"] = JsonValue::array();
    review["multiWritableFields"] = JsonValue::array();
    review["customWritable"] = false;
    review["artworkWritable"] = false;
    // Both lists stop at the same limit and keep frame order, so entry i of each belongs to frame
    // i of the normalized tag.
    const std::size_t reviewed = std::min(normalized.tag.frames.size(), max_reviewed_frames);
    JsonValue ids = JsonValue::array();
    JsonValue notes = JsonValue::array();
    for (std::size_t i = 0; i < reviewed; ++i) {
        ids.push_back(normalized.source_frame_ids[i]);
        notes.push_back(normalized.frame_notes[i]);
    }
    review["sourceFrameIds"] = std::move(ids);
    review["frameNormalization"] = std::move(notes);
    return review;
}

}  // namespace kelu::id3

// MP4 boxes built by hand for the MP4 tests: sizes and types as the format
// lays them out, nothing taken from the code under test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/bytes.hpp"

namespace kelu::media::test_boxes {

// `value` in `bytes` big-endian bytes; beyond eight, the leading ones are zero.
inline std::string be(std::uint64_t value, int bytes) {
    std::string out(static_cast<std::size_t>(bytes), '\0');
    for (int i = 0; i < bytes && i < 8; ++i)
        out[static_cast<std::size_t>(bytes - 1 - i)] = static_cast<char>(value >> (8 * i));
    return out;
}

inline std::string box(std::string_view type, std::string_view payload) {
    return be(8 + payload.size(), 4) + std::string(type) + std::string(payload);
}

inline std::string data(std::uint32_t type_code, std::string_view value, std::uint8_t version = 0,
                        std::uint32_t locale = 0) {
    return box("data", be(version, 1) + be(type_code, 3) + be(locale, 4) + std::string(value));
}

inline std::string text(std::string_view value) {
    return data(1, value);
}

inline std::string freeform(std::string_view mean, std::string_view name, std::string_view children,
                            std::uint32_t flags = 0) {
    return box("----", box("mean", be(flags, 4) + std::string(mean)) +
                           box("name", be(flags, 4) + std::string(name)) + std::string(children));
}

inline std::string itunes(std::string_view name, std::string_view children) {
    return freeform("com.apple.iTunes", name, children);
}

inline const std::string hdlr =
    box("hdlr", std::string(8, '\0') + "mdirappl" + std::string(9, '\0'));

// ftyp, then moov/udta/meta (version and flags `meta_head`) holding hdlr and the
// ilst of `items`, then an mdat.
inline std::string m4a(std::string_view items,
                       std::string_view meta_head = std::string_view("\0\0\0\0", 4),
                       std::string_view after_ilst = "") {
    const std::string meta =
        box("meta", std::string(meta_head) + hdlr + box("ilst", items) + std::string(after_ilst));
    return box("ftyp", "M4A " + be(0, 4)) + box("moov", box("udta", meta)) + box("mdat", "audio");
}

// The udta of an m4a: meta (version and flags 0) with hdlr, the ilst of
// `items`, then `after_ilst`.
inline std::string udta(std::string_view items, std::string_view after_ilst = "") {
    return box("udta", box("meta", be(0, 4) + hdlr + box("ilst", items) + std::string(after_ilst)));
}

inline const std::vector<std::string> test_chunks = {"chunk-0", "chunk-1", "chunk-2"};

// How movie() lays a file out.
struct MovieShape {
    bool faststart = true;    // the moov before the mdat
    bool wide = false;        // co64 in place of stco
    bool large_moov = false;  // the moov's size in 64 bits
    std::string udta;         // the moov's last child; none when empty
};

// ftyp, then a moov (mvhd, one track whose chunk offsets point at each of
// `chunks` in the mdat, then shape.udta) before or after an mdat holding
// the chunks one after the other.
inline std::string movie(const MovieShape& shape,
                         const std::vector<std::string>& chunks = test_chunks) {
    std::string media;
    std::vector<std::uint64_t> at;
    for (const std::string& chunk : chunks) {
        at.push_back(media.size());
        media += chunk;
    }
    const std::string ftyp = box("ftyp", "M4A " + be(0, 4));
    const auto moov = [&](std::uint64_t base) {
        std::string table = be(0, 4) + be(chunks.size(), 4);
        for (const std::uint64_t offset : at) table += be(base + offset, shape.wide ? 8 : 4);
        const std::string stbl =
            box("stbl", box("stsd", be(0, 8)) + box(shape.wide ? "co64" : "stco", table));
        const std::string trak =
            box("trak",
                box("tkhd", be(0, 12)) + box("mdia", box("minf", box("smhd", be(0, 8)) + stbl)));
        const std::string payload = box("mvhd", be(0, 100)) + trak + shape.udta;
        if (!shape.large_moov) return box("moov", payload);
        return be(1, 4) + "moov" + be(16 + payload.size(), 8) + payload;
    };
    const std::string mdat = box("mdat", media);
    if (!shape.faststart) return ftyp + mdat + moov(ftyp.size() + 8);
    const std::size_t moov_size = moov(0).size();
    return ftyp + moov(ftyp.size() + moov_size + 8) + mdat;
}

// A box the tests find: where it starts, its size and its header's size.
struct FoundBox {
    std::size_t start = 0;
    std::size_t size = 0;
    std::size_t header = 8;
    std::size_t payload() const { return start + header; }
};

// Every box of `type` in [from, to) and inside the containers these tests
// build, in file order; a meta's children begin after its version and flags.
inline std::vector<FoundBox> find_boxes(std::string_view bytes, std::string_view type,
                                        std::size_t from = 0,
                                        std::size_t to = std::string_view::npos) {
    constexpr std::string_view containers[] = {"moov", "trak", "mdia", "minf", "stbl", "udta",
                                               "meta", "ilst", "moof", "traf", "mfra"};
    std::vector<FoundBox> found;
    to = std::min(to, bytes.size());
    while (from + 8 <= to) {
        FoundBox box{from, static_cast<std::size_t>(read_be(bytes, from, 4)), 8};
        const std::string_view box_type = bytes.substr(from + 4, 4);
        if (box.size == 1) box = {from, static_cast<std::size_t>(read_be(bytes, from + 8, 8)), 16};
        if (box.size == 0) box.size = to - from;
        if (box.size < box.header || from + box.size > to) break;
        if (box_type == type) found.push_back(box);
        for (const std::string_view container : containers) {
            if (box_type != container) continue;
            const std::size_t children = box.payload() + (box_type == "meta" ? 4 : 0);
            for (const FoundBox& inner : find_boxes(bytes, type, children, from + box.size))
                found.push_back(inner);
        }
        from += box.size;
    }
    return found;
}

// The chunk offsets of every stco and co64 box, in file order.
inline std::vector<std::uint64_t> chunk_offsets(std::string_view bytes) {
    std::vector<std::uint64_t> offsets;
    for (const std::string_view type : {"stco", "co64"}) {
        const int width = type == "stco" ? 4 : 8;
        for (const FoundBox& table : find_boxes(bytes, type)) {
            const std::uint64_t count = read_be(bytes, table.payload() + 4, 4);
            for (std::uint64_t i = 0; i < count; ++i)
                offsets.push_back(read_be(
                    bytes, table.payload() + 8 + i * static_cast<std::uint64_t>(width), width));
        }
    }
    return offsets;
}

// Whether each chunk offset points at its chunk.
inline bool chunks_in_place(std::string_view bytes,
                            const std::vector<std::string>& chunks = test_chunks) {
    const std::vector<std::uint64_t> offsets = chunk_offsets(bytes);
    if (offsets.size() != chunks.size()) return false;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (offsets[i] > bytes.size() || bytes.substr(offsets[i], chunks[i].size()) != chunks[i])
            return false;
    }
    return true;
}

}  // namespace kelu::media::test_boxes

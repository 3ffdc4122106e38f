// MP4 boxes built by hand for the MP4 tests: sizes and types as the format
// lays them out, nothing taken from the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelu::media::test_boxes {

inline std::string be(std::uint64_t value, int bytes) {
    std::string out(static_cast<std::size_t>(bytes), '\0');
    for (int i = 0; i < bytes; ++i)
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

}  // namespace kelu::media::test_boxes

// ASF texts and values: the strict UTF-16LE decoder, the text form of a typed
// attribute value, the picture strings, the writer's terminated UTF-16LE, and
// the name comparison every ASF lookup uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "asf_layout.hpp"
#include "kelu/result.hpp"

namespace kelu::containers {

// Stored string bytes as text. An odd byte count fails with "Odd ASF UTF-16
// length"; one final zero unit (the terminator) is dropped; any other zero
// unit fails with "Embedded ASF text terminator"; an unpaired surrogate with
// "Invalid ASF UTF-16". No bytes give the empty text.
Result<std::string> decode_asf_utf16(std::string_view bytes);

// The text's UTF-16LE code units followed by one zero unit; the empty text
// gives the two zero bytes alone.
std::string encode_asf_utf16z(std::string_view text);

// The value as text, by data type: Unicode strings decoded; BOOL (4 bytes in
// an Extended Content Description record, 2 bytes elsewhere) as "1" when any
// byte is nonzero, else "0"; DWORD (4 bytes), QWORD (8) and WORD (2) in
// unsigned decimal. Any other type or a wrong length fails with
// "Non-text/invalid typed ASF value".
Result<std::string> asf_value_text(const AsfAttribute& attribute);

// The unsigned 64-bit value at `offset`, or "Truncated ASF QWORD" when fewer
// than 8 bytes remain.
Result<std::uint64_t> read_asf_qword(std::string_view bytes, std::size_t offset);

// A zero-terminated string of a picture value from `position`: its text and
// the position just after its zero unit. No zero unit before the end fails
// with "Truncated ASF picture string".
Result<std::pair<std::string, std::size_t>> read_asf_picture_string(std::string_view bytes,
                                                                    std::size_t position);

// A name after full Unicode lower-casing (not only ASCII).
std::string fold_asf_name(std::string_view name);

// True when the two names are equal after full Unicode lower-casing of both.
bool asf_names_equal(std::string_view a, std::string_view b);

// One name compared with many: folds the wanted name once, and an ASCII
// candidate without building its folded copy.
class AsfNameMatcher {
public:
    explicit AsfNameMatcher(std::string_view name) : folded_(fold_asf_name(name)) {}
    bool matches(std::string_view name) const;
    const std::string& folded() const { return folded_; }

private:
    std::string folded_;
};

}  // namespace kelu::containers

// The line reading that the index tables share: one pass over a file read
// piece by piece, each line checked to be UTF-8 and handed on with its number,
// and the parsing of a postings line. Internal to the index readers.
#pragma once

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/indexer/index_readers.hpp"
#include "kelu/platform/read_only_file.hpp"
#include "kelu/result.hpp"
#include "kelu/text.hpp"

namespace kelu::indexer {

// The tables are read in pieces of this size; only the lines found are kept.
inline constexpr std::size_t read_piece_size = 1 << 18;

// A field as a message shows it: quoted, and cut after 32 bytes, since a
// line may run to as many bytes as a build could write for a large index.
inline std::string shown_field(std::string_view text) {
    constexpr std::size_t shown = 32;
    if (text.size() <= shown) return quote_diagnostic(lossy_utf8(text));
    return quote_diagnostic(lossy_utf8(text.substr(0, shown))) + "...";
}

inline Result<std::uint32_t> ordinal_field(std::string_view text) {
    if (const auto number = parse_index_number(text)) return *number;
    return fail("invalid number " + shown_field(text));
}

// Eight bytes at a time: most lines are ASCII and need no closer look.
inline bool is_ascii(std::string_view text) {
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        high |= word;
    }
    for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
    return (high & 0x8080808080808080u) == 0;
}

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether a line is ASCII, and how many TABs it holds, in one pass of eight
// bytes at a time.
struct LineShape {
    bool ascii = true;
    std::size_t tabs = 0;
};

inline LineShape line_shape(std::string_view line) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
    constexpr std::uint64_t tabs = 0x0909090909090909u;
    std::uint64_t high = 0;
    LineShape shape;
    std::size_t i = 0;
    for (; i + 8 <= line.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, line.data() + i, sizeof word);
        high |= word;
        // The high bit of each byte that was a TAB, exactly.
        const std::uint64_t x = word ^ tabs;
        const std::uint64_t zero = ~(((x & low7) + low7) | x | low7);
        // One bit per such byte, summed into the top byte.
        shape.tabs += static_cast<std::size_t>(((zero >> 7) * 0x0101010101010101u) >> 56);
    }
    for (; i < line.size(); ++i) {
        high |= static_cast<unsigned char>(line[i]);
        shape.tabs += line[i] == '\t';
    }
    shape.ascii = (high & 0x8080808080808080u) == 0;
    return shape;
}

inline Status checked_line(const std::string& path, std::uint64_t number, std::string_view line,
                           const auto& visit, std::uint64_t start) {
    Status status;
    if (!is_ascii(line)) {
        if (const auto bad = find_utf8_error(line)) status = fail(utf8_error_text(*bad));
    }
    if (status) status = visit(number, line, start);
    if (status) return {};
    return fail("read " + quote_diagnostic(lossy_utf8(path)) + ": line " + std::to_string(number) +
                    ": " + status.error().message,
                ErrorKind::Described);
}

// Takes no line by the plain path: every line goes to visit.
struct NoPlainLines {
    Result<std::size_t> operator()(std::string_view, std::uint64_t, std::uint64_t&) const {
        return std::size_t{0};
    }
};

// Never ends a pass early.
struct NeverStop {
    bool operator()() const { return false; }
};

// Ends a pass once the flag is set, when there is one.
struct StopWhenSet {
    const std::atomic<bool>* flag = nullptr;
    bool operator()() const { return flag != nullptr && flag->load(std::memory_order_relaxed); }
};

// The lines of a pass: from begin, where a line starts, those that start
// before end; the first of them is numbered first_number.
struct LineSpan {
    static constexpr std::uint64_t file_end = UINT64_MAX;
    std::uint64_t begin = 0;
    std::uint64_t end = file_end;
    std::uint64_t first_number = 1;
};

// Where a pass ended: the number of the line after its last, and where that
// line starts, or the end of the file.
struct LinesRead {
    std::uint64_t next_number = 1;
    std::uint64_t end = 0;
};

// The error of a line that runs on past the longest the table's reader takes.
inline Error line_too_long(const std::string& path, std::uint64_t number,
                           std::uint64_t longest_line) {
    return Error{"read " + quote_diagnostic(lossy_utf8(path)) + ": line " + std::to_string(number) +
                     ": longer than " + std::to_string(longest_line) +
                     " bytes, more than any build writes",
                 ErrorKind::Described};
}

// Calls visit(line number, line, offset of the line in the file) for every line
// of the span, in one pass over its bytes read piece by piece: memory grows with
// what is read, never with the size the file claims. A line ends at LF (a CR
// just before it is dropped); a last line without LF counts too. A line that
// is not UTF-8, or an error of visit, names the file and the line number
// (counted from 1). A line of more than longest_line bytes before its LF
// (which is at least read_piece_size, so that only a line carried on from one
// piece into the next can be longer) fails as soon as that many are read, so
// a tail without a line end (a sparse or zero-filled one) is never held.
//
// Once stop() is true the pass ends with an error before the next piece.
//
// Before each line, plain(bytes, offset of bytes in the file, line number) may
// take the whole lines at the start of bytes that are of the table's common
// form, exactly as visit would, counting them in the line number; it returns
// the bytes it took, and visit gets the first line it leaves.
template <class Visit, class Plain = NoPlainLines, class Stop = NeverStop>
Result<LinesRead> for_each_line(const ReadOnlyFile& file, std::uint64_t longest_line, Visit visit,
                                Plain plain = {}, Stop stop = {}, LineSpan span = {}) {
    const auto piece = std::make_unique_for_overwrite<char[]>(read_piece_size);
    std::string carried;  // the start of a line that runs on into the next piece
    std::uint64_t number = span.first_number;
    std::uint64_t offset = span.begin;  // of the piece in the file
    std::uint64_t line_start = offset;  // of the line being read
    auto finish_line = [&](std::string_view line) -> Status {
        if (line.ends_with('\r')) line.remove_suffix(1);
        KELU_TRY(checked_line(file.path(), number, line, visit, line_start));
        ++number;
        return {};
    };
    auto carry = [&](std::string_view bytes) -> Status {
        if (carried.size() + bytes.size() > longest_line)
            return std::unexpected(line_too_long(file.path(), number, longest_line));
        carried.append(bytes);
        return {};
    };
    for (;;) {
        if (stop())
            return fail("read " + quote_diagnostic(lossy_utf8(file.path())) + ": abandoned");
        KELU_TRY_ASSIGN(const std::size_t count,
                        file.read_at(offset, std::span(piece.get(), read_piece_size)));
        if (count == 0) break;
        std::string_view rest(piece.get(), count);
        while (!rest.empty()) {
            if (carried.empty()) {
                const std::uint64_t at = offset + (rest.data() - piece.get());
                if (at >= span.end) return LinesRead{number, at};
                // Only the lines that start before the end are taken.
                const std::size_t before_end =
                    static_cast<std::size_t>(std::min<std::uint64_t>(rest.size(), span.end - at));
                KELU_TRY_ASSIGN(const std::size_t taken,
                                plain(rest.substr(0, before_end), at, number));
                rest.remove_prefix(taken);
                line_start = at + taken;
                if (rest.empty()) break;
                if (line_start >= span.end) return LinesRead{number, line_start};
            }
            const std::size_t lf = rest.find('\n');
            if (lf == std::string_view::npos) {
                KELU_TRY(carry(rest));
                break;
            }
            const std::uint64_t next_start = offset + (rest.data() - piece.get()) + lf + 1;
            if (carried.empty()) {
                KELU_TRY(finish_line(rest.substr(0, lf)));
            } else {
                KELU_TRY(carry(rest.substr(0, lf)));
                KELU_TRY(finish_line(carried));
                carried.clear();
            }
            line_start = next_start;
            rest.remove_prefix(lf + 1);
        }
        offset += count;
    }
    if (!carried.empty()) KELU_TRY(finish_line(carried));
    return LinesRead{number, offset};
}

template <class Visit>
Status for_each_line(const std::string& path, std::uint64_t longest_line, Visit visit) {
    KELU_TRY_ASSIGN(const ReadOnlyFile file, ReadOnlyFile::open(path));
    KELU_TRY(for_each_line(file, longest_line, visit));
    return {};
}

// The next ordinal of a postings line at text[pos] (just after a TAB); pos moves
// to the TAB after it or to the end.
inline Result<std::uint32_t> next_ordinal(std::string_view line, std::size_t& pos) {
    const std::size_t begin = pos;
    std::uint64_t value = 0;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9' && pos - begin < 9) {
        value = value * 10 + static_cast<unsigned>(line[pos] - '0');
        ++pos;
    }
    if (pos > begin && (pos == line.size() || line[pos] == '\t'))
        return static_cast<std::uint32_t>(value);
    // Anything but a short plain number takes the full rule.
    const std::size_t tab = line.find('\t', begin);
    pos = tab == std::string_view::npos ? line.size() : tab;
    return ordinal_field(line.substr(begin, pos - begin));
}

// The key id that starts a postings line, as a build writes it: decimal
// digits without a sign or a leading zero, `expected` when that is known (the
// line's key id, its number less one).
inline Result<std::uint64_t> postings_key_id(std::string_view line,
                                             std::optional<std::uint64_t> expected) {
    const std::string_view field = line.substr(0, line.find('\t'));
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    const bool decimal = !field.empty() && is_digit(field[0]) &&
                         (field[0] != '0' || field.size() == 1) && ec == std::errc() &&
                         end == field.data() + field.size();
    if (decimal && (!expected || value == *expected)) return value;
    const std::string shown = shown_field(field);
    if (!expected) return fail("key id " + shown + ", where a build writes a decimal number");
    return fail("key id " + shown + ", where a build writes " + std::to_string(*expected));
}

// The decimal text of the key id that the next postings line must begin
// with, and the TAB after it, kept up as the lines go by: while it has fewer
// than 8 digits, a line's key id is checked with one compare of 8 bytes, and
// the next key id is made by adding one to the last digit's byte of that
// word, text_ following only when a digit carries.
class KeyIdText {
public:
    explicit KeyIdText(std::uint64_t key_id) {
        size_ = static_cast<std::size_t>(std::to_chars(text_, text_ + 20, key_id).ptr - text_);
        resized();
    }

    // Whether the line at p, with room bytes up to the end of the text looked
    // at, begins with it; p then stands at the TAB.
    bool starts(const char*& p, std::ptrdiff_t room) const {
        if (size_ < sizeof word_ && room >= static_cast<std::ptrdiff_t>(sizeof word_)) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if ((word & mask_) != word_) return false;
        } else if (room <= static_cast<std::ptrdiff_t>(size_) ||
                   std::memcmp(p, text_, size_ + 1) != 0) {
            return false;
        }
        p += size_;
        return true;
    }

    // The key id after it.
    void next() {
        const bool in_word = size_ < sizeof word_;
        if (in_word && last_digit_ != '9') {
            word_ += one_;
            ++last_digit_;
            return;
        }
        if (in_word) std::memcpy(text_, &word_, sizeof word_);
        std::size_t i = size_;
        while (i > 0 && text_[i - 1] == '9') text_[--i] = '0';
        if (i == 0) {
            std::memmove(text_ + 1, text_, size_++);
            text_[0] = '1';
        } else {
            ++text_[i - 1];
        }
        resized();
    }

private:
    // The bytes after the TAB stay zero, so the first 8 are the compared word.
    void resized() {
        text_[size_] = '\t';
        last_digit_ = text_[size_ - 1];
        unsigned char bytes[sizeof word_] = {};
        std::memset(bytes, 0xFF, std::min(size_ + 1, sizeof word_));
        std::memcpy(&mask_, bytes, sizeof mask_);
        std::memset(bytes, 0, sizeof bytes);
        if (size_ < sizeof word_) bytes[size_ - 1] = 1;
        std::memcpy(&one_, bytes, sizeof one_);
        std::memcpy(&word_, text_, sizeof word_);
        word_ &= mask_;
    }

    char text_[24] = {};
    std::size_t size_ = 0;
    char last_digit_ = '0';
    std::uint64_t word_ = 0;  // the first 8 bytes of text_, those past the TAB zero
    std::uint64_t mask_ = 0;  // ones over the digits and the TAB
    std::uint64_t one_ = 0;   // one in the last digit's byte
};

// The postings lines at the start of text in their common form, handed to
// the sink: each begins with the key id after the last one's (the first with
// sink.next_key_id(), and none is taken when that gives none), in decimal
// without a leading zero, then holds one or more ordinals of 1 to 9 ASCII
// digits, each after a TAB, and ends with LF alone. For each line
// sink.start_line(offset of the line in text), sink.add(ordinal) for each
// ordinal, then sink.end_line(), which may refuse the line (false), or
// sink.drop_line() for a line of any other form. Such a line, and all after
// it, are left to the full rule. Only lines up to the last LF are looked at,
// so that LF ends every scan of digits without a test for the end.
template <class Sink>
std::size_t scan_plain_postings_lines(std::string_view text, std::uint64_t& number, Sink& sink) {
    const std::size_t last_lf = text.rfind('\n');
    if (last_lf == std::string_view::npos) return 0;
    const std::optional<std::uint64_t> first_key_id = sink.next_key_id();
    if (!first_key_id) return 0;
    KeyIdText key_id(*first_key_id);
    const char* const begin = text.data();
    const char* const end = begin + last_lf + 1;
    const auto digit = [](char c) { return static_cast<unsigned char>(c - '0'); };
    const char* line = begin;
    while (line != end) {
        sink.start_line(static_cast<std::size_t>(line - begin));
        const char* p = line;
        if (!key_id.starts(p, end - line)) {
            sink.drop_line();
            break;
        }
        bool plain = true;
        while (*p == '\t') {
            const char* const digits = ++p;
            std::uint32_t value = 0;
            for (unsigned d = digit(*p); d <= 9; d = digit(*++p)) value = value * 10 + d;
            const auto length = p - digits;
            if (length == 0 || length > 9) {
                plain = false;
                break;
            }
            sink.add(value);
        }
        if (!plain || *p != '\n' || !sink.end_line()) {
            sink.drop_line();
            break;
        }
        key_id.next();
        ++number;
        line = p + 1;
    }
    return static_cast<std::size_t>(line - begin);
}

// The ordinals of a postings line appended to out, without a list per line;
// the key id before them is not looked at. A build lists at least one.
inline Status append_postings_line(std::string_view line, std::vector<std::uint32_t>& out) {
    std::size_t pos = line.find('\t');
    if (pos == std::string_view::npos)
        return fail("no track listed, where a build lists at least one");
    while (pos < line.size()) {
        ++pos;  // past the TAB
        KELU_TRY_ASSIGN(const std::uint32_t ordinal, next_ordinal(line, pos));
        out.push_back(ordinal);
        if (pos == line.size()) break;
    }
    return {};
}

}  // namespace kelu::indexer

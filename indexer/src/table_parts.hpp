// A table's lines read in parts on several threads, with the answers of one
// pass over the whole file. Internal to the index readers.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kelu/indexer/index_readers.hpp"
#include "kelu/platform/worker_pool.hpp"
#include "table_lines.hpp"

namespace kelu::indexer {

// Where the first line that starts at or after `at` (above 0) starts: just
// after the first LF from at - 1 on, or the end of the file when none follows.
template <class Stop>
Result<std::uint64_t> line_start_from(const ReadOnlyFile& file, std::uint64_t at, Stop stop) {
    constexpr std::size_t look_size = std::size_t{1} << 16;
    std::string bytes(look_size, '\0');
    for (std::uint64_t offset = at - 1;;) {
        if (stop())
            return fail("read " + quote_diagnostic(lossy_utf8(file.path())) + ": abandoned");
        KELU_TRY_ASSIGN(const std::size_t count, file.read_at(offset, bytes));
        if (count == 0) return offset;
        const std::size_t lf = std::string_view(bytes.data(), count).find('\n');
        if (lf != std::string_view::npos) return offset + lf + 1;
        offset += count;
    }
}

// One part of a table read in parts: what its lines gave, the lines it took
// and the line after them.
template <class Part>
struct LinePart {
    explicit LinePart(Part made) : part(std::move(made)) {}
    Part part;
    LineSpan span;
    std::uint64_t next_number = 1;
    Status status;
};

template <class Part>
auto visitor(Part& part) {
    return [&part](std::uint64_t number, std::string_view line, std::uint64_t start) {
        return part.visit(number, line, start);
    };
}

template <class Part>
auto plainer(Part& part) {
    return [&part](std::string_view bytes, std::uint64_t at, std::uint64_t& number) {
        return part.plain(bytes, at, number);
    };
}

// The parts read, taken in file order as for_each_line_in_parts says: each
// must start where the one before it ended.
template <class Part, class Make>
Result<std::vector<LinePart<Part>>> in_file_order(const ReadOnlyFile& file,
                                                  const TableReading& reading,
                                                  std::uint64_t longest_line,
                                                  std::vector<LinePart<Part>> parts, Make make) {
    std::uint64_t number = 1;  // the first line of the next part
    for (std::size_t k = 0; k < parts.size(); ++k) {
        LinePart<Part>& at = parts[k];
        const std::span earlier(parts.data(), k);
        const std::uint64_t begin = k == 0 ? 0 : parts[k - 1].span.end;
        if (at.status && at.span.begin == begin && at.part.follows(earlier)) {
            number += at.next_number - at.span.first_number;
            continue;
        }
        LinePart<Part> again{make(earlier)};
        again.span = {begin, LineSpan::file_end, number};
        KELU_TRY_ASSIGN(const LinesRead read,
                        for_each_line(file, longest_line, visitor(again.part), plainer(again.part),
                                      StopWhenSet{reading.abandoned}, again.span));
        again.next_number = read.next_number;
        again.span.end = read.end;
        parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(k), parts.end());
        parts.push_back(std::move(again));
        break;
    }
    return parts;
}

// The number of parts a file of this size is read in.
inline std::size_t table_part_count(std::uint64_t size, const TableReading& reading) {
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(size / std::max<std::uint64_t>(reading.least_part_bytes, 1), 1,
                                  std::max<std::size_t>(reading.parts, 1)));
}

// Reads every line of the file as one for_each_line pass does, in up to
// reading.parts spans of about equal size (none under least_part_bytes) on
// threads of their own. Each span's lines go to a Part of its own, made by
// make(the parts before it, or none while those are not read yet), through its
// visit(number, line, start) and plain(bytes, at, number), as for_each_line
// calls them, none longer than longest_line.
//
// Until the parts before it are read, a part's lines are numbered from 2 on (1
// only for the file's first line), so the parts are then taken in file order:
// a part that failed, or that part.follows(the parts before it) refuses, is
// read again from where it starts to the end of the file, as one pass would
// read it, with its true line numbers and made after the parts before it; its
// first failure is the answer, else that pass ends the table. So the first
// failure in file order is the one reported, with its line number, and the
// parts after it are never looked at.
template <class Part, class Make>
Result<std::vector<LinePart<Part>>> for_each_line_in_parts(const ReadOnlyFile& file,
                                                           const TableReading& reading,
                                                           std::uint64_t longest_line, Make make) {
    const std::uint64_t size = file.size();
    const std::size_t count = table_part_count(size, reading);
    std::vector<LinePart<Part>> parts;
    for (std::size_t k = 0; k < count; ++k) parts.emplace_back(make(std::span<LinePart<Part>>()));
    std::atomic<std::size_t> first_failed = count;
    const auto read_part = [&](std::size_t k) {
        const StopWhenSet abandoned{reading.abandoned};
        const auto stop = [&] {
            return abandoned() || first_failed.load(std::memory_order_relaxed) < k;
        };
        LinePart<Part>& at = parts[k];
        at.status = [&]() -> Status {
            if (k > 0) {
                KELU_TRY_ASSIGN(at.span.begin, line_start_from(file, size / count * k, stop));
            }
            at.span.end = k + 1 == count ? LineSpan::file_end : size / count * (k + 1);
            at.span.first_number = k == 0 ? 1 : 2;
            KELU_TRY_ASSIGN(const LinesRead read,
                            for_each_line(file, longest_line, visitor(at.part), plainer(at.part),
                                          stop, at.span));
            at.next_number = read.next_number;
            at.span.end = read.end;
            return {};
        }();
        if (at.status) return;
        for (std::size_t was = first_failed.load(); k < was;)
            if (first_failed.compare_exchange_weak(was, k)) break;
    };
    {
        WorkerPool pool(count - 1, count - 1);
        for (std::size_t k = 1; k < count; ++k) pool.submit([&read_part, k] { read_part(k); });
        try {
            read_part(0);
        } catch (...) {
            first_failed = 0;  // the others stop at their next piece
            throw;
        }
        pool.wait();
    }
    return in_file_order(file, reading, longest_line, std::move(parts), make);
}

}  // namespace kelu::indexer

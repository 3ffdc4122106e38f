#include <algorithm>

#include "kelu/indexer/index_readers.hpp"
#include "table_lines.hpp"

namespace kelu::indexer {
namespace {

constexpr std::size_t lookup_piece_size = 1 << 14;
constexpr std::string_view ordinal_limit_message = "postings hold more than 4294967295 ordinals";

}  // namespace

Result<PostingsFile> load_postings_file(const std::string& path,
                                        const std::atomic<bool>* abandoned) {
    KELU_TRY_ASSIGN(ReadOnlyFile file, ReadOnlyFile::open(path));
    PostingsFile postings;
    std::uint64_t ordinals = 0;  // of every list, limited as load_postings limits them
    const auto end_list = [&](std::uint64_t start, std::uint64_t count, std::uint32_t most) {
        if (postings.lists_ % PostingsFile::lines_per_mark == 0) postings.marks_.push_back(start);
        ordinals += count;
        postings.most_ = std::max(postings.most_, most);
        ++postings.lists_;
    };
    std::vector<std::uint32_t> line_ordinals;
    const auto add_list = [&](std::uint64_t, std::string_view line, std::uint64_t start) -> Status {
        line_ordinals.clear();
        KELU_TRY(append_postings_line(line, line_ordinals));
        if (ordinals + line_ordinals.size() > UINT32_MAX)
            return fail(std::string(ordinal_limit_message));
        const auto most = std::max_element(line_ordinals.begin(), line_ordinals.end());
        end_list(start, line_ordinals.size(), most == line_ordinals.end() ? 0 : *most);
        return {};
    };
    // A list that would pass the limit is left to the full rule, which refuses it.
    struct Lists {
        const decltype(end_list)& end;
        const std::uint64_t& ordinals;
        std::uint64_t at = 0;  // of the bytes scanned, in the file
        std::uint64_t start = 0;
        std::uint64_t count = 0;
        std::uint32_t most = 0;
        void start_line(std::size_t offset) {
            start = at + offset;
            count = 0;
            most = 0;
        }
        void add(std::uint32_t ordinal) {
            ++count;
            most = std::max(most, ordinal);
        }
        bool end_line() {
            if (ordinals + count > UINT32_MAX) return false;
            end(start, count, most);
            return true;
        }
        void drop_line() {}
    };
    Lists lists{end_list, ordinals};
    const auto add_plain_lists = [&](std::string_view text, std::uint64_t at,
                                     std::uint64_t& number) -> Result<std::size_t> {
        lists.at = at;
        return scan_plain_postings_lines(text, number, lists);
    };
    KELU_TRY(for_each_line(file, add_list, add_plain_lists, abandoned));
    postings.file_ = std::make_shared<const ReadOnlyFile>(std::move(file));
    return postings;
}

// Reads from the mark before the line on, piece by piece, until the line is
// whole, and parses it by the full rule; a file that no longer holds what was
// checked is a read error.
Status PostingsFile::append_list(std::size_t key_id, std::vector<std::uint32_t>& out) const {
    const std::uint64_t offset = marks_[key_id / lines_per_mark];
    std::size_t skip = key_id % lines_per_mark;
    std::string text;
    std::size_t line = 0;  // where the line looked at starts in text
    bool ended = false;    // the file ends after text
    for (;;) {
        std::size_t lf = text.find('\n', line);
        if (lf == std::string::npos && !ended) {
            const std::size_t had = text.size();
            text.resize(had + lookup_piece_size);
            KELU_TRY_ASSIGN(const std::size_t count,
                            file_->read_at(offset + had, std::span(text).subspan(had)));
            text.resize(had + count);
            ended = count == 0;
            continue;
        }
        if (lf == std::string::npos) {
            if (line == text.size())
                return std::unexpected(system_error("read", file_->path(), EIO));
            lf = text.size();
        }
        if (skip == 0) {
            std::string_view found = std::string_view(text).substr(line, lf - line);
            if (found.ends_with('\r')) found.remove_suffix(1);
            if (!append_postings_line(found, out))
                return std::unexpected(system_error("read", file_->path(), EIO));
            return {};
        }
        --skip;
        line = lf + 1;
    }
}

}  // namespace kelu::indexer

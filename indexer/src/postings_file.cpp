#include <algorithm>
#include <optional>

#include "kelu/indexer/index_readers.hpp"
#include "table_parts.hpp"

namespace kelu::indexer {
namespace {

constexpr std::size_t lookup_piece_size = 1 << 14;
constexpr std::string_view ordinal_limit_message = "postings hold more than 4294967295 ordinals";

// The lists of one stretch of postings.tsv: how many, their ordinals, the
// largest, and where every 64th starts. The ordinals of all lists are limited
// as load_postings limits them, so those of the stretches before this one
// count too; they are known once those are read. So is the key id of the
// stretch's first line (the number of lists before it): until then the
// stretch's lines are held to follow the key id of its first, and the
// stretch to start with the key id after the last of the one before.
struct ListsPart {
    std::uint64_t ordinals_before = 0;
    std::optional<std::uint64_t> lists_before;
    std::uint64_t first_key_id = 0;
    std::uint64_t ordinals = 0;
    std::uint64_t lists = 0;
    std::uint32_t most = 0;
    std::vector<std::uint64_t> marks;
    std::vector<std::uint32_t> line_ordinals;  // of a line taken by the full rule

    // The key id the next line must have, when it is known: the file's first
    // line is key id 0 whatever its stretch knows.
    std::optional<std::uint64_t> next_key_id(std::uint64_t number) const {
        if (lists != 0) return first_key_id + lists;
        if (number == 1) return 0;
        return lists_before;
    }

    void end_list(std::uint64_t start, std::uint64_t count, std::uint32_t largest) {
        if (lists % PostingsFile::lines_per_mark == 0) marks.push_back(start);
        ordinals += count;
        most = std::max(most, largest);
        ++lists;
    }

    bool within_limit(std::uint64_t count) const {
        return ordinals_before + ordinals + count <= UINT32_MAX;
    }

    Status visit(std::uint64_t number, std::string_view line, std::uint64_t start) {
        KELU_TRY_ASSIGN(const std::uint64_t key_id, postings_key_id(line, next_key_id(number)));
        if (lists == 0) first_key_id = key_id;
        line_ordinals.clear();
        KELU_TRY(append_postings_line(line, line_ordinals));
        if (!within_limit(line_ordinals.size())) return fail(std::string(ordinal_limit_message));
        const auto largest = std::max_element(line_ordinals.begin(), line_ordinals.end());
        end_list(start, line_ordinals.size(), largest == line_ordinals.end() ? 0 : *largest);
        return {};
    }

    // A list that would pass the limit is left to the full rule, which refuses it.
    Result<std::size_t> plain(std::string_view text, std::uint64_t at, std::uint64_t& number) {
        struct Lists {
            ListsPart& part;
            std::uint64_t at;  // of the bytes scanned, in the file
            std::uint64_t start = 0;
            std::uint64_t count = 0;
            std::uint32_t largest = 0;
            void start_line(std::size_t offset) {
                start = at + offset;
                count = 0;
                largest = 0;
            }
            // The stretch's first line takes the full rule, which sets its key id.
            std::optional<std::uint64_t> next_key_id() const {
                if (part.lists == 0) return std::nullopt;
                return part.first_key_id + part.lists;
            }
            void add(std::uint32_t ordinal) {
                ++count;
                largest = std::max(largest, ordinal);
            }
            bool end_line() {
                if (!part.within_limit(count)) return false;
                part.end_list(start, count, largest);
                return true;
            }
            void drop_line() {}
        };
        Lists lists{*this, at};
        return scan_plain_postings_lines(text, number, lists);
    }

    template <class Earlier>
    bool follows(const Earlier& earlier) const {
        std::uint64_t before = 0;
        std::uint64_t lists_earlier = 0;
        for (const auto& part : earlier) {
            before += part.part.ordinals;
            lists_earlier += part.part.lists;
        }
        return before + ordinals <= UINT32_MAX && (lists == 0 || first_key_id == lists_earlier);
    }
};

}  // namespace

Result<PostingsFile> load_postings_file(const std::string& path, std::uint64_t longest_line,
                                        const TableReading& reading) {
    KELU_TRY_ASSIGN(ReadOnlyFile file, ReadOnlyFile::open(path));
    KELU_TRY_ASSIGN(auto parts, for_each_line_in_parts<ListsPart>(
                                    file, reading, longest_line, [](const auto& earlier) {
                                        ListsPart part;
                                        // Made after the parts before it: its
                                        // first key id is known.
                                        if (!earlier.empty()) part.lists_before = 0;
                                        for (const auto& before : earlier) {
                                            part.ordinals_before += before.part.ordinals;
                                            *part.lists_before += before.part.lists;
                                        }
                                        return part;
                                    }));
    PostingsFile postings;
    postings.longest_line_ = longest_line;
    for (auto& part : parts) {
        if (part.part.lists == 0) continue;
        postings.stretches_.push_back(
            {postings.lists_, std::move(part.part.marks), part.part.most});
        postings.lists_ += part.part.lists;
        postings.most_ = std::max(postings.most_, part.part.most);
    }
    postings.file_ = std::make_shared<const ReadOnlyFile>(std::move(file));
    return postings;
}

// Reads from the mark before the line on, piece by piece, until the line is
// whole, and parses it by the full rule; a file that no longer holds what was
// checked is a read error.
Status PostingsFile::append_list(std::size_t key_id, std::vector<std::uint32_t>& out) const {
    const auto after = std::upper_bound(
        stretches_.begin(), stretches_.end(), key_id,
        [](std::size_t id, const Stretch& stretch) { return id < stretch.first_list; });
    const std::size_t in_stretch = key_id - std::prev(after)->first_list;
    const std::uint64_t offset = std::prev(after)->marks[in_stretch / lines_per_mark];
    std::size_t skip = in_stretch % lines_per_mark;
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

Status PostingsFile::check_tracks_named(std::size_t tracks) const {
    if (lists_ == 0 || most_ < tracks) return {};
    // The first stretch that names one holds the first line that does.
    const auto stretch = std::find_if(stretches_.begin(), stretches_.end(),
                                      [&](const Stretch& at) { return at.most >= tracks; });
    std::vector<std::uint32_t> ordinals;
    const auto check_line = [&](std::uint64_t, std::string_view line, std::uint64_t) -> Status {
        ordinals.clear();
        KELU_TRY(append_postings_line(line, ordinals));
        for (const std::uint32_t ordinal : ordinals) {
            if (ordinal >= tracks)
                return fail("names track " + std::to_string(ordinal) + ", where tracks.tsv holds " +
                            std::to_string(tracks) + " tracks");
        }
        return {};
    };
    KELU_TRY(for_each_line(
        *file_, longest_line_, check_line, NoPlainLines{}, NeverStop{},
        LineSpan{stretch->marks.front(), LineSpan::file_end, stretch->first_list + 1}));
    // The lines checked named none: the file is not the one read.
    return std::unexpected(system_error("read", file_->path(), EIO));
}

}  // namespace kelu::indexer

#include "kelu/indexer/keys.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

#include "kelu/providers.hpp"

namespace kelu::indexer {
namespace {

bool is_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Appends the normalised text to out. Working byte by byte is exact: every byte
// of a character outside ASCII is a separator, and a run of separators makes one space.
void append_normalized(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    bool previous_was_separator = true;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (is_key_char(c)) {
            out.push_back(c);
            previous_was_separator = false;
        } else {
            if (!previous_was_separator) out.push_back(' ');
            previous_was_separator = true;
        }
    }
    if (out.size() > start && out.back() == ' ') out.pop_back();
}

// The distinct words of a normalised text in ascending byte order.
void distinct_sorted_words(std::string_view normalized, std::vector<std::string_view>& words) {
    words.clear();
    while (!normalized.empty()) {
        const std::size_t space = normalized.find(' ');
        words.push_back(normalized.substr(0, space));
        if (space == std::string_view::npos) break;
        normalized.remove_prefix(space + 1);
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
}

void join_words(const std::vector<std::string_view>& words, std::string& out) {
    out.clear();
    for (const std::string_view w : words) {
        if (!out.empty()) out += ' ';
        out += w;
    }
}

// Calls visit with each word pair key, in order, reusing one buffer.
template <class Visit>
void for_each_word_pair(const std::vector<std::string_view>& words, std::string& buffer,
                        Visit&& visit) {
    if (words.size() < 2 || words.size() > 8) return;
    for (std::size_t i = 0; i < words.size(); ++i) {
        for (std::size_t j = i + 1; j < words.size(); ++j) {
            buffer.assign(words[i]);
            buffer += ' ';
            buffer += words[j];
            visit(std::string_view(buffer));
        }
    }
}

// Reused buffers of one derivation, so a track costs no allocations once warm.
struct Scratch {
    std::string text;
    std::string normalized;
    std::string reversed;
    std::string joined;
    std::string pair;
    std::vector<std::string_view> words;
};

// The sorted words key and the word pairs of a normalised text.
void visit_sorted_words_and_pairs(std::string_view normalized, Scratch& s,
                                  const std::function<void(std::string_view)>& visit) {
    distinct_sorted_words(normalized, s.words);
    join_words(s.words, s.joined);
    visit(s.joined);
    for_each_word_pair(s.words, s.pair, visit);
}

// The normalised text of raw into out.
std::string_view normalize_into(std::string& out, std::string_view raw) {
    out.clear();
    append_normalized(out, raw);
    return out;
}

// Each catalog code with the normalised "name" of its entry (empty when the
// name is not text), in catalog order.
const std::vector<std::pair<std::string, std::string>>& catalog_name_keys() {
    static const auto table = [] {
        std::vector<std::pair<std::string, std::string>> rows;
        for (const auto& entry : provider_catalog()["providers"]) {
            const auto code = entry.find("code");
            if (code == entry.end() || !code->is_string()) continue;
            const auto name = entry.find("name");
            const bool has_name = name != entry.end() && name->is_string();
            rows.emplace_back(
                code->get<std::string>(),
                has_name ? normalize_key_text(name->get_ref<const std::string&>()) : std::string());
        }
        return rows;
    }();
    return table;
}

constexpr std::size_t first_block_size = 1 << 16;
constexpr std::size_t largest_block_size = 1 << 24;

}  // namespace

std::string normalize_key_text(std::string_view text) {
    std::string out;
    append_normalized(out, text);
    return out;
}

std::string sorted_words_key(std::string_view text) {
    const std::string normalized = normalize_key_text(text);
    std::vector<std::string_view> words;
    distinct_sorted_words(normalized, words);
    std::string out;
    join_words(words, out);
    return out;
}

std::vector<std::string> word_pair_keys(std::string_view text) {
    const std::string normalized = normalize_key_text(text);
    std::vector<std::string_view> words;
    distinct_sorted_words(normalized, words);
    std::vector<std::string> pairs;
    std::string buffer;
    for_each_word_pair(words, buffer, [&](std::string_view pair) { pairs.emplace_back(pair); });
    return pairs;
}

const char* KeyMap::store_text(std::string_view key) {
    if (blocks_.empty() || block_size_ - block_used_ < key.size()) {
        block_size_ = std::max(
            std::min(std::max(block_size_ * 2, first_block_size), largest_block_size), key.size());
        blocks_.push_back(std::make_unique<char[]>(block_size_));
        block_used_ = 0;
    }
    char* data = blocks_.back().get() + block_used_;
    std::memcpy(data, key.data(), key.size());
    block_used_ += key.size();
    return data;
}

void KeyMap::grow_table() {
    std::vector<std::uint32_t> table(table_.empty() ? 1024 : table_.size() * 2, 0);
    const std::size_t mask = table.size() - 1;
    for (std::uint32_t slot = 0; slot < slots_.size(); ++slot) {
        std::size_t cell = slots_[slot].hash & mask;
        while (table[cell] != 0) cell = (cell + 1) & mask;
        table[cell] = slot + 1;
    }
    table_ = std::move(table);
}

void KeyMap::add(std::string_view key, std::uint32_t ordinal) {
    if (key.size() < 2) return;
    if ((slots_.size() + 1) * 10 > table_.size() * 7) grow_table();
    const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
    const std::size_t mask = table_.size() - 1;
    std::size_t cell = hash & mask;
    while (table_[cell] != 0) {
        Slot& slot = slots_[table_[cell] - 1];
        if (slot.hash == hash && std::string_view(slot.data, slot.length) == key) {
            if (postings_[slot.tail].ordinal != ordinal) {
                postings_[slot.tail].next = static_cast<std::uint32_t>(postings_.size());
                slot.tail = static_cast<std::uint32_t>(postings_.size());
                postings_.push_back({ordinal, none});
            }
            return;
        }
        cell = (cell + 1) & mask;
    }
    const auto posting = static_cast<std::uint32_t>(postings_.size());
    postings_.push_back({ordinal, none});
    table_[cell] = static_cast<std::uint32_t>(slots_.size()) + 1;
    slots_.push_back(
        {store_text(key), static_cast<std::uint32_t>(key.size()), hash, posting, posting});
}

std::vector<std::uint32_t> KeyMap::key_order() const {
    std::vector<std::uint32_t> order(slots_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
    return order;
}

std::vector<std::pair<std::string, std::vector<std::uint32_t>>> KeyMap::entries() const {
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> out;
    for (const std::uint32_t slot : key_order()) {
        auto& [text, ordinals] =
            out.emplace_back(std::string(key(slot)), std::vector<std::uint32_t>{});
        for_each_ordinal(slot, [&](std::uint32_t ordinal) { ordinals.push_back(ordinal); });
    }
    return out;
}

void add_key(KeyMap& map, std::string_view key, std::uint32_t ordinal) {
    map.add(key, ordinal);
}

void for_each_track_key(const Track& track, const std::function<void(std::string_view)>& visit) {
    thread_local Scratch s;

    visit(normalize_into(s.normalized, track.title));

    if (!track.provider.empty()) {
        visit(normalize_into(s.normalized, track.provider));
        for (const auto& [code, name_key] : catalog_name_keys()) {
            if (code == track.provider) visit(name_key);
        }
    }

    if (!track.artist.empty()) {
        s.text.assign(track.title).append(" ").append(track.artist);
        normalize_into(s.reversed, s.text);
        s.text.assign(track.artist).append(" ").append(track.title);
        normalize_into(s.normalized, s.text);
        visit(s.normalized);
        visit(s.reversed);
        visit_sorted_words_and_pairs(s.normalized, s, visit);
    }

    const std::string_view stem = file_stem(last_component(track.media_rel));
    visit(normalize_into(s.normalized, stem));
    visit_sorted_words_and_pairs(s.normalized, s, visit);
}

void add_track_keys(KeyMap& map, const Track& track) {
    for_each_track_key(track, [&](std::string_view key) { add_key(map, key, track.ordinal); });
}

KeyMap derive_keys(const std::vector<Track>& tracks) {
    KeyMap map;
    for (const Track& track : tracks) add_track_keys(map, track);
    return map;
}

}  // namespace kelu::indexer

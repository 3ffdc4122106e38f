/*
 * Decides whether two JSON values are equal, either both already built or one still as text, and
 * reads non-negative integers out of a value. Both comparisons pair object members by key whatever
 * their order, keep the kinds of number apart, and hold nesting in a vector rather than on the
 * call stack. For text, json_text_equal hands TextComparer to the parser: value events ask
 * expected() for the value standing at that place, and a mismatch returns false, which ends the
 * parse. finished() then confirms that the root was met and closed.
 */
#include "kelu/json_compare.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "json_member_index.hpp"

namespace kelu {

using json_detail::ArrayElements;
using json_detail::member_key_at;
using json_detail::MemberIndex;
using json_detail::ObjectMembers;

bool json_equal(const JsonValue& a, const JsonValue& b) {
    // Pairs still to compare; iterative, like the writer.
    std::vector<std::pair<const JsonValue*, const JsonValue*>> pending{{&a, &b}};
    while (!pending.empty()) {
        // The pair is copied out, since a reference into the vector would dangle after pop_back.
        const auto [x, y] = pending.back();
        pending.pop_back();
        // The kind counts as well as the number: an unsigned 5 and a signed 5 differ, as do 1 and
        // 1.0.
        if (x->type() != y->type()) return false;
        switch (x->type()) {
            case JsonValue::value_t::null:
                break;
            case JsonValue::value_t::boolean:
                if (x->get<bool>() != y->get<bool>()) return false;
                break;
            case JsonValue::value_t::number_unsigned:
                if (x->get<std::uint64_t>() != y->get<std::uint64_t>()) return false;
                break;
            case JsonValue::value_t::number_integer:
                if (x->get<std::int64_t>() != y->get<std::int64_t>()) return false;
                break;
            case JsonValue::value_t::number_float:
                // NaN equals nothing, so a value holding one is unequal even to itself, while 0.0
                // and -0.0 are equal.
                if (x->get<double>() != y->get<double>()) return false;
                break;
            case JsonValue::value_t::string:
                if (x->get_ref<const std::string&>() != y->get_ref<const std::string&>())
                    return false;
                break;
            case JsonValue::value_t::array: {
                const auto& xs = x->get_ref<const ArrayElements&>();
                const auto& ys = y->get_ref<const ArrayElements&>();
                if (xs.size() != ys.size()) return false;
                for (std::size_t i = 0; i < xs.size(); ++i) pending.emplace_back(&xs[i], &ys[i]);
                break;
            }
            case JsonValue::value_t::object: {
                const auto& xs = x->get_ref<const ObjectMembers&>();
                const auto& ys = y->get_ref<const ObjectMembers&>();
                // With equal counts and no key repeated within an object, finding every key of xs
                // in ys also proves that ys has no extra member.
                if (xs.size() != ys.size()) return false;
                const auto key_at = member_key_at(ys);
                MemberIndex index;
                index.cover(ys.size(), key_at);
                for (const auto& [name, value] : xs) {
                    const std::optional<std::size_t> found = index.find(name, ys.size(), key_at);
                    if (!found) return false;
                    pending.emplace_back(
                        &value, &(ys.begin() + static_cast<std::ptrdiff_t>(*found))->second);
                }
                break;
            }
            case JsonValue::value_t::binary:
                if (*x != *y) return false;
                break;
            case JsonValue::value_t::discarded:
                // A discarded value equals nothing, itself included.
                return false;
        }
    }
    return true;
}

std::optional<std::uint64_t> json_non_negative_integer(const JsonValue& value) {
    // The unsigned kind goes first because is_number_integer() holds for it too, and a number
    // above 2^63 - 1 read as std::int64_t would look negative. Floats give nullopt, even 3.0.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    return std::nullopt;
}

namespace {

// Walks a value beside the parser's events for a JSON text and stops at the
// first event that does not match it. Nothing of the text is built.
class TextComparer {
public:
    explicit TextComparer(const JsonValue& root) : root_(root) {}

    bool null() {
        return take([](const JsonValue& v) { return v.is_null(); });
    }
    bool boolean(bool b) {
        return take([b](const JsonValue& v) { return v.is_boolean() && v.get<bool>() == b; });
    }
    // Integers written with a minus sign; "-0" is the integer zero, which
    // read_json gives the unsigned kind.
    bool number_integer(std::int64_t i) {
        if (i >= 0) return number_unsigned(static_cast<std::uint64_t>(i));
        return take([i](const JsonValue& v) {
            // The unsigned kind has to be ruled out: 2^64 - 1 read as std::int64_t is -1 and would
            // match the text "-1".
            return v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() == i;
        });
    }
    bool number_unsigned(std::uint64_t u) {
        return take([u](const JsonValue& v) {
            return v.is_number_unsigned() && v.get<std::uint64_t>() == u;
        });
    }
    bool number_float(double d, const std::string& /*lexeme*/) {
        return take(
            [d](const JsonValue& v) { return v.is_number_float() && v.get<double>() == d; });
    }
    bool string(std::string& text) {
        return take([&text](const JsonValue& v) {
            return v.is_string() && v.get_ref<const std::string&>() == text;
        });
    }
    bool binary(JsonValue::binary_t& /*value*/) { return false; }

    bool start_object(std::size_t /*size*/) { return open(true); }
    bool start_array(std::size_t /*size*/) { return open(false); }

    // Selects the member that the next value event is checked against. A text that repeats a key
    // is unequal to any value, although read_json accepts such a text.
    bool key(std::string& name) {
        Open& top = open_.back();
        const auto& members = top.node->get_ref<const ObjectMembers&>();
        const std::optional<std::size_t> found =
            top.index.find(name, members.size(), member_key_at(members));
        // A key met twice would leave its first value unchecked.
        if (!found || top.seen[*found]) return false;
        top.seen[*found] = true;
        ++top.next;
        // One pointer is enough for all depths, because the member's value event takes it before
        // another key can arrive.
        pending_ = &(members.begin() + static_cast<std::ptrdiff_t>(*found))->second;
        return true;
    }

    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // Malformed text thus counts as unequal instead of raising an error.
    bool parse_error(std::size_t, const std::string&, const JsonValue::exception&) { return false; }

    bool finished() const { return root_taken_ && open_.empty(); }

private:
    struct Open {
        const JsonValue* node = nullptr;
        std::size_t next = 0;  // elements or members matched so far
        MemberIndex index;
        std::vector<bool> seen;
    };

    // The value the next event stands for, if the text has one there.
    const JsonValue* expected() {
        // Outside any container only the root can be due, and only once.
        if (open_.empty()) {
            if (root_taken_) return nullptr;
            root_taken_ = true;
            return &root_;
        }
        Open& top = open_.back();
        if (top.node->is_object()) return std::exchange(pending_, nullptr);
        const auto& elements = top.node->get_ref<const ArrayElements&>();
        // A text array longer than the stored one runs out here: against [1,2], a third element
        // gets nullptr and fails.
        return top.next < elements.size() ? &elements[top.next++] : nullptr;
    }

    template <class Test>
    bool take(const Test& test) {
        const JsonValue* v = expected();
        return v != nullptr && test(*v);
    }

    bool open(bool is_object) {
        const JsonValue* v = expected();
        // v points into the compared value, not into open_, so it stays good when emplace_back
        // below moves the open entries.
        if (v == nullptr || (is_object ? !v->is_object() : !v->is_array())) return false;
        Open& top = open_.emplace_back();
        top.node = v;
        if (is_object) {
            const auto& members = v->get_ref<const ObjectMembers&>();
            top.seen.assign(members.size(), false);
            top.index.cover(members.size(), member_key_at(members));
        }
        return true;
    }

    bool close() {
        // Catches a text that ends too early: against [1,2,3], the text [1,2] leaves next at 2 and
        // size at 3. For objects, next counts distinct keys, so equality means every member was
        // met.
        const bool whole = open_.back().next == open_.back().node->size();
        open_.pop_back();
        return whole;
    }

    const JsonValue& root_;
    bool root_taken_ = false;
    const JsonValue* pending_ = nullptr;
    std::vector<Open> open_;
};

}  // namespace

bool json_text_equal(std::string_view text, const JsonValue& value) {
    // The parser would skip a byte order mark, and stop at a NUL byte as at
    // the end of the text; JSON text holds neither.
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) return false;
    TextComparer comparer(value);
    try {
        return JsonValue::sax_parse(text.begin(), text.end(), &comparer) && comparer.finished();
    } catch (const JsonValue::exception&) {
        return false;
    }
}

}  // namespace kelu

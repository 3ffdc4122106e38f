// The QXT writer's documents and objects: object bodies, lists, and the form
// each array and object takes in its context. Tables and keyed maps are
// written in table_writer.cpp.
#include "writer.hpp"

#include <charconv>
#include <utility>
#include <vector>

#include "scalar.hpp"

namespace kelu::qxt::detail {
namespace {

// Starts the line of a list item: depth 1 and index 3 give "  @3 ". The closing space lets "=",
// "[" or "{}" follow directly.
std::string item_prefix(std::size_t depth, std::size_t index) {
    std::string prefix(2 * depth, ' ');
    prefix += '@';
    prefix += std::to_string(index);
    prefix += ' ';
    return prefix;
}

}  // namespace

void Writer::count(std::size_t n) {
    // A 64-bit count has at most 20 digits, so the buffer cannot run out and the result's error
    // code needs no check.
    char buf[24];
    const auto result = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, result.ptr);
}

void Writer::scalar(const JsonValue& value, std::optional<char> delimiter) {
    // The first error is kept and later ones are dropped. Writing goes on after it, so callers
    // need no check at each value.
    if (auto ok = append_scalar(out, value, delimiter); !ok && !error)
        error = std::move(ok.error());
}

bool is_scalar(const JsonValue& value) {
    return !value.is_structured();
}

// True for an empty array as well, which is why write_array deals with emptiness before it asks.
bool all_scalars(const JsonValue& array) {
    for (const auto& element : array) {
        if (!is_scalar(element)) return false;
    }
    return true;
}

void write_array(Writer& w, const JsonValue& array, const ArrayForm& form) {
    // The forms are tried from the most compact to the most general, and the order matters: an
    // empty array would pass the scalar test and come out as "[0]: " in place of a bare "[0]".
    if (array.empty()) {
        w.out += form.prefix;
        w.out += "[0]";
        w.line_end();
        return;
    }
    if (all_scalars(array)) {
        w.out += form.inline_prefix;
        w.out += '[';
        w.count(array.size());
        w.out += "]: ";
        bool first = true;
        for (const auto& element : array) {
            if (!first) w.out += ',';
            first = false;
            w.scalar(element, ',');
        }
        w.line_end();
        return;
    }
    // Objects that share out into columns become a table. Arrays within arrays, mixed elements and
    // objects without a usable field name fall through to the numbered list.
    if (auto columns = infer_table_columns(array)) {
        std::vector<TableRow> rows;
        rows.reserve(array.size());
        for (const auto& element : array) rows.push_back({&element, nullptr});
        write_table(w, form.prefix, rows, *columns, form.depth, false, form.constants_allowed);
        return;
    }
    write_list(w, form.prefix, array, form.depth);
}

void write_object(Writer& w, const JsonValue& object, const ObjectForm& form) {
    // The keyed map has a header of its own, so plain_line is written only when that form is
    // refused.
    if (auto plan = detect_keyed_map(object)) {
        write_keyed_map(w, form.prefix, *plan, form.keyed_depth);
        return;
    }
    if (form.plain_line) {
        w.out += *form.plain_line;
        w.line_end();
    }
    write_object_body(w, object, form.body_depth);
}

// Writes scalars as "key=value" and gives arrays and objects a section headed "## key". An object
// without members writes nothing.
void write_object_body(Writer& w, const JsonValue& object, std::size_t depth) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        const JsonValue& value = it.value();
        if (is_scalar(value)) {
            w.indent(depth);
            append_key(w.out, it.key());
            w.out += '=';
            w.scalar(value);
            w.line_end();
            continue;
        }
        const std::string key = format_key(it.key());
        std::string indent(2 * depth, ' ');
        std::string prefix = indent + "## " + key + " ";
        if (value.is_array()) {
            // Rows and items stay at the depth of their header, while a plain object's members go
            // one level deeper. A scalar list has no "## ": at depth 0 it reads "a[2]: 1,2".
            write_array(w, value, {std::move(prefix), indent + key, depth, true});
        } else {
            std::string line = indent + "## " + key;
            write_object(w, value, {std::move(prefix), std::move(line), depth, depth + 1});
        }
    }
}

void write_list(Writer& w, std::string_view prefix, const JsonValue& elements, std::size_t depth) {
    w.out += prefix;
    w.out += '[';
    w.count(elements.size());
    w.out += ']';
    w.line_end();
    std::size_t index = 0;
    for (const auto& element : elements) {
        // The index counts every element, whatever its form, so the numbers run from 0 without
        // gaps.
        std::string item = item_prefix(depth, index++);
        if (is_scalar(element)) {
            w.out += item;
            w.out += '=';
            w.scalar(element);
            w.line_end();
        } else if (element.is_array()) {
            write_array(w, element, {item, item, depth + 1, false});
        } else {
            // The plain line must be copied from item before item is moved into the form's prefix.
            std::string line = item + "{}";
            write_object(w, element, {std::move(item), std::move(line), depth + 1, depth + 1});
        }
    }
}

}  // namespace kelu::qxt::detail

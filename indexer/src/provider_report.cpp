/*
 * Reads a report's JSON text in one forward pass and builds a small value from the few members it
 * keeps, skipping the rest. read_provider_members starts the scanner, and the other functions each
 * read one level of the nesting, from the report's object down to a single text. They share that
 * one scanner, so each has to consume exactly one value, kept or skipped, before it returns;
 * otherwise its caller would go on from the wrong position.
 */
#include "provider_report.hpp"

#include <string>

#include "kelu/json_scan.hpp"

namespace kelu::indexer {
namespace {

using Kind = JsonScanner::Kind;

// A string as it stands, or null for any other value, which is skipped.
JsonValue text_or_null(JsonScanner& scanner) {
    if (scanner.peek() != Kind::String) {
        scanner.skip_value();
        return nullptr;
    }
    std::string text;
    scanner.read_string(text);
    return text;
}

// The first element of an array, and a null for every other.
JsonValue first_of_values(JsonScanner& scanner) {
    if (scanner.peek() != Kind::Array) {
        scanner.skip_value();
        return nullptr;
    }
    JsonValue values = JsonValue::array();
    scanner.enter_array();
    while (scanner.next_element()) {
        if (values.empty()) {
            values.push_back(text_or_null(scanner));
        } else {
            scanner.skip_value();
            // Added only at the second element, so the result never grows past two: ["SC", "SF",
            // "KV"] gives ["SC", null]. That still tells one element from several.
            if (values.size() == 1) values.push_back(nullptr);
        }
    }
    return values;
}

JsonValue custom_item(JsonScanner& scanner) {
    if (scanner.peek() != Kind::Object) {
        scanner.skip_value();
        return nullptr;
    }
    // A member missing from the text stays missing here, so {} gives an empty object and not one
    // filled with nulls.
    JsonValue item = JsonValue::object();
    scanner.enter_object();
    std::string name;
    while (scanner.next_member(name)) {
        if (name == "key") {
            item["key"] = text_or_null(scanner);
        } else if (name == "values") {
            item["values"] = first_of_values(scanner);
        } else {
            scanner.skip_value();
        }
    }
    return item;
}

JsonValue custom_items(JsonScanner& scanner) {
    if (scanner.peek() != Kind::Array) {
        scanner.skip_value();
        return nullptr;
    }
    JsonValue items = JsonValue::array();
    scanner.enter_array();
    while (scanner.next_element()) items.push_back(custom_item(scanner));
    return items;
}

JsonValue report_members(JsonScanner& scanner) {
    if (scanner.peek() != Kind::Object) {
        scanner.skip_value();
        return nullptr;
    }
    JsonValue report = JsonValue::object();
    scanner.enter_object();
    std::string name;
    while (scanner.next_member(name)) {
        if (name == "ok") {
            report["ok"] = scanner.read_true() ? JsonValue(true) : JsonValue(nullptr);
        } else if (name == "customNameStyle") {
            report["customNameStyle"] = text_or_null(scanner);
        } else if (name == "custom") {
            report["custom"] = custom_items(scanner);
        } else {
            scanner.skip_value();
        }
    }
    return report;
}

}  // namespace

std::optional<JsonValue> read_provider_members(std::string_view text) {
    JsonScanner scanner(text);
    JsonValue members = report_members(scanner);
    // Asked after the read, since the text behind the value counts too; members gathered from a
    // text that fails here are dropped.
    if (!scanner.finish()) return std::nullopt;
    return members;
}

}  // namespace kelu::indexer

// ASF files on arbitrary bytes: every Header Object that parses must encode
// back byte for byte and be reported; then one of a few fixed edits is run
// through the adapter. An edit that succeeds must leave a file that parses to
// the report it answered, whose header again encodes byte for byte, and whose
// bytes behind the header are the old ones; a request built from the report
// itself must write nothing.
//
//   byte 0: the edit (its value modulo the number of edits)
//   the rest: the file
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "asf_adapter.hpp"
#include "asf_encoding.hpp"
#include "asf_layout.hpp"
#include "asf_report.hpp"
#include "kelu/base64.hpp"
#include "kelu/json.hpp"
#include "kelu/test_support/images.hpp"
#include "kelu/test_support/memory_stream.hpp"

namespace {

using kelu::JsonValue;
using kelu::containers::AsfLayout;

void require(bool condition) {
    if (!condition) std::abort();
}

JsonValue parsed_json(const std::string& text) {
    auto value = kelu::read_json(text);
    require(value.has_value());
    return *value;
}

bool lists(const JsonValue& list, const std::string& text) {
    for (const JsonValue& item : list) {
        if (item == text) return true;
    }
    return false;
}

// The request a report repeats: the title as shown (when a field edit may be
// that long), the value lists of the fields that take them, up to 128
// writable custom lists, and the pictures as they are.
JsonValue repeating_request(const JsonValue& report) {
    JsonValue request = JsonValue::object();
    const std::string& title = report["fields"]["title"].get_ref<const std::string&>();
    if (title.size() <= 65536) request["title"] = title;
    request["__values"] = JsonValue::object();
    for (const std::string key : {"genre", "artist"}) {
        if (lists(report["multiWritableFields"], key)) {
            request["__values"][key] = report["multiple"][key];
        }
    }
    request["__custom"] = JsonValue::object();
    for (const JsonValue& entry : report["custom"]) {
        if (entry["readOnly"] == false && request["__custom"].size() < 128) {
            request["__custom"][entry["key"].get<std::string>()] = entry["values"];
        }
    }
    request["__artwork"] = report["artwork"];
    return request;
}

JsonValue fixed_edit(std::uint8_t choice) {
    static const std::string picture = kelu::base64_encode(kelu::test_support::png(2, 2));
    switch (choice % 7) {
        case 0:
            return parsed_json(R"({"title":"Fuzz title"})");
        case 1:
            return parsed_json(R"({"__values":{"artist":["A","B"],"genre":[]}})");
        case 2:
            return parsed_json(R"({"__custom":{"Tempo":["x","y"],"KARAOKE_PROVIDER":[]}})");
        case 3:
            return parsed_json(R"({"__artwork":[]})");
        case 4:
            return parsed_json(R"({"__artwork":[{"mime":"image/png","type":3,"description":"d",)"
                               R"("data":")" +
                               picture + R"("}]})");
        case 5:
            return parsed_json(R"({"genre":"","comment":"c","year":"2000"})");
        default:
            return JsonValue();  // the report's own request
    }
}

std::size_t writes(const kelu::test::MemoryStream& host) {
    return host.count(kelu::media_io::CallerStreamOp::Write) +
           host.count(kelu::media_io::CallerStreamOp::SetLength);
}

void check_written(const kelu::test::MemoryStream& host, const std::string& before,
                   const AsfLayout& old_layout, const JsonValue& answer) {
    kelu::test::MemoryStream reader;
    reader.data = host.data;
    auto layout = kelu::containers::parse_asf(reader.stream(false));
    require(layout.has_value());
    auto report = kelu::containers::asf_report(*layout);
    require(report.has_value() && *report == answer);
    auto header = kelu::containers::encode_asf_header(layout->objects, layout->reserved);
    require(header.has_value() && *header == layout->header);
    require(host.data.substr(layout->header.size()) == before.substr(old_layout.header.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    kelu::test::MemoryStream host;
    host.data.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string before = host.data;

    auto layout = kelu::containers::parse_asf(host.stream(false));
    if (!layout) return 0;
    auto header = kelu::containers::encode_asf_header(layout->objects, layout->reserved);
    require(header.has_value() && *header == layout->header);
    auto report = kelu::containers::asf_report(*layout);
    require(report.has_value() || report.error().message == "ASF exceeds 64 pictures");
    if (!report) return 0;

    const bool repeats = data[0] % 7 == 6;
    const JsonValue edits = repeats ? repeating_request(*report) : fixed_edit(data[0]);
    auto answer = kelu::containers::run_asf_adapter(host.stream(true), edits);
    if (repeats) {
        require(answer.has_value() && *answer == *report && writes(host) == 0);
        return 0;
    }
    if (!answer) {
        // Refused before the span write: the file is as it was.
        if (writes(host) == 0) require(host.data == before);
        return 0;
    }
    if (writes(host) == 0) {
        require(host.data == before && *answer == *report);
    } else {
        check_written(host, before, *layout, *answer);
    }
    return 0;
}

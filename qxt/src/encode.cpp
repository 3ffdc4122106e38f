// The QXT writer's entry: the value checked, then the document written, its
// root a scalar line, an array or an object.
#include "kelu/qxt/encode.hpp"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "kelu/qxt/limits.hpp"
#include "kelu/result.hpp"
#include "scalar.hpp"
#include "writer.hpp"

namespace kelu::qxt {
namespace detail {
namespace {

// Every number must be writable, and nothing may nest deeper than the reader
// accepts: a deeper document could not be read back, its indentation would
// grow without bound, and the writer's recursion stays bounded by it. One
// walk in document order, without recursion, reports the first offence.
QxtStatus check_value(const JsonValue& root) {
    struct Pending {
        const JsonValue* value;
        std::size_t nesting;  // of the containers on the way, this one included
    };
    std::vector<Pending> stack{{&root, 1}};
    while (!stack.empty()) {
        const auto [value, nesting] = stack.back();
        stack.pop_back();
        if (value->is_number_unsigned() &&
            value->get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            auto text = format_number(*value);
            return std::unexpected(std::move(text.error()));
        }
        if (!value->is_structured()) continue;
        if (nesting > max_nesting) {
            return qxt_fail("depth_limit: arrays and objects nest deeper than " +
                            std::to_string(max_nesting) + " levels");
        }
        for (auto it = value->rbegin(); it != value->rend(); ++it) {
            stack.push_back({&*it, nesting + 1});
        }
    }
    return {};
}

}  // namespace
}  // namespace detail

QxtResult<std::string> encode_qxt(const JsonValue& value, const EncodeOptions& options) {
    KELU_TRY(detail::check_value(value));
    detail::Writer w{{}, options, std::nullopt};
    w.out = "QXT profile=generic\n";
    if (detail::is_scalar(value)) {
        w.out += '=';
        w.scalar(value);
        w.line_end();
    } else if (value.is_array()) {
        detail::write_array(w, value, {"## ", "## ", 0, true});
    } else {
        detail::write_object(w, value, {"## ", std::nullopt, 0, 0});
    }
    if (w.error) return std::unexpected(std::move(*w.error));
    return std::move(w.out);
}

}  // namespace kelu::qxt

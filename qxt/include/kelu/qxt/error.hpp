// The one error type of the QXT codec: a single text, usually an error word in
// snake_case, ": " and a detail ("count_mismatch: declared 2, got 3"); a few
// texts are the bare word ("missing_profile") and a few carry no word at all
// ("invalid attachment"). The first error ends the whole read or write.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace kelu::qxt {

struct QxtError {
    std::string message;
};

template <class T>
using QxtResult = std::expected<T, QxtError>;
using QxtStatus = std::expected<void, QxtError>;

inline std::unexpected<QxtError> qxt_fail(std::string message) {
    return std::unexpected(QxtError{std::move(message)});
}

}  // namespace kelu::qxt

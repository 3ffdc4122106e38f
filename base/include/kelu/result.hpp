// The project's one result type: a value, or an error that carries its message text.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace kelu {

// A Message is one of the system's fixed texts ("--out is required"); the
// indexer shows it quoted. A Described error is already a complete line of its
// own, such as an operating-system error naming its operation and path.
enum class ErrorKind { Message, Described };

struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::Message;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::Message) {
    return std::unexpected(Error{std::move(message), kind});
}

}  // namespace kelu

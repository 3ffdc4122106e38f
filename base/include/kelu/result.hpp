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

// Forwarding an error is one line. Each evaluates the expression (a Result or
// Status) once; when it holds an error, the enclosing function returns that
// error as its own (its result type must be an expected with the same error
// type). KELU_TRY_ASSIGN then moves the value into the target: a declaration
// such as `auto x` or `const int n` (never a reference, which would outlive
// the hidden result it binds to), or an existing variable.
//
//   KELU_TRY(write_file(path, bytes));
//   KELU_TRY_ASSIGN(auto tag, parse_id3v2_tag(bytes));
#define KELU_TRY(expression)                                             \
    do {                                                                 \
        if (auto kelu_try_status_ = (expression); !kelu_try_status_)     \
            return std::unexpected(std::move(kelu_try_status_).error()); \
    } while (false)

#define KELU_TRY_CONCAT_INNER(a, b) a##b
#define KELU_TRY_CONCAT(a, b) KELU_TRY_CONCAT_INNER(a, b)
#define KELU_TRY_ASSIGN(target, expression) \
    KELU_TRY_ASSIGN_IMPL(KELU_TRY_CONCAT(kelu_try_result_, __LINE__), target, expression)
#define KELU_TRY_ASSIGN_IMPL(result, target, expression)            \
    auto result = (expression);                                     \
    if (!result) return std::unexpected(std::move(result).error()); \
    target = std::move(*result)

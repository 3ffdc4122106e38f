/*
 * Builds one-line errors for failed file operations; system_error only words the errno value and
 * leaves the joining to file_error.
 */
#include "kelu/platform/system_error.hpp"

#include <cstring>
#include <string>
#include <utility>

#include "kelu/text.hpp"

namespace kelu {

Error system_error(std::string_view operation, std::string_view path, int errnum) {
    const std::string reason =
        std::string(std::strerror(errnum)) + " (os error " + std::to_string(errnum) + ")";
    return file_error(operation, path, reason);
}

Error file_error(std::string_view operation, std::string_view path, std::string_view reason) {
    std::string line(operation);
    line += ' ';
    // A newline in the path comes out escaped, which keeps the message on one line.
    line += quote_diagnostic(lossy_utf8(path));
    line += ": ";
    line += reason;
    return Error{std::move(line), ErrorKind::Described};
}

}  // namespace kelu

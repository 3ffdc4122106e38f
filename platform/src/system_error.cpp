#include "kelu/platform/system_error.hpp"

#include <cstring>
#include <string>
#include <utility>

#include "kelu/text.hpp"

namespace kelu {

Error system_error(std::string_view operation, std::string_view path, int errnum) {
    std::string line(operation);
    line += ' ';
    line += quote_diagnostic(lossy_utf8(path));
    line += ": ";
    line += std::strerror(errnum);
    line += " (os error " + std::to_string(errnum) + ")";
    return Error{std::move(line), ErrorKind::Described};
}

}  // namespace kelu

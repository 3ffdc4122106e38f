/*
 * Turns the exception being handled into a message; call it only inside a handler, since a bare
 * throw elsewhere terminates the program.
 */
#include "kelu/platform/program_guard.hpp"

#include <exception>
#include <new>

#include "kelu/text.hpp"

namespace kelu {

std::string escaped_exception_message() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& error) {
        return lossy_utf8(error.what());
    } catch (...) {
        return "unexpected failure";
    }
}

}  // namespace kelu

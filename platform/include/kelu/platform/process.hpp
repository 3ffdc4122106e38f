// What the process shares with its surroundings: signals, standard input and
// standard output.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

#include "kelu/result.hpp"

namespace kelu {

// Writing to a closed pipe then fails with EPIPE instead of ending the process.
void ignore_broken_pipe();

// Reads the process's standard input until its end, but never more than
// max_bytes; the caller sees a longer input as exactly max_bytes long.
Result<std::string> read_standard_input_up_to(std::size_t max_bytes);

// Gives memory that the process has freed back to the system where the
// allocator keeps it (whole free pages inside the heap too).
void release_free_memory();

// Writes the pieces one after another while holding the process's standard
// output lock, so that nothing else the process writes falls between them,
// then flushes the stream. An error names the operating system's reason
// where the stream's writer left one.
Status write_locked(std::ostream& out, std::initializer_list<std::string_view> pieces);

}  // namespace kelu

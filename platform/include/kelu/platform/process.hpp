// What the process shares with its surroundings: signals, standard input and
// standard output, and the memory it takes from the system.
#pragma once

#include <cstddef>
#include <cstdint>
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

// From now on, for the life of the process, blocks of 1 MiB and more are
// mapped on their own and go back to the system as soon as they are freed.
// Left alone, the allocator raises that threshold each time it frees a large
// block, and a program that makes and drops many large tables on several
// threads then keeps every freed table in its heaps. Smaller blocks stay in
// the heaps, which keep up to 64 MiB of free memory at their tops, so that a
// buffer freed and made again (one file's tag after another's) finds its
// pages in place; release_free_memory gives them back.
void give_back_large_blocks();

// Asks the system to back the memory with large pages as it is first touched,
// where it offers them: filling a large fresh allocation then costs a page
// fault per large page instead of one per small page. Only the whole pages
// inside the range are affected, and what the memory holds never changes.
void prefer_large_pages(void* start, std::size_t bytes);

// Makes the whole pages inside the memory present now, as writing to them
// would, without changing what they hold, so that filling them later costs no
// page faults. Threads may do this for parts of one allocation at once.
void fault_in_pages(void* start, std::size_t bytes);

// Whether a process of this id exists, as far as this system can tell: one
// of another user counts, and so does one that has ended but has not been
// waited for yet; one in another pid namespace (another container) is not
// seen. No single process has an id below 1: false.
bool process_exists(std::int64_t pid);

// Writes the pieces one after another while holding the process's standard
// output lock, so that nothing else the process writes falls between them,
// then flushes the stream. An error names the operating system's reason
// where the stream's writer left one.
Status write_locked(std::ostream& out, std::initializer_list<std::string_view> pieces);

}  // namespace kelu

// Spans of time, sleeping, and the monotonic and system clocks.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "kelu/result.hpp"

namespace kelu {

// A span of time: whole seconds and the nanoseconds of the last second.
struct Duration {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;  // below 10^9
    auto operator<=>(const Duration&) const = default;
};

// Sleeps for the duration, on through interruptions by signals.
void sleep_for(Duration duration);

// A monotonic clock reading; elapsed_ms gives (seconds + nanoseconds / 1e9) * 1000.
struct MonotonicInstant {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
};
MonotonicInstant monotonic_now();
Duration elapsed_since(const MonotonicInstant& since);
double elapsed_ms(const MonotonicInstant& since);

// The system clock since 1970-01-01T00:00:00Z; a clock set before then is an error.
struct UnixInstant {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
};
Result<UnixInstant> unix_now();
// Whole seconds of unix_now().
Result<std::uint64_t> unix_seconds();
// seconds * 10^9 + nanoseconds in plain decimal, exact for every reading (the
// count outgrows 64 bits in the year 2554).
std::string unix_nanoseconds_text(const UnixInstant& instant);

}  // namespace kelu

/*
 * Sleeps, measures elapsed time and reads the date through the POSIX clocks. Elapsed time uses the
 * monotonic clock, which setting the system time does not move: a caller keeps an instant from
 * monotonic_now and passes it back later to be subtracted from the present. Dates use the realtime
 * clock, and a failure to read it is returned as an error.
 */
#include "kelu/platform/clock.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace kelu {

void sleep_for(Duration duration) {
    // timespec counts seconds in a signed time_t; longer sleeps go in pieces.
    constexpr std::uint64_t piece = std::uint64_t{1} << 30;
    while (duration.seconds > 0 || duration.nanoseconds > 0) {
        timespec request{};
        // A sleep of 2^30 + 5 seconds takes one piece of 2^30, then 5 seconds; the nanoseconds go
        // with the last piece.
        if (duration.seconds > piece) {
            request.tv_sec = static_cast<time_t>(piece);
            duration.seconds -= piece;
        } else {
            request.tv_sec = static_cast<time_t>(duration.seconds);
            request.tv_nsec = static_cast<long>(duration.nanoseconds);
            duration = {};
        }
        // A signal can cut the sleep short; going on with what remains keeps the total as asked.
        timespec remaining{};
        while (::nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
    }
}

MonotonicInstant monotonic_now() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return {ts.tv_sec, ts.tv_nsec};
}

Duration elapsed_since(const MonotonicInstant& since) {
    const MonotonicInstant now = monotonic_now();
    std::int64_t seconds = now.seconds - since.seconds;
    std::int64_t nanoseconds = now.nanoseconds - since.nanoseconds;
    // Borrows a second: from 5 s 900000000 ns to 7 s 100000000 ns is first 2 s and -800000000 ns,
    // then 1 s and 200000000 ns.
    if (nanoseconds < 0) {
        nanoseconds += 1000000000;
        seconds -= 1;
    }
    if (seconds < 0) return {};
    return {static_cast<std::uint64_t>(seconds), static_cast<std::uint32_t>(nanoseconds)};
}

double elapsed_ms(const MonotonicInstant& since) {
    const Duration elapsed = elapsed_since(since);
    return (static_cast<double>(elapsed.seconds) + static_cast<double>(elapsed.nanoseconds) / 1e9) *
           1000.0;
}

Result<UnixInstant> unix_now() {
    timespec ts{};
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0) {
        return fail(std::string("read the system clock: ") + std::strerror(errno),
                    ErrorKind::Described);
    }
    if (ts.tv_sec < 0) {
        return fail("the system clock is set before 1970-01-01T00:00:00Z", ErrorKind::Described);
    }
    return UnixInstant{static_cast<std::uint64_t>(ts.tv_sec),
                       static_cast<std::uint32_t>(ts.tv_nsec)};
}

Result<std::uint64_t> unix_seconds() {
    auto now = unix_now();
    if (!now) return std::unexpected(now.error());
    return now->seconds;
}

std::string unix_nanoseconds_text(const UnixInstant& instant) {
    if (instant.seconds == 0) return std::to_string(instant.nanoseconds);
    char nanoseconds[16];
    // Padding to nine digits keeps the joined text one number: 1 s and 5 ns give 1000000005, not
    // 15.
    std::snprintf(nanoseconds, sizeof nanoseconds, "%09u",
                  static_cast<unsigned>(instant.nanoseconds));
    return std::to_string(instant.seconds) + nanoseconds;
}

}  // namespace kelu

// Whether this build runs under AddressSanitizer, whichever compiler made it:
// such a program cannot run under an address-space limit (its shadow memory
// alone is far beyond any), so tests of running out of memory skip there.
#pragma once

namespace kelu::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool address_sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool address_sanitized = true;
#else
inline constexpr bool address_sanitized = false;
#endif
#else
inline constexpr bool address_sanitized = false;
#endif

}  // namespace kelu::test

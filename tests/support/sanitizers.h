#pragma once

// Whether this build runs under AddressSanitizer: its quarantine and shadow
// memory make a process's memory figures say nothing of the code measured.

namespace vosk::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool under_address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool under_address_sanitizer = true;
#else
inline constexpr bool under_address_sanitizer = false;
#endif
#else
inline constexpr bool under_address_sanitizer = false;
#endif

}  // namespace vosk::testing

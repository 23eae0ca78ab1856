#pragma once

// Whether a test program is built for the race run (tools/ci/race-tests.sh), with ThreadSanitizer.

namespace vantrel_testing {

/** True in the race build. A parameterised test may give each of its cases a test of its own there,
    so that the run's slow threads take them side by side; the normal build keeps its tests as they
    are. */
#if defined(__SANITIZE_THREAD__)
inline constexpr bool raceBuild = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool raceBuild = true;
#else
inline constexpr bool raceBuild = false;
#endif
#else
inline constexpr bool raceBuild = false;
#endif

} // namespace vantrel_testing

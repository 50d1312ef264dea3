#pragma once

// True in a ThreadSanitizer build. A test that breaks a descriptor under a running thread (by
// putting another file in its place) orders the two through the kernel, which ThreadSanitizer
// cannot see: it would report the thread's later close as a race with the test.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool THREAD_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool THREAD_SANITIZER = true;
#else
inline constexpr bool THREAD_SANITIZER = false;
#endif
#else
inline constexpr bool THREAD_SANITIZER = false;
#endif

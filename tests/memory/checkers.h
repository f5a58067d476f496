#ifndef KIVXML_TESTS_MEMORY_CHECKERS_H
#define KIVXML_TESTS_MEMORY_CHECKERS_H

// Which memory or thread checker the test runs under, so that a test can
// do less of what the checker makes slow, or leave out what it makes
// meaningless (resident memory under a sanitizer's shadow).
#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define KIVXML_TEST_HAVE_VALGRIND 1
#endif
#endif

namespace kivtest {

inline bool UnderValgrind() {
#if defined(KIVXML_TEST_HAVE_VALGRIND)
  return RUNNING_ON_VALGRIND != 0;
#else
  return false;
#endif
}

constexpr bool kUnderAddressSanitizer =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
    __has_feature(address_sanitizer);
#else
    false;
#endif

constexpr bool kUnderThreadSanitizer =
#if defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
    __has_feature(thread_sanitizer);
#else
    false;
#endif

constexpr bool kUnderSanitizer =
    kUnderAddressSanitizer || kUnderThreadSanitizer;

}  // namespace kivtest

#endif

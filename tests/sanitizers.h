// Whether the tests are built with AddressSanitizer or ThreadSanitizer, as
// GCC (__SANITIZE_ADDRESS__, __SANITIZE_THREAD__) and clang (__has_feature)
// tell it: CONV_ASAN and CONV_TSAN are 1 then, 0 otherwise. Limits on
// address space do not suit either (CONV_BIG_SHADOW).

#ifndef CONV_TESTS_SANITIZERS_H_
#define CONV_TESTS_SANITIZERS_H_

#if defined(__SANITIZE_ADDRESS__)
#define CONV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CONV_ASAN 1
#endif
#endif
#ifndef CONV_ASAN
#define CONV_ASAN 0
#endif

#if defined(__SANITIZE_THREAD__)
#define CONV_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CONV_TSAN 1
#endif
#endif
#ifndef CONV_TSAN
#define CONV_TSAN 0
#endif

#define CONV_BIG_SHADOW (CONV_ASAN || CONV_TSAN)

#endif  // CONV_TESTS_SANITIZERS_H_

// Whether the tests are built with AddressSanitizer, as GCC
// (__SANITIZE_ADDRESS__) and clang (__has_feature) tell it: CONV_ASAN is 1
// then, 0 otherwise. Limits on address space do not suit the sanitizer.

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

#endif  // CONV_TESTS_SANITIZERS_H_

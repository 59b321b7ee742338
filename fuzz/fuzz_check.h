// REQUIRE(cond): the fuzz targets' check. A failed check names itself on
// standard error and aborts, which libFuzzer reports as a crash and keeps
// the input that caused it.

#ifndef CONV_FUZZ_CHECK_H_
#define CONV_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define REQUIRE(cond)                                                  \
  do {                                                                 \
    if (!(cond)) {                                                     \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__,      \
                   __LINE__, #cond);                                   \
      std::abort();                                                    \
    }                                                                  \
  } while (0)

#endif  // CONV_FUZZ_CHECK_H_

// The allocations of a test program through operator new, counted: linked
// into a test (counting_new.cc), it replaces the global operator new.

#ifndef CONV_TESTS_COUNTING_NEW_H_
#define CONV_TESTS_COUNTING_NEW_H_

#include <cstddef>

namespace conv::test {

// The number of allocations through operator new so far, on every thread.
size_t Allocations();

}  // namespace conv::test

#endif  // CONV_TESTS_COUNTING_NEW_H_

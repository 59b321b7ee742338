/*
 * Backs the global operator new and delete with malloc and free, counting calls in an atomic.
 */
#include "counting_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<size_t> g_allocations{0};
}  // namespace

void* operator new(size_t n) {
  ++g_allocations;
  // malloc(0) may return null, which would be mistaken here for exhausted memory.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace conv::test {

size_t Allocations() { return g_allocations.load(); }

}  // namespace conv::test

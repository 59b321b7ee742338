// The two seams through which a conversion touches its files: it reads the
// dump through a ReadFn and writes its output through a WriteFn. The program
// passes functions over descriptors; tests pass functions that cut reads
// short, fail them or fail writes at chosen points.

#ifndef CONV_IO_H_
#define CONV_IO_H_

#include <cstddef>
#include <functional>

namespace conv {

// Reads up to n bytes into buf. Returns the count read, 0 at the end of the
// input, or -1 with errno set.
using ReadFn = std::function<long(char* buf, size_t n)>;

// Writes all n bytes at p. Returns false with errno set when that fails.
using WriteFn = std::function<bool(const char* p, size_t n)>;

// The seams over descriptor fd (EINTR retried, short writes completed).
ReadFn ReadFrom(int fd);
WriteFn WriteTo(int fd);

}  // namespace conv

#endif  // CONV_IO_H_

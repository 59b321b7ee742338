// A library that whole-program tests preload (LD_PRELOAD) into conv or
// conv-track as if the file system of TMPDIR had no unnamed temporary files:
// open() with O_TMPFILE fails with EOPNOTSUPP, so the program makes a named
// file there and removes it. With CONV_FAIL_UNLINK set as well, removing a
// file whose name begins with "conv-" fails with EPERM, as it may on a
// network file system, and the file stays.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

using OpenFn = int (*)(const char*, int, ...);
using UnlinkFn = int (*)(const char*);

// The function that name would be without this library.
template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

bool Unnamed(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

// The mode argument of an open() with flags, if it has one.
mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || Unnamed(flags) ? va_arg(args, mode_t) : 0;
}

}  // namespace

extern "C" {

// The program opens its temporary files with open(), a mode given.
int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (Unnamed(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  static const OpenFn next_open = Next<OpenFn>("open");
  return next_open(path, flags, mode);
}

int unlink(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  if (std::getenv("CONV_FAIL_UNLINK") != nullptr && std::strncmp(name, "conv-", 5) == 0) {
    errno = EPERM;
    return -1;
  }
  static const UnlinkFn next_unlink = Next<UnlinkFn>("unlink");
  return next_unlink(path);
}

}  // extern "C"

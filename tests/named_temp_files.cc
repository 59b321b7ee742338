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
using Open2Fn = int (*)(const char*, int);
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

int Refused() {
  errno = EOPNOTSUPP;
  return -1;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (Unnamed(flags)) return Refused();
  static const OpenFn next_open = Next<OpenFn>("open");
  return next_open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (Unnamed(flags)) return Refused();
  static const OpenFn next_open64 = Next<OpenFn>("open64");
  return next_open64(path, flags, mode);
}

// The variants that _FORTIFY_SOURCE calls for an open() without a mode.
int __open_2(const char* path, int flags) {
  if (Unnamed(flags)) return Refused();
  static const Open2Fn next = Next<Open2Fn>("__open_2");
  return next(path, flags);
}

int __open64_2(const char* path, int flags) {
  if (Unnamed(flags)) return Refused();
  static const Open2Fn next = Next<Open2Fn>("__open64_2");
  return next(path, flags);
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

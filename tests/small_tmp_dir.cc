// A library that whole-program tests preload (LD_PRELOAD) into conv or
// conv-track as if TMPDIR were on a small file system that is full: with
// CONV_TMP_SPACE=N, a write that would take an unnamed temporary file (one
// opened with O_TMPFILE) past N bytes fails with ENOSPC. Other files, the
// output among them, are not limited.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

// The function that name would be without this library.
template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The descriptors of temporary files.
constexpr int kFds = 4096;
std::atomic<bool> temporary[kFds];

bool Temporary(int fd) { return fd >= 0 && fd < kFds && temporary[fd].load(); }

// Whether a write of n bytes at offset at into fd finds no room.
bool Full(int fd, off_t at, size_t n) {
  static const long long space = [] {
    const char* v = std::getenv("CONV_TMP_SPACE");
    return v != nullptr ? std::atoll(v) : -1LL;
  }();
  return space >= 0 && Temporary(fd) &&
         static_cast<long long>(at) + static_cast<long long>(n) > space;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode =
      (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
  va_end(args);
  using OpenFn = int (*)(const char*, int, ...);
  static const OpenFn next = Next<OpenFn>("open");
  const int fd = next(path, flags, mode);
  if (fd >= 0 && fd < kFds) temporary[fd] = (flags & O_TMPFILE) == O_TMPFILE;
  return fd;
}

int close(int fd) {
  if (fd >= 0 && fd < kFds) temporary[fd] = false;
  using CloseFn = int (*)(int);
  static const CloseFn next = Next<CloseFn>("close");
  return next(fd);
}

ssize_t write(int fd, const void* buf, size_t n) {
  if (Temporary(fd) && Full(fd, lseek(fd, 0, SEEK_CUR), n)) {
    errno = ENOSPC;
    return -1;
  }
  using WriteFn = ssize_t (*)(int, const void*, size_t);
  static const WriteFn next = Next<WriteFn>("write");
  return next(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  if (Full(fd, at, n)) {
    errno = ENOSPC;
    return -1;
  }
  using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
  static const PwriteFn next = Next<PwriteFn>("pwrite");
  return next(fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) {
  if (Full(fd, at, n)) {
    errno = ENOSPC;
    return -1;
  }
  using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
  static const PwriteFn next = Next<PwriteFn>("pwrite64");
  return next(fd, buf, n, at);
}

}  // extern "C"

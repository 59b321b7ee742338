// A library that whole-program tests preload (LD_PRELOAD) into conv or
// conv-track to make the reads of one regular file fail part way, as a disk
// with a bad sector does. CONV_FAIL_READS_PATH names the file and
// CONV_FAIL_READS_AT the offset of the bad byte: a read that starts before
// it returns at most the bytes before it, and one that starts at it or past
// it fails with EIO. Other files, and the process without both variables,
// read as usual.

#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using ReadFn = ssize_t (*)(int, void*, size_t);
using PreadFn = ssize_t (*)(int, void*, size_t, off_t);

// The function that name would be without this library.
template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

bool armed = false;  // both variables are set and the file exists
dev_t bad_dev;
ino_t bad_ino;
off_t bad_at;

__attribute__((constructor)) void Load() {
  const char* path = std::getenv("CONV_FAIL_READS_PATH");
  const char* at = std::getenv("CONV_FAIL_READS_AT");
  struct stat st;
  if (path == nullptr || at == nullptr || stat(path, &st) != 0) return;
  bad_dev = st.st_dev;
  bad_ino = st.st_ino;
  bad_at = static_cast<off_t>(std::strtoll(at, nullptr, 10));
  armed = true;
}

// The bytes that a read of n bytes at offset at may return from fd: n when
// fd is not the file; -1 (errno EIO) when the read starts at the bad byte
// or past it.
ssize_t Allowed(int fd, size_t n, off_t at) {
  struct stat st;
  if (!armed || fstat(fd, &st) != 0 || st.st_dev != bad_dev || st.st_ino != bad_ino) {
    return static_cast<ssize_t>(n);
  }
  if (at >= bad_at) {
    errno = EIO;
    return -1;
  }
  return static_cast<ssize_t>(
      static_cast<off_t>(n) < bad_at - at ? static_cast<off_t>(n) : bad_at - at);
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buf, size_t n) {
  const off_t at = armed ? lseek(fd, 0, SEEK_CUR) : 0;
  const ssize_t allowed = at < 0 ? static_cast<ssize_t>(n) : Allowed(fd, n, at);
  if (allowed < 0) return -1;
  static const ReadFn next_read = Next<ReadFn>("read");
  return next_read(fd, buf, static_cast<size_t>(allowed));
}

ssize_t pread(int fd, void* buf, size_t n, off_t at) {
  const ssize_t allowed = Allowed(fd, n, at);
  if (allowed < 0) return -1;
  static const PreadFn next_pread = Next<PreadFn>("pread");
  return next_pread(fd, buf, static_cast<size_t>(allowed), at);
}

ssize_t pread64(int fd, void* buf, size_t n, off_t at) {
  const ssize_t allowed = Allowed(fd, n, at);
  if (allowed < 0) return -1;
  static const PreadFn next_pread64 = Next<PreadFn>("pread64");
  return next_pread64(fd, buf, static_cast<size_t>(allowed), at);
}

}  // extern "C"

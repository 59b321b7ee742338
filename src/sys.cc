#include "sys.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

namespace conv {

std::string ErrorReason(int err) {
  char buf[256];
  // GNU strerror_r: returns a pointer to the text, which may not be buf.
  std::string reason = strerror_r(err, buf, sizeof buf);
  if (!reason.empty()) {
    reason[0] = static_cast<char>(
        std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return reason;
}

Status PathError(std::string_view verb, std::string_view path, int err) {
  std::string text;
  text.reserve(verb.size() + path.size() + 64);
  text.append(verb).append(" ").append(path).append(": ");
  text.append(ErrorReason(err));
  return Status::Error(std::move(text));
}

long ReadSome(int fd, void* buf, size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, buf, n);
    if (r >= 0 || errno != EINTR) return static_cast<long>(r);
  }
}

long PreadSome(int fd, void* buf, size_t n, uint64_t at) {
  for (;;) {
    ssize_t r = ::pread(fd, buf, n, static_cast<off_t>(at));
    if (r >= 0 || errno != EINTR) return static_cast<long>(r);
  }
}

namespace {

// Writes all n bytes of buf with write_some(p, k, done), which writes up to k
// bytes from p, done bytes having been written so far, and returns the count
// or -1 with errno set; retries on EINTR and short writes.
template <typename WriteSome>
bool WriteEvery(const void* buf, size_t n, WriteSome write_some) {
  const char* p = static_cast<const char*>(buf);
  uint64_t done = 0;
  while (n > 0) {
    ssize_t w = write_some(p, n, done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) {  // no progress: report it rather than spin
      errno = EIO;
      return false;
    }
    p += w;
    done += static_cast<uint64_t>(w);
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

bool WriteAll(int fd, const void* buf, size_t n) {
  return WriteEvery(buf, n, [fd](const char* p, size_t k, uint64_t) {
    return ::write(fd, p, k);
  });
}

bool PwriteAll(int fd, const void* buf, size_t n, uint64_t at) {
  return WriteEvery(buf, n, [fd, at](const char* p, size_t k, uint64_t done) {
    return ::pwrite(fd, p, k, static_cast<off_t>(at + done));
  });
}

void WidenPipe(int fd, int n) {
  const int now = fcntl(fd, F_GETPIPE_SZ);
  if (now >= 0 && now < n) (void)fcntl(fd, F_SETPIPE_SZ, n);
}

std::string TempDir() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

Status OpenTempFile(int* fd) {
  const std::string dir = TempDir();
  *fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (*fd >= 0) return Status::OK();
  if (errno != EOPNOTSUPP && errno != EISDIR) {
    return PathError("create temporary file in", dir, errno);
  }
  // A named file, removed at once: nothing comes between the two calls, so
  // that only a kill in that instant can leave it behind, and then empty.
  std::string path = dir + "/conv-XXXXXX";
  *fd = mkostemp(path.data(), O_CLOEXEC);
  if (*fd < 0) return PathError("create temporary file in", dir, errno);
  if (unlink(path.c_str()) != 0) {
    const int err = errno;
    close(*fd);
    *fd = -1;
    return PathError("remove temporary file", path, err);
  }
  return Status::OK();
}

void OpenStandardDescriptors() {
  // open() takes the lowest free descriptor: each call fills the first gap.
  for (;;) {
    const int fd = ::open("/dev/null", O_RDWR);
    if (fd < 0) return;  // nothing to be done about it
    if (fd > STDERR_FILENO) {
      ::close(fd);
      return;
    }
  }
}

void IgnoreWriteSignals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

ReadFn ReadFrom(int fd) {
  return [fd](char* buf, size_t n) { return ReadSome(fd, buf, n); };
}

WriteFn WriteTo(int fd) {
  return [fd](const char* p, size_t n) { return WriteAll(fd, p, n); };
}

}  // namespace conv

#include "log.h"

#include <sched.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <type_traits>

namespace conv {

namespace {

// Writes of at most this many bytes reach a pipe whole.
constexpr size_t kLogWrite = 4096;

// "YYYY/MM/DD HH:MM:SS "
constexpr size_t kStampSize = 20;

struct LogState {
  // The zone of the stamps, once SetLogZone() has given one; until then UTC,
  // reckoned without cctz (which allocates its UTC zone on first use).
  bool zoned = false;
  cctz::time_zone zone;
  time_t stamp_second = -1;  // the second that stamp shows
  char stamp[kStampSize];
  char buf[kLogWrite];
  size_t used = 0;
  // Held by the thread inside the log, and by Fatal() to the end.
  std::atomic<bool> busy{false};
};

// Whether this thread holds the log (LogState::busy).
thread_local bool holding = false;

// Takes the log for this thread. Another thread holds it only for the
// moment of a call, unless it is ending the process.
void Take(LogState& s) {
  while (s.busy.exchange(true, std::memory_order_acquire)) sched_yield();
  holding = true;
}

// Holds the log for as long as it lives, unless this thread holds it
// already.
class Hold {
 public:
  explicit Hold(LogState& s) : s_(s), taken_(!holding) {
    if (taken_) Take(s_);
  }
  ~Hold() {
    if (!taken_) return;
    holding = false;
    s_.busy.store(false, std::memory_order_release);
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  LogState& s_;
  const bool taken_;
};

// In static storage, so that logging needs no memory, and with nothing to
// destroy, so that it works at exit too.
LogState& State() {
  static LogState state;
  static_assert(std::is_trivially_destructible_v<LogState>);
  return state;
}

void Put2(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10 % 10);
  p[1] = static_cast<char>('0' + v % 10);
}

void MakeStamp(LogState& s, time_t second) {
  const cctz::civil_second cs =
      s.zoned ? cctz::convert(std::chrono::system_clock::from_time_t(second), s.zone)
              : cctz::civil_second() + second;  // from 1970-01-01 00:00:00
  long long year = cs.year();
  if (year < 0) year = 0;
  if (year > 9999) year = 9999;
  char* p = s.stamp;
  Put2(p, static_cast<int>(year / 100));
  Put2(p + 2, static_cast<int>(year % 100));
  p[4] = '/';
  Put2(p + 5, cs.month());
  p[7] = '/';
  Put2(p + 8, cs.day());
  p[10] = ' ';
  Put2(p + 11, cs.hour());
  p[13] = ':';
  Put2(p + 14, cs.minute());
  p[16] = ':';
  Put2(p + 17, cs.second());
  p[19] = ' ';
  s.stamp_second = second;
}

// Writes all of iov[0, n) to standard error with as few calls as possible.
// Standard error has nowhere to report its own failure.
void WriteOut(struct iovec* iov, int n) {
  while (n > 0) {
    ssize_t w = writev(STDERR_FILENO, iov, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    while (n > 0 && static_cast<size_t>(w) >= iov->iov_len) {
      w -= static_cast<ssize_t>(iov->iov_len);
      ++iov;
      --n;
    }
    if (n > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + w;
      iov->iov_len -= static_cast<size_t>(w);
    }
  }
}

}  // namespace

void SetLogZone(const cctz::time_zone& zone) {
  LogState& s = State();
  const Hold hold(s);
  s.zoned = true;
  s.zone = zone;
  s.stamp_second = -1;
}

void Log(std::string_view message) {
  LogState& s = State();
  const Hold hold(s);
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec != s.stamp_second) MakeStamp(s, now.tv_sec);
  const size_t line = kStampSize + message.size() + 1;
  if (s.used + line > kLogWrite) FlushLog();
  if (line > kLogWrite) {
    // Too long to share a write: one of its own.
    struct iovec iov[3] = {{s.stamp, kStampSize},
                           {const_cast<char*>(message.data()), message.size()},
                           {const_cast<char*>("\n"), 1}};
    WriteOut(iov, 3);
    return;
  }
  std::memcpy(s.buf + s.used, s.stamp, kStampSize);
  std::memcpy(s.buf + s.used + kStampSize, message.data(), message.size());
  s.used += line;
  s.buf[s.used - 1] = '\n';
}

void FlushLog() {
  LogState& s = State();
  const Hold hold(s);
  if (s.used > 0) {
    struct iovec iov = {s.buf, s.used};
    WriteOut(&iov, 1);
    s.used = 0;
  }
}

void Fatal(std::string_view message) {
  // The log stays held to the end: another thread that logs meanwhile
  // waits, and so does another that dies too.
  if (!holding) Take(State());
  Log(message);
  FlushLog();
  _exit(1);
}

void check(const Status& s) {
  if (!s.ok()) Fatal(s.message());
}

}  // namespace conv

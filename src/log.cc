#include "log.h"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sys.h"

namespace conv {

namespace {

constexpr size_t kLogBufferSize = 64 * 1024;

struct LogState {
  cctz::time_zone zone = cctz::utc_time_zone();
  time_t stamp_second = -1;  // the second that stamp shows
  std::string stamp;         // "YYYY/MM/DD HH:MM:SS "
  char buf[kLogBufferSize];
  size_t used = 0;
};

LogState& State() {
  static LogState* state = new LogState;  // never destroyed: usable at exit
  return *state;
}

// Appends n bytes; the caller has made room for them.
void Put(LogState& s, const char* p, size_t n) {
  std::memcpy(s.buf + s.used, p, n);
  s.used += n;
}

}  // namespace

void SetLogZone(const cctz::time_zone& zone) {
  LogState& s = State();
  s.zone = zone;
  s.stamp_second = -1;
}

void Log(std::string_view message) {
  LogState& s = State();
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec != s.stamp_second) {
    s.stamp = cctz::format("%Y/%m/%d %H:%M:%S ",
                           std::chrono::system_clock::from_time_t(now.tv_sec),
                           s.zone);
    s.stamp_second = now.tv_sec;
  }
  const bool add_newline = message.empty() || message.back() != '\n';
  if (s.used + s.stamp.size() + message.size() + 1 > kLogBufferSize) {
    FlushLog();
  }
  if (s.stamp.size() + message.size() + 1 > kLogBufferSize) {
    // Longer than the buffer: one write of its own, still a single write.
    std::string line = s.stamp;
    line.append(message);
    if (add_newline) line.push_back('\n');
    WriteAll(STDERR_FILENO, line.data(), line.size());
    return;
  }
  Put(s, s.stamp.data(), s.stamp.size());
  Put(s, message.data(), message.size());
  if (add_newline) Put(s, "\n", 1);
}

void FlushLog() {
  LogState& s = State();
  if (s.used > 0) {
    // Standard error has nowhere to report its own failure.
    WriteAll(STDERR_FILENO, s.buf, s.used);
    s.used = 0;
  }
}

void Fatal(std::string_view message) {
  Log(message);
  FlushLog();
  _exit(1);
}

void check(const Status& s) {
  if (!s.ok()) Fatal(s.message());
}

}  // namespace conv

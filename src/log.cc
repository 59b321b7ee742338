#include "log.h"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "sys.h"

namespace conv {

namespace {

constexpr size_t kLogBufferSize = 64 * 1024;

struct LogState {
  cctz::time_zone zone = cctz::utc_time_zone();
  long long stamp_second = -1;  // the second that stamp shows
  char stamp[20];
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

void Put2(char* out, int v) {
  out[0] = static_cast<char>('0' + v / 10);
  out[1] = static_cast<char>('0' + v % 10);
}

}  // namespace

void FormatLogStamp(long long unix_seconds, const cctz::time_zone& zone,
                    char out[20]) {
  const auto tp = std::chrono::time_point_cast<cctz::seconds>(
      std::chrono::system_clock::from_time_t(0)) +
                  cctz::seconds(unix_seconds);
  const cctz::civil_second cs = cctz::convert(tp, zone);
  long long year = cs.year();
  if (year < 0 || year > 9999) year = 0;  // cannot happen for a real clock
  out[0] = static_cast<char>('0' + year / 1000);
  out[1] = static_cast<char>('0' + year / 100 % 10);
  out[2] = static_cast<char>('0' + year / 10 % 10);
  out[3] = static_cast<char>('0' + year % 10);
  out[4] = '/';
  Put2(out + 5, cs.month());
  out[7] = '/';
  Put2(out + 8, cs.day());
  out[10] = ' ';
  Put2(out + 11, cs.hour());
  out[13] = ':';
  Put2(out + 14, cs.minute());
  out[16] = ':';
  Put2(out + 17, cs.second());
  out[19] = ' ';
}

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
    FormatLogStamp(now.tv_sec, s.zone, s.stamp);
    s.stamp_second = now.tv_sec;
  }
  const bool add_newline = message.empty() || message.back() != '\n';
  if (s.used + sizeof s.stamp + message.size() + 1 > kLogBufferSize) {
    FlushLog();
  }
  if (sizeof s.stamp + message.size() + 1 > kLogBufferSize) {
    // Longer than the buffer: one write of its own, still a single write.
    std::string line(s.stamp, sizeof s.stamp);
    line.append(message);
    if (add_newline) line.push_back('\n');
    WriteAll(STDERR_FILENO, line.data(), line.size());
    return;
  }
  Put(s, s.stamp, sizeof s.stamp);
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

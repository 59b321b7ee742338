// Fuzzes zone loading and listing lines together.
//
// Input: two bytes (little-endian) give the length L of a zone file, the
// next L bytes are that file, and the rest is a run of 16-byte records. The
// zone file is written to a temporary directory and loaded by its absolute
// path; each record is formatted with one LineFormatter, in input order and
// then in reverse, and every line must
//   - have the listing shape "YYYY-MM-DD HH:MM:SS.mmm, LAT, LON\n" with a
//     valid calendar date and time and four decimals to each coordinate,
//   - show the record's milliseconds and its coordinates' exact decimals,
//   - equal ReferenceLine for the same zone.
// Nothing may reach standard error while the zone loads and the lines are
// made: a broken zone file is UTC, silently.

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <cctz/time_zone.h>

#include "line_format.h"
#include "record.h"
#include "zone.h"
#include "fuzz_check.h"

namespace {

std::string dir;        // temporary directory
size_t zone_serial = 0;  // names the zone file of each input
int err_fd = -1;        // catches standard error around the zone's use
int saved_stderr = -1;

void RemoveDir() {
  unlink((dir + "/stderr").c_str());
  rmdir(dir.c_str());
}

// Each zone file gets a path of its own, and is removed once loaded.
std::string WriteZone(std::string_view bytes) {
  const std::string path = dir + "/zone-" + std::to_string(zone_serial++);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  REQUIRE(fd >= 0);
  REQUIRE(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  REQUIRE(close(fd) == 0);
  return path;
}

std::string ReadFile(const char* path) {
  std::string s;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

int OffsetAt(const cctz::time_zone& zone, int64_t unix_seconds) {
  const auto tp = std::chrono::time_point_cast<cctz::seconds>(
                      std::chrono::system_clock::from_time_t(0)) +
                  cctz::seconds(unix_seconds);
  return zone.lookup(tp).offset;
}

// The harness itself: a zone file written and loaded the way every input
// is gives the zone's offset.
void CheckHarness() {
  const std::string berlin = ReadFile("/usr/share/zoneinfo/Europe/Berlin");
  if (berlin.empty()) {
    std::fprintf(stderr, "fuzz_zone_listing needs the system's zone files (tzdata)\n");
    std::abort();
  }
  cctz::time_zone zone;
  const std::string path = WriteZone(berlin);
  REQUIRE(conv::LoadZoneFile(path.c_str(), &zone));
  unlink(path.c_str());
  REQUIRE(OffsetAt(zone, 1500000000) == 2 * 3600);  // summer 2017
}

bool Digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return !s.empty();
}

int Number(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// The exact decimal of v / 10000 with four places.
std::string Coordinate(int32_t v) {
  const int64_t w = v;
  const int64_t a = w < 0 ? -w : w;
  std::string s = w < 0 ? "-" : "";
  s += std::to_string(a / 10000);
  std::string frac = std::to_string(a % 10000);
  s += "." + std::string(4 - frac.size(), '0') + frac;
  return s;
}

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

void CheckLine(std::string_view line, const conv::data& d) {
  REQUIRE(line.size() <= conv::kMaxLineSize);
  REQUIRE(line.size() > 23 && line.back() == '\n');
  const std::string_view when = line.substr(0, 23);
  REQUIRE(when[4] == '-' && when[7] == '-' && when[10] == ' ' &&
          when[13] == ':' && when[16] == ':' && when[19] == '.');
  const int year = Number(when.substr(0, 4)), month = Number(when.substr(5, 2)),
            day = Number(when.substr(8, 2)), hour = Number(when.substr(11, 2)),
            minute = Number(when.substr(14, 2)), second = Number(when.substr(17, 2));
  REQUIRE(Digits(when.substr(0, 4)) && Digits(when.substr(5, 2)) &&
          Digits(when.substr(8, 2)) && Digits(when.substr(11, 2)) &&
          Digits(when.substr(14, 2)) && Digits(when.substr(17, 2)) &&
          Digits(when.substr(20, 3)));
  REQUIRE(month >= 1 && month <= 12);
  REQUIRE(day >= 1 && day <= DaysInMonth(year, month));
  REQUIRE(hour < 24 && minute < 60 && second < 60);
  REQUIRE(Number(when.substr(20, 3)) == d.Msec % 1000);
  const std::string rest = ", " + Coordinate(d.Latitude) + ", " +
                           Coordinate(d.Longitude) + "\n";
  REQUIRE(line.substr(23) == rest);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/conv-fuzz-zone.XXXXXX";
  REQUIRE(mkdtemp(tmpl) != nullptr);
  dir = tmpl;
  err_fd = open((dir + "/stderr").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  REQUIRE(err_fd >= 0);
  // Sanitizer reports keep going to the real standard error even while fd 2
  // points at err_fd.
  saved_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  REQUIRE(saved_stderr >= 0);
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(saved_stderr)));
  std::atexit(RemoveDir);
  // A crash while fd 2 is redirected leaves libFuzzer's own words there.
  std::fprintf(stderr, "INFO: standard error around zone loading goes to %s/stderr\n",
               dir.c_str());
  CheckHarness();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t zone_size = size >= 2 ? (data[0] | data[1] << 8) : 0;
  const size_t skip = size >= 2 ? 2 : size;
  if (zone_size > size - skip) zone_size = size - skip;
  const std::string_view zone_bytes(reinterpret_cast<const char*>(data) + skip, zone_size);
  const uint8_t* records = data + skip + zone_size;
  const size_t count = (size - skip - zone_size) / conv::kRecordSize;

  const std::string path = WriteZone(zone_bytes);

  REQUIRE(ftruncate(err_fd, 0) == 0);
  REQUIRE(lseek(err_fd, 0, SEEK_SET) == 0);
  REQUIRE(dup2(err_fd, STDERR_FILENO) == STDERR_FILENO);

  cctz::time_zone zone;
  const bool loaded = conv::LoadZoneFile(path.c_str(), &zone);
  unlink(path.c_str());
  std::vector<std::string> lines;
  {
    conv::LineFormatter formatter(zone);
    conv::data d;
    char buf[conv::kFormatRoom];
    for (size_t i = 0; i < count; ++i) {
      conv::Decode(records + i * conv::kRecordSize, &d);
      lines.emplace_back(buf, formatter.Format(d, buf));
    }
    for (size_t i = count; i-- > 0;) {
      conv::Decode(records + i * conv::kRecordSize, &d);
      REQUIRE(std::string_view(buf, formatter.Format(d, buf)) == lines[i]);
    }
  }

  REQUIRE(dup2(saved_stderr, STDERR_FILENO) == STDERR_FILENO);

  if (!loaded) REQUIRE(zone == cctz::utc_time_zone());
  conv::data d;
  for (size_t i = 0; i < count; ++i) {
    conv::Decode(records + i * conv::kRecordSize, &d);
    CheckLine(lines[i], d);
    if (lines[i] != conv::ReferenceLine(d, zone)) {
      std::fprintf(stderr, "record %zu: LineFormatter gives %sReferenceLine gives %s",
                   i, lines[i].c_str(), conv::ReferenceLine(d, zone).c_str());
      std::abort();
    }
  }

  struct stat st;
  REQUIRE(fstat(err_fd, &st) == 0);
  if (st.st_size != 0) {
    std::string text(static_cast<size_t>(st.st_size < 4096 ? st.st_size : 4096), '\0');
    REQUIRE(pread(err_fd, text.data(), text.size(), 0) >= 0);
    std::fprintf(stderr, "standard error got %lld bytes: %s\n",
                 static_cast<long long>(st.st_size), text.c_str());
    std::abort();
  }
  return 0;
}

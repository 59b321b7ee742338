#include "zone.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "sys.h"

namespace conv {

namespace {

constexpr const char* kZoneDirs[] = {
    "/usr/share/zoneinfo/",
    "/usr/share/lib/zoneinfo/",
    "/usr/lib/locale/TZ/",
};

bool ClimbsOut(std::string_view name) {
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    const std::string_view element = name.substr(
        start, slash == std::string_view::npos ? std::string_view::npos
                                               : slash - start);
    if (element == "..") return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

uint64_t BigEndian32(const unsigned char* p) {
  return uint64_t{p[0]} << 24 | uint64_t{p[1]} << 16 | uint64_t{p[2]} << 8 | p[3];
}

// True when the counts in the zone file's headers describe tables that fit in
// the file. cctz sizes its tables from the counts before it reads them, so a
// few bytes claiming a billion transitions would cost gigabytes.
bool HeadersFit(int fd, uint64_t file_size) {
  // "TZif", version, 15 reserved bytes, then six counts: UT/local
  // indicators, standard/wall indicators, leap seconds, transitions, local
  // time types and abbreviation characters.
  constexpr uint64_t kHeader = 44;
  uint64_t at = 0;
  for (int time_size : {4, 8}) {
    unsigned char h[kHeader];
    if (file_size < at + kHeader ||
        PreadSome(fd, h, kHeader, at) != static_cast<long>(kHeader) ||
        std::memcmp(h, "TZif", 4) != 0) {
      return false;
    }
    const uint64_t isut = BigEndian32(h + 20), isstd = BigEndian32(h + 24),
                   leap = BigEndian32(h + 28), times = BigEndian32(h + 32),
                   types = BigEndian32(h + 36), chars = BigEndian32(h + 40);
    at += kHeader + times * (time_size + 1) + types * 6 + chars +
          leap * (time_size + 4) + isstd + isut;
    if (at > file_size) return false;
    if (h[4] == 0) break;  // version 1: no second part
  }
  return true;
}

}  // namespace

bool LoadZoneFile(const char* path, cctz::time_zone* zone) {
  *zone = cctz::utc_time_zone();
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  const bool fits = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    HeadersFit(fd, static_cast<uint64_t>(st.st_size));
  close(fd);
  if (!fits) return false;
  // cctz reports what it dislikes in a zone file on std::clog; a zone that
  // cannot be used is UTC without a word, so silence it while it reads.
  std::streambuf* const clog = std::clog.rdbuf(nullptr);
  // cctz takes an absolute path as it is, whatever TZDIR says.
  const bool loaded = cctz::load_time_zone(path, zone);
  std::clog.rdbuf(clog);
  std::clog.clear();
  return loaded;
}

cctz::time_zone LoadLocalZone(const char* tz) {
  cctz::time_zone zone = cctz::utc_time_zone();
  if (tz == nullptr) {
    LoadZoneFile("/etc/localtime", &zone);
    return zone;
  }
  const std::string_view name(tz);
  if (name.empty() || name == "UTC" || ClimbsOut(name)) return zone;
  for (const char* dir : kZoneDirs) {
    const std::string path = std::string(dir).append(name);
    if (LoadZoneFile(path.c_str(), &zone)) return zone;
  }
  return cctz::utc_time_zone();
}

}  // namespace conv

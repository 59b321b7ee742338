#include "zone.h"

#include <sys/stat.h>

#include <string>
#include <string_view>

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

}  // namespace

bool LoadZoneFile(const char* path, cctz::time_zone* zone) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
    *zone = cctz::utc_time_zone();
    return false;
  }
  // cctz takes an absolute path as it is, whatever TZDIR says.
  return cctz::load_time_zone(path, zone);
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

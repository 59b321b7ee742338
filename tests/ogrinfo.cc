/*
 * Builds the extent line expected for a set of points and cuts one layer's section out of a whole
 * report.
 */
#include "ogrinfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace conv {

std::string OgrExtent(const std::vector<std::pair<double, double>>& lat_lon) {
  double lat0 = HUGE_VAL, lat1 = -HUGE_VAL, lon0 = HUGE_VAL, lon1 = -HUGE_VAL;
  for (const auto& [lat, lon] : lat_lon) {
    lat0 = std::min(lat0, lat);
    lat1 = std::max(lat1, lat);
    lon0 = std::min(lon0, lon);
    lon1 = std::max(lon1, lon);
  }
  char text[160];
  // Points come as latitude, longitude, but longitude is printed first: (50, 8) and (51, 7) give
  // (7.000000, 50.000000) - (8.000000, 51.000000).
  std::snprintf(text, sizeof text, "Extent: (%.6f, %.6f) - (%.6f, %.6f)\n", lon0, lat0,
                lon1, lat1);
  return text;
}

std::string OgrLayer(const std::string& info, const std::string& name) {
  const size_t at = info.find("Layer name: " + name + "\n");
  if (at == std::string::npos) return "";
  const size_t next = info.find("Layer name: ", at + 1);
  return info.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

}  // namespace conv

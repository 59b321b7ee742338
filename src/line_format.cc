/*
 * Builds a listing line from cctz's civil time and snprintf.
 */
#include "line_format.h"

#include <chrono>
#include <cstdio>

#include "zone_offsets.h"

namespace conv {

std::string ReferenceLine(const data& d, const cctz::time_zone& zone) {
  // Whole seconds in Msec carry into the time: 2345 adds 2 seconds here and prints as .345 below.
  const auto tp = UnixSeconds(static_cast<int64_t>(d.Time) + d.Msec / 1000);
  const cctz::civil_second cs = cctz::convert(tp, zone);
  char buf[128];
  std::snprintf(buf, sizeof buf,
                "%04lld-%02d-%02d %02d:%02d:%02d.%03d, %.4f, %.4f\n",
                static_cast<long long>(cs.year()), cs.month(), cs.day(),
                cs.hour(), cs.minute(), cs.second(), d.Msec % 1000,
                d.Latitude / 10000.0, d.Longitude / 10000.0);
  return buf;
}

}  // namespace conv

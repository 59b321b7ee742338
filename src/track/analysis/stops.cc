#include "track/analysis/stops.h"

#include <cmath>

#include "track/geo.h"

namespace conv {

namespace {

// The square of the radius, in units of 1/10000 degree of latitude.
constexpr double kRadiusUnits2 = static_cast<double>(kStopRadiusM) * kStopRadiusM /
                                 (kMetresPerUnit * kMetresPerUnit);

}  // namespace

void StopFinder::Start(const TrackPoint& p) {
  open_ = true;
  start_ms_ = end_ms_ = p.ms;
  lat_sum_ = p.lat;
  lat0_ = p.lat;
  lon_sum_ = 0;
  lon0_ = p.lon;
  n_ = 1;
  cos_ = -1;  // until needed
}

void StopFinder::End() {
  if (!open_) return;
  open_ = false;
  if (end_ms_ - start_ms_ < kStopMinMs) return;
  ++count_;
  total_ms_ += end_ms_ - start_ms_;
  if (stops_.size() == kMaxListedStops) return;
  const int64_t n = static_cast<int64_t>(n_);
  int64_t lon = lon0_ + lon_sum_ / n;
  if (lon > kMaxLongitude) lon -= 3600000;
  if (lon < -kMaxLongitude) lon += 3600000;
  stops_.push_back(Stop{start_ms_, end_ms_, static_cast<int32_t>(lat_sum_ / n),
                        static_cast<int32_t>(lon), n_});
}

void StopFinder::Add(const TrackPoint* points, size_t n) {
  for (const TrackPoint* p = points; p != points + n; ++p) {
    if (!open_ || p->starts_segment) {
      End();
      Start(*p);
      continue;
    }
    // The distance from the mean position of the run so far, on a flat map
    // at its first latitude: exact enough within a stop's radius. Times n,
    // so as not to divide: n dy = n lat - the sum of the run's latitudes.
    const double k = static_cast<double>(n_);
    const double ndy = static_cast<double>(p->lat) * k - static_cast<double>(lat_sum_);
    // Far in latitude alone, the point leaves without a cosine.
    bool leaves = ndy * ndy > k * k * kRadiusUnits2;
    if (!leaves) {
      if (cos_ < 0) cos_ = CosLatitude(lat0_);
      const double ndx =
          (static_cast<double>(LonStep(lon0_, p->lon)) * k - static_cast<double>(lon_sum_)) *
          cos_;
      leaves = ndy * ndy + ndx * ndx > k * k * kRadiusUnits2;
    }
    if (leaves) {
      End();
      Start(*p);
      continue;
    }
    end_ms_ = p->ms;
    lat_sum_ += p->lat;
    lon_sum_ += LonStep(lon0_, p->lon);
    ++n_;
  }
}

}  // namespace conv

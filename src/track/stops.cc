/*
 * Finds the places where a track stays put. Add grows a run of points while each new one lies
 * within kStopRadiusM of the run's mean; a point too far off, or one that starts a segment, ends
 * it and begins the next. End must be called after the last point, or the final run is not
 * counted.
 */
#include "track/stops.h"

#include <cmath>

#include "track/geo.h"

namespace conv {

void StopFinder::Start(const TrackPoint& p) {
  open_ = true;
  start_ms_ = end_ms_ = p.ms;
  lat_sum_ = p.lat;
  lon_sum_ = 0;
  lon0_ = p.lon;
  n_ = 1;
  cos_ = CosLatitude(p.lat);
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
  // The mean can pass the 180 degree line: 1799999 with a mean step of 3 gives 1800002, brought
  // back to -1799998.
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
    // at its first latitude: exact enough within a stop's radius.
    const double k = static_cast<double>(n_);
    const double dy = static_cast<double>(p->lat) - static_cast<double>(lat_sum_) / k;
    const double dx =
        (static_cast<double>(LonStep(lon0_, p->lon)) - static_cast<double>(lon_sum_) / k) *
        cos_;
    if ((dy * dy + dx * dx) * kMetresPerUnit * kMetresPerUnit >
        static_cast<double>(kStopRadiusM) * kStopRadiusM) {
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
